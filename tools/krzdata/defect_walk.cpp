// The defects of a station as data, for krzdata repair: every chain walked
// as krzdata check reports it, each defect with the file, record and values
// a repair acts on.
//
// Defects found:
//   - a link that names a record its file does not have;
//   - a chain that comes back into itself and so never reaches "END";
//   - a record reached by the chains of two patients;
//   - a tail link that does not name the chain's last record;
//   - a mark in force (mode "1": the master mark; "2": both) that is not one
//     of the chain's links, and a mark mode other than "0", "1", "2";
//   - a transaction record without its link, a patient without the DATES
//     record the purge reads;
//   - header values 3, 4 and 5 that are not the next free record numbers of
//     PMAS, TRANSREC and TRANSRC2.
// One array per transaction file says which patient's chain reached each
// record, so a million transactions are walked once each.
#include <cstdio>
#include <string>
#include <vector>

#include "check_defects.hpp"
#include "commands.hpp"
#include "datafiles/catalogue.hpp"
#include "interrupted_purge.hpp"
#include "mapped_file.hpp"
#include "output.hpp"
#include "printable.hpp"
#include "progress.hpp"
#include "runtime/record_slot.hpp"
#include "station_guard.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
using krz::SlotValue;

std::string join(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

std::string quoted(std::string_view text) {
  return "\"" + printable(text) + "\"";
}

// The part of text from a 1-based position, as the purge cuts it.
std::string_view field(std::string_view text, int position, std::size_t length) {
  const auto start = static_cast<std::size_t>(position - 1);
  if (start >= text.size()) return {};
  return text.substr(start, length);
}

// ---------------------------------------------------------------------------
// The transaction files
// ---------------------------------------------------------------------------

struct Place {
  int file = 0;  // 0: TRANSREC, 1: TRANSRC2
  std::size_t record = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

class TransactionFiles {
 public:
  TransactionFiles(const std::string& trans_dir)
      : files_{RecordView(join(trans_dir, catalogue::kTransactions.name),
                          catalogue::kTransactions.record_length),
               RecordView(join(trans_dir, catalogue::kTransactions2.name),
                          catalogue::kTransactions2.record_length)},
        reached_by_{std::vector<std::uint32_t>(files_[0].record_count() + 1, 0),
                    std::vector<std::uint32_t>(files_[1].record_count() + 1, 0)} {}

  static std::string_view name(int file) {
    return file == 0 ? catalogue::kTransactions.name : catalogue::kTransactions2.name;
  }
  std::size_t record_count(int file) const { return files_[file].record_count(); }
  std::size_t total_records() const { return record_count(0) + record_count(1); }

  // What the purge reads a link as: the selector and the number of the
  // characters after it, rounded.
  static Place place_of(std::string_view link) {
    Place place;
    place.file = !link.empty() && link[0] == catalogue::kFirstFileSelector ? 0 : 1;
    const krz::Decimal number = krz::text_to_decimal(link.empty() ? link : link.substr(1, 8));
    const std::int32_t record = krz::decimal_to_long(number);
    place.record = record < 1 ? 0 : static_cast<std::size_t>(record);
    return place;
  }
  bool exists(const Place& place) const {
    return place.record >= 1 && place.record <= record_count(place.file);
  }
  std::uint32_t& reached_by(const Place& place) { return reached_by_[place.file][place.record]; }

  // The link field of a record; false (with the reason) when it has none.
  bool link_of(const Place& place, std::string& link, std::string& problem) {
    if (auto damage = krz::decode_slot(files_[place.file].slot(place.record), values_)) {
      problem = "damaged at byte " + std::to_string(damage->offset) + ": " + damage->what;
      return false;
    }
    const std::size_t index =
        (place.file == 0 ? catalogue::kTransactionLinkValue : catalogue::kTransaction2LinkValue) -
        1;
    if (values_.size() <= index || values_[index].kind != SlotValue::Kind::kString) {
      problem = "value " + std::to_string(index + 1) + " is not a link";
      return false;
    }
    link.assign(values_[index].text);
    return true;
  }

 private:
  RecordView files_[2];
  std::vector<std::uint32_t> reached_by_[2];  // patient number, 0: no chain
  std::vector<SlotValue> values_;
};

std::string describe(const Place& place) {
  return std::string(TransactionFiles::name(place.file)) + " record " +
         std::to_string(place.record);
}

// ---------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------

struct Summary {
  std::size_t patients = 0, deleted = 0, chainless = 0, chains = 0;
  std::size_t reachable = 0, defects = 0;
};

class StationCheck {
 public:
  // Each defect is printed to out, and kept in defects, where given.
  StationCheck(const CheckOptions& options, Output* out, std::vector<Defect>* defects)
      : patients_(join(options.data_dir, catalogue::kPatients.name),
                  catalogue::kPatients.record_length),
        dates_(join(options.data_dir, catalogue::kDates.name), catalogue::kDates.record_length),
        transactions_(options.trans_dir),
        out_(out),
        defects_(defects) {}

  Summary run() {
    const std::size_t last = check_header();
    Progress progress("check", last > 1 ? last - 1 : 0);
    for (std::size_t record = 2; record <= last; ++record) {
      check_patient(record);
      progress.advance();
    }
    return summary_;
  }
  std::size_t transaction_records() const { return transactions_.total_records(); }

 private:
  void report(const std::string& who, const std::string& what, Defect defect = {}) {
    defect.report = who + ": " + what;
    if (out_ != nullptr) out_->line(defect.report);
    if (defects_ != nullptr) defects_->push_back(std::move(defect));
    ++summary_.defects;
  }
  static Defect at(DefectKind kind, std::size_t patient, std::string_view file, std::size_t record,
                   std::string old_value) {
    Defect d;
    d.kind = kind;
    d.patient = patient;
    d.file = file;
    d.record = record;
    d.old_value = std::move(old_value);
    return d;
  }

  // Values 3 to 5 against the files; the last patient record the purge
  // visits (value 3 - 1, within the file).
  std::size_t check_header() {
    const std::string who = "header (PMAS record 1)";
    std::size_t last = patients_.record_count();
    if (patients_.record_count() == 0) {
      report(who, "PMAS has no header record");
      return 0;
    }
    std::vector<SlotValue> values;
    if (auto damage = krz::decode_slot(patients_.slot(1), values)) {
      report(who, "damaged at byte " + std::to_string(damage->offset) + ": " + damage->what);
      return last;
    }
    struct Expected {
      int value;
      std::string_view file;
      std::size_t records;
    };
    const Expected expected[] = {
        {catalogue::kNextPatientValue, catalogue::kPatients.name, patients_.record_count()},
        {catalogue::kNextTransactionValue, TransactionFiles::name(0),
         transactions_.record_count(0)},
        {catalogue::kNextTransaction2Value, TransactionFiles::name(1),
         transactions_.record_count(1)},
    };
    for (const Expected& e : expected) {
      const auto index = static_cast<std::size_t>(e.value - 1);
      const std::string label = "value " + std::to_string(e.value);
      if (index >= values.size() || values[index].kind != SlotValue::Kind::kDecimal) {
        report(who, label + " is not a Decimal");
        continue;
      }
      const std::string text = krz::decimal_to_plain_text(values[index].decimal);
      const std::string next = std::to_string(e.records + 1);
      if (text != next) {
        Defect d = at(DefectKind::kHeader, 0, catalogue::kPatients.name, 1, text);
        d.value = e.value;
        d.new_value = next;
        report(who,
               label + " is " + text + ", but " + std::string(e.file) + " has " +
                   std::to_string(e.records) + " records (next free " + next + ")",
               std::move(d));
      }
      if (e.value == catalogue::kNextPatientValue) {
        const std::int32_t value = krz::decimal_to_long(values[index].decimal);
        if (value >= 1 && static_cast<std::size_t>(value) - 1 < last) {
          last = static_cast<std::size_t>(value) - 1;
        }
      }
    }
    return last;
  }

  void check_patient(std::size_t record) {
    const std::size_t patient = record - 1;
    const std::string who =
        "patient " + std::to_string(patient) + " (PMAS record " + std::to_string(record) + ")";
    ++summary_.patients;
    std::vector<SlotValue> values;
    auto damage = krz::decode_slot(patients_.slot(record), values);
    if (damage || values.empty() || values[0].kind != SlotValue::Kind::kString) {
      report(who, "holds no patient text");
      return;
    }
    const std::string text(values[0].text);
    if (text == "*") {
      ++summary_.deleted;
      return;
    }
    const std::string head(field(text, catalogue::kHeadLinkPosition, catalogue::kLinkLength));
    if (head == catalogue::kNoLink) {
      ++summary_.chainless;
      return;
    }
    ++summary_.chains;
    std::vector<std::string> links;
    const bool walked = walk_chain(who, static_cast<std::uint32_t>(patient), head, text, links);
    // A chain that breaks off has no last record and no full set of links:
    // its tail and marks cannot be judged, and the break is reported.
    if (!walked) return;
    check_marks(who, patient, text, links);
  }

  // Follows the chain from the head to "END", marking each record with the
  // patient; links receives the chain's links in order.
  bool walk_chain(const std::string& who, std::uint32_t patient, const std::string& head,
                  const std::string& text, std::vector<std::string>& links) {
    std::string link = head;
    std::string named_by = "the head link";
    Place last;
    std::string next, problem;
    // The value that holds the link being followed: the head link, or the
    // link of the record reached last.
    auto broken = [&](DefectKind kind) {
      Defect d = links.size() == 1
                     ? at(kind, patient, catalogue::kPatients.name, patient + 1, link)
                     : at(kind, patient, TransactionFiles::name(last.file), last.record, link);
      d.chain.assign(links.begin(), links.end() - 1);
      return d;
    };
    for (std::size_t steps = 0;; ++steps) {
      links.push_back(link);
      const Place place = TransactionFiles::place_of(link);
      if (!transactions_.exists(place)) {
        report(who,
               named_by + " " + quoted(link) + " names " + describe(place) + ", but " +
                   std::string(TransactionFiles::name(place.file)) + " has " +
                   std::to_string(transactions_.record_count(place.file)) + " records",
               broken(DefectKind::kMissingRecord));
        return false;
      }
      std::uint32_t& owner = transactions_.reached_by(place);
      if (owner == patient || steps > transactions_.total_records()) {
        report(who,
               "the chain does not reach \"END\": " + named_by + " " + quoted(link) +
                   " leads back to " + describe(place) + " (a loop)",
               broken(DefectKind::kLoop));
        return false;
      }
      if (owner != 0) {
        Defect d = broken(DefectKind::kSharedRecord);
        d.other_patient = owner;
        report(who,
               describe(place) + " is reached by this chain and by the chain of patient " +
                   std::to_string(owner),
               std::move(d));
        return false;
      }
      owner = patient;
      ++summary_.reachable;
      last = place;
      if (!transactions_.link_of(place, next, problem)) {
        report(who, describe(place) + " holds no link: " + problem);
        return false;
      }
      if (next == catalogue::kEndOfChain) break;
      named_by = "the link in " + describe(place);
      link = next;
    }
    const std::string tail(field(text, catalogue::kTailLinkPosition, catalogue::kLinkLength));
    if (TransactionFiles::place_of(tail) != last) {
      Defect d = at(DefectKind::kWrongTail, patient, catalogue::kPatients.name, patient + 1, tail);
      d.new_value = links.back();
      report(who,
             "the tail link " + quoted(tail) + " is not the chain's last record, " + describe(last),
             std::move(d));
    }
    return true;
  }

  void check_marks(const std::string& who, std::size_t patient, const std::string& text,
                   const std::vector<std::string>& links) {
    const std::string_view mode = field(text, catalogue::kMarkModePosition, 1);
    const bool master_in_force = mode == "1" || mode == "2";
    const bool dates_in_force = mode == "2";
    if (!master_in_force && mode != "0") {
      report(who, "the mark mode " + quoted(mode) + " is not \"0\", \"1\" or \"2\"");
      return;
    }
    auto on_chain = [&](std::string_view mark) {
      if (mark == catalogue::kNoLink) return true;
      for (const std::string& link : links) {
        if (link == mark) return true;
      }
      return false;
    };
    if (master_in_force) {
      const std::string_view master =
          field(text, catalogue::kMasterMarkPosition, catalogue::kLinkLength);
      if (!on_chain(master)) {
        Defect d = at(DefectKind::kMarkOffChain, patient, catalogue::kPatients.name, patient + 1,
                      std::string(master));
        d.chain = links;
        report(who, "the master mark " + quoted(master) + " does not lie on the patient's chain",
               std::move(d));
      }
    }
    // The purge reads the DATES record of every patient with a chain.
    std::vector<SlotValue> values;
    const bool has_dates = patient <= dates_.record_count() &&
                           !krz::decode_slot(dates_.slot(patient), values) && !values.empty() &&
                           values[0].kind == SlotValue::Kind::kString;
    if (!has_dates) {
      report(who, "DATES record " + std::to_string(patient) + " holds no dates text");
      return;
    }
    if (dates_in_force) {
      const std::string_view mark =
          field(values[0].text, catalogue::kDatesMarkPosition, catalogue::kLinkLength);
      if (!on_chain(mark)) {
        Defect d = at(DefectKind::kMarkOffChain, patient, catalogue::kDates.name, patient,
                      std::string(mark));
        d.chain = links;
        report(who, "the dates mark " + quoted(mark) + " does not lie on the patient's chain",
               std::move(d));
      }
    }
  }

  RecordView patients_;
  RecordView dates_;
  TransactionFiles transactions_;
  Output* out_;
  std::vector<Defect>* defects_;
  Summary summary_;
};

}  // namespace

std::vector<Defect> find_defects(const CheckOptions& options) {
  std::vector<Defect> defects;
  for (const std::string& line : missing_station_files(options)) {
    Defect d;
    d.report = line;
    defects.push_back(std::move(d));
  }
  if (!defects.empty()) return defects;
  StationCheck check(options, nullptr, &defects);
  check.run();
  return defects;
}

}  // namespace krzdata
