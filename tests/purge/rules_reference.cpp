// The full purge's rules, statement by statement, on a station in memory.
#include "rules_reference.hpp"

#include <optional>
#include <set>
#include <utility>

#include "values/decimal.hpp"

namespace krz::testing {
namespace {

// Replays a full purge on a station held in memory. Run visits the patients in order and for each
// either leaves the links alone, clears them, or picks a start, copies the chain from there in
// batches and works out new links. The record counters, new files and origins are shared by all
// patients, so a record's new number depends on the chains copied before it. New links of kept
// patients are held back until the last patient is done. The first failure ends the run, and the
// result then carries no new files.
const std::string kNoLink = "0000000";
const std::string kEnd = "END";

struct Place {
  int file = 0;
  std::int64_t record = 0;
  auto operator<=>(const Place&) const = default;
};

// Selector "0": the first file, any other the second; the record is the
// value of the characters after the selector (at most eight), rounded.
Place place_of(const std::string& link) {
  Place place;
  place.file = !link.empty() && link[0] == '0' ? 0 : 1;
  // "0000042" gives file 0, record 42, and "1000007" gives file 1, record 7. A link with no digits
  // gives record 0, which read() refuses because records count from 1.
  place.record = link.size() < 2 ? 0 : decimal_to_long(text_to_decimal(link.substr(1, 8)));
  return place;
}

// 42 becomes "00000042" and then "000042". A number of more than six digits keeps only its last
// six.
std::string six_digits(std::int64_t number) {
  const std::string text = "000000" + std::to_string(number);
  return text.substr(text.size() - 6);
}

std::string right(const std::string& text, std::size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

// A copied record waiting in the batch: its values, its own selector in
// front of its link, and where it came from.
struct Entry {
  Transaction record;
  // Own selector, then the link: a record of file 0 followed by "1000005" holds "01000005", and
  // the last of a chain holds "0END".
  std::string link_field;
  Place from;
};

class Run {
 public:
  explicit Run(const ReferenceStation& station) : station_(station) {
    total_ = static_cast<std::int64_t>(station.files[0].size() + station.files[1].size());
  }

  ReferenceResult run() {
    result_.patients.resize(station_.patients.size());
    for (std::size_t i = 0; i < station_.patients.size() && !result_.fails; ++i) {
      const Patient& p = station_.patients[i];
      // The old links go in before the visit, because visit() overwrites this element when it
      // clears the patient.
      result_.links.push_back({p.head, p.tail, p.master_mark, p.dates_mark});
      visit(static_cast<int>(i));
    }
    if (result_.fails) return std::move(result_);
    // The second pass: every kept patient's new links, in patient order.
    for (const auto& [patient, links] : pointer_) {
      result_.links[static_cast<std::size_t>(patient)] = links;
      // Index 0 is PMAS record 2, since record 1 is the header.
      result_.billing.push_back(patient + 2);
    }
    result_.files[0] = std::move(new_files_[0]);
    result_.files[1] = std::move(new_files_[1]);
    return std::move(result_);
  }

 private:
  // The record a link names, as a read of the rules gets it; none when the
  // file does not have it.
  const Transaction* find(const std::string& link) const {
    const Place place = place_of(link);
    const auto& file = station_.files[place.file];
    if (place.record < 1 || place.record > static_cast<std::int64_t>(file.size())) return nullptr;
    return &file[static_cast<std::size_t>(place.record - 1)];
  }
  // The same for the copy, whose run stops without it.
  const Transaction* read(const std::string& link) {
    const Transaction* record = find(link);
    if (!record) result_.fails = true;
    return record;
  }

  // A chain without a repeat has at most total_ records, so a walk that goes further is in a loop
  // and would never meet "END".
  bool too_many_steps(std::int64_t steps) {
    if (steps <= total_ + 1) return false;
    result_.fails = true;
    return true;
  }

  void visit(int i) {
    const Patient& p = station_.patients[static_cast<std::size_t>(i)];
    ReferencePatient& out = result_.patients[static_cast<std::size_t>(i)];
    std::string head = p.head, tail = p.tail, master = p.master_mark, dates = p.dates_mark;
    const char mode = p.mark_mode;
    if (head == kNoLink || p.deleted) return;
    out.visited = true;
    if (mode == '0' || (mode == '1' && master == kNoLink) ||
        (mode == '2' && dates == kNoLink && master == kNoLink)) {
      out.cleared = true;
      result_.links[static_cast<std::size_t>(i)] = {kNoLink, kNoLink, kNoLink, kNoLink};
      return;
    }
    if (mode == '1') dates = master;
    // The start, by the first rule that applies.
    bool walk_ends = true;
    if (head == dates || head == master) {
    } else if (master == dates) {
      head = master;
    } else if (dates != kNoLink && master == kNoLink) {
      head = dates;
    } else if (master != kNoLink && dates == kNoLink) {
      head = master;
    } else {
      walk_ends = walk_from_master(master, dates, head);
    }
    if (walk_ends) out.rules_start = head;
    // The mend: a start off the patient's own chain, or none, keeps the
    // whole chain.
    out.kept_whole = !walk_ends || !chain_places(p.head).contains(place_of(head));
    if (out.kept_whole) head = p.head;
    const std::string start = head;
    std::string moved = kNoLink;
    if (!copy_chain(head, tail, master, dates, moved)) return;
    out.tail_mended = tail != last_written_;
    tail = last_written_;  // the mend: the chain's last record
    out.tail_names_last = names_copy_of_last(tail, p.head);
    if (out.kept_whole) {
      master = dates = head;
    } else if (master == dates || mode == '1') {
      master = dates = head;
    } else if (start == master) {
      master = head;
      dates = moved;
    } else {
      dates = head;
      master = moved;
    }
    pointer_.push_back({i, {head, tail, master, dates}});
  }

  // False when the walk reads a record the files do not have or never
  // reaches "END".
  bool walk_from_master(const std::string& master, const std::string& dates, std::string& head) {
    std::string walk_link = master;
    for (std::int64_t steps = 0; steps <= total_ + 1; ++steps) {
      if (walk_link == kEnd) {
        head = dates;
        return true;
      }
      const Transaction* record = find(walk_link);
      if (!record) return false;
      walk_link = record->link;
      if (walk_link == dates) {
        head = master;
        return true;
      }
    }
    return false;
  }

  std::string next_link(const std::string& selector_of, std::int64_t& counter) {
    std::string link(1, selector_of == "0" ? '0' : '1');
    link += six_digits(counter++);
    return link;
  }

  bool copy_chain(std::string& head, std::string& tail, const std::string& master,
                  const std::string& dates, std::string& moved) {
    std::string walk_link = head;
    // Only the first record gets its number here. Each later one gets its number in flush(), when
    // the link of the record before it is rewritten.
    head = head.substr(0, 1) == "0" ? next_link("0", next_[0]) : next_link("1", next_[1]);
    std::vector<Entry> batch;
    for (std::int64_t steps = 0; walk_link != kEnd; ++steps) {
      if (too_many_steps(steps)) return false;
      const std::string link_file = walk_link.substr(0, 1);
      const Place from = place_of(walk_link);
      const Transaction* record = read(walk_link);
      if (!record) return false;
      batch.push_back({*record, link_file, from});
      batch.back().link_field += record->link;
      walk_link = record->link;
      // The batch must also go out at "END", or the last records would be lost.
      if (walk_link == kEnd || batch.size() == 10) flush(batch, master, dates, moved);
    }
    const int tail_file = tail.substr(0, 1) == "0" ? 0 : 1;
    tail.assign(1, tail_file == 0 ? '0' : '1');
    // The last number given out in the old tail's file. With next_[0] at 6 the tail is "0000005",
    // which is the chain's end only if the old tail had the right selector.
    tail += six_digits(next_[tail_file] - 1);
    return true;
  }

  void flush(std::vector<Entry>& batch, const std::string& master, const std::string& dates,
             std::string& moved) {
    for (Entry& entry : batch) {
      std::string& field = entry.link_field;
      if (right(field, 3) != kEnd) {
        const std::string old_successor = right(field, 7);
        const bool meets_mark = old_successor == dates || old_successor == master;
        const int file = field.substr(1, 1) == "0" ? 0 : 1;
        field.resize(2);
        field += six_digits(next_[file]++);
        if (meets_mark) moved = right(field, 7);
      }
      const int own = field.substr(0, 1) == "0" ? 0 : 1;
      new_files_[own].push_back({entry.record.payload, field.substr(1, 8)});
      origins_[own].push_back(entry.from);
      last_written_ = std::string(own == 0 ? "0" : "1")
                          .append(six_digits(static_cast<std::int64_t>(new_files_[own].size())));
    }
    batch.clear();
  }

  // The places of the chain from the head, by the records the links name.
  std::set<Place> chain_places(const std::string& head) const {
    std::set<Place> places;
    std::string link = head;
    while (link != kEnd && places.size() <= static_cast<std::size_t>(total_)) {
      const Place place = place_of(link);
      const auto& file = station_.files[place.file];
      if (place.record < 1 || place.record > static_cast<std::int64_t>(file.size())) break;
      // A place seen twice means a loop, and the set is already complete.
      if (!places.insert(place).second) break;
      link = file[static_cast<std::size_t>(place.record - 1)].link;
    }
    return places;
  }

  std::optional<Place> last_of_chain(const std::string& head) const {
    std::optional<Place> last;
    std::string link = head;
    for (std::int64_t steps = 0; link != kEnd && steps <= total_; ++steps) {
      const Place place = place_of(link);
      last = place;
      link = station_.files[place.file][static_cast<std::size_t>(place.record - 1)].link;
    }
    return last;
  }

  // The new tail names, in the new files, the copy of the old chain's last
  // record.
  bool names_copy_of_last(const std::string& new_tail, const std::string& old_head) const {
    const Place place = place_of(new_tail);
    const auto& origins = origins_[place.file];
    if (place.record < 1 || place.record > static_cast<std::int64_t>(origins.size())) return false;
    return origins[static_cast<std::size_t>(place.record - 1)] == last_of_chain(old_head);
  }

  const ReferenceStation& station_;
  std::int64_t total_ = 0;
  ReferenceResult result_;
  std::int64_t next_[2] = {1, 1};
  std::vector<Transaction> new_files_[2];
  std::vector<Place> origins_[2];
  std::string last_written_;  // the new link of the record written last
  std::vector<std::pair<int, PatientLinks>> pointer_;
};

}  // namespace

bool ReferenceResult::harms() const {
  if (fails) return true;
  for (const ReferencePatient& p : patients) {
    if (p.visited && !p.cleared && !p.tail_names_last) return true;
  }
  return false;
}

int ReferenceResult::kept_whole() const {
  int count = 0;
  for (const ReferencePatient& p : patients) count += p.kept_whole ? 1 : 0;
  return count;
}

ReferenceResult reference_full_purge(const ReferenceStation& station) {
  return Run(station).run();
}

}  // namespace krz::testing
