// The judgement of a station: after the scan, the header against the files,
// then each patient's chain followed through the table (loops, records two
// chains reach, breaks), its tail, the start of the copy its marks give, and
// its DATES record; last the records no chain reaches. What it finds is
// worded in defect_wording.
#include "datafiles/station_verification.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_walk.hpp"
#include "datafiles/chain_warming.hpp"
#include "datafiles/defect_wording.hpp"
#include "datafiles/mark_rules.hpp"
#include "datafiles/patient_record.hpp"
#include "datafiles/quick_chain_walk.hpp"
#include "datafiles/transaction_scan.hpp"
#include "runtime/record_slot.hpp"
#include "values/decimal.hpp"

namespace krz {
namespace {

std::string_view file_name(int file) {
  return catalogue::transaction_file(file).old_file.name;
}

using Kind = StationDefect::Kind;

// Whom a patient's findings concern ("patient 3 (PMAS record 4)"), worded
// only once one is reported: most patients have none.
class PatientWho {
 public:
  const PatientWho& of(std::int64_t pmas_record) {
    pmas_record_ = pmas_record;
    worded_ = false;
    return *this;
  }
  operator const std::string&() const {
    if (!worded_) wording::patient_who(pmas_record_, text_);
    worded_ = true;
    return text_;
  }

 private:
  std::int64_t pmas_record_ = 0;
  mutable bool worded_ = false;
  mutable std::string text_;  // kept from patient to patient: its memory is taken once
};

class Verification {
 public:
  Verification(StationFiles files, ChainTable& table, const VerificationHooks& hooks)
      : files_(files),
        table_(table),
        hooks_(hooks),
        dates_records_(files.dates.record_count()),
        patient_slots_(files.patients),
        dates_slots_(files.dates) {}

  VerificationSummary run() {
    scan_transactions();
    if (hooks_.name_owners) owners_.assign(static_cast<std::size_t>(table_.total_records()), 0);
    const std::int64_t last = check_header();
    if (hooks_.start) hooks_.start(last > 1 ? last - 1 : 0);
    for (std::int64_t record = 2; record <= last; ++record) {
      const auto in_group = static_cast<std::size_t>((record - 2) % kWarmedPatients);
      if (in_group == 0) read_patients_ahead(record, last);
      check_patient(record, patients_ahead_[in_group], heads_ahead_[in_group]);
      if (hooks_.patient_done) hooks_.patient_done();
    }
    report_whole_chains();
    report_unreached();
    summary_.dropped = table_.total_records() - summary_.copied;
    report_lost_records();
    summary_.owners = std::move(owners_);
    return summary_;
  }

 private:
  RecordSource& transactions(int file) {
    return file == 0 ? files_.transactions : files_.transactions2;
  }

  // ---------------------------------------------------------------------
  // The scan: each transaction file once, front to back
  // ---------------------------------------------------------------------

  void scan_transactions() {
    const auto checksums =
        scan_transaction_files(files_.transactions, files_.transactions2, table_);
    summary_.transaction_checksums[0] = checksums[0];
    summary_.transaction_checksums[1] = checksums[1];
  }

  // What is wrong with a record the scan found no usable link in; link
  // receives the text when there is one.
  bool reread_link(const RecordPlace& place, std::string& link, std::string& problem) {
    const auto slot = transactions(place.file).slot(place.record);
    if (auto damage = decode_slot(slot, values_)) {
      problem = wording::damaged(*damage);
      return false;
    }
    const SlotValue* value = link_value_in(values_, place.file);
    if (!value) {
      problem = wording::not_a_link(place.file);
      return false;
    }
    link.assign(value->text);
    return true;
  }

  // ---------------------------------------------------------------------
  // Defects
  // ---------------------------------------------------------------------

  // A defect of kind; where one value is at fault, the file and record that
  // hold it and the value as it stands.
  static StationDefect at(Kind kind, std::string_view file = {}, std::int64_t record = 0,
                          std::string old_value = {}) {
    StationDefect defect;
    defect.kind = kind;
    defect.file = file;
    defect.record = record;
    defect.old_value = std::move(old_value);
    return defect;
  }

  // A defect of the link that leads on: the head link in PMAS when no
  // record holds it, else the link of holder, with the chain's links up to
  // holder. Built only for a defect: the walk itself keeps no links.
  StationDefect at_link(Kind kind, std::string_view head, const std::optional<RecordPlace>& holder,
                        std::string link) {
    if (!holder) return at(kind, catalogue::kPatients.name, current_record_, std::move(link));
    StationDefect defect = at(kind, file_name(holder->file), holder->record, std::move(link));
    defect.chain = links_to(head, *holder);
    return defect;
  }

  // The links from the head that lead to the chain's records up to and
  // including stop, which the walk has reached.
  std::vector<std::string> links_to(std::string_view head, const RecordPlace& stop) {
    std::vector<std::string> links{std::string(head)};
    const ChainTable::Index last = table_.index_of(stop);
    krz::walk_chain(table_, table_.index_of(place_of_link(head)),
                    [&](ChainTable::Index index, ChainTable::Index) {
                      if (index == last) return false;
                      links.emplace_back(table_.link_text(index));
                      return true;
                    });
    return links;
  }

  void report(const std::string& who, const std::string& what, StationDefect defect,
              bool harms_purge = true) {
    defect.who = who;
    defect.what = what;
    defect.pmas_record = current_record_;
    defect.harms_purge = harms_purge;
    defect.shared_record = defect.kind == Kind::kSharedRecord;
    if (!harms_purge) {
      ++summary_.notices;
      if (hooks_.notice) hooks_.notice(defect);
      return;
    }
    ++summary_.defects;
    if (!summary_.first_harmful) summary_.first_harmful = defect;
    if (defect.shared_record) ++summary_.shared_records;
    if (hooks_.defect) hooks_.defect(defect);
  }

  // ---------------------------------------------------------------------
  // The header
  // ---------------------------------------------------------------------

  // Values 3 to 5 against the files; gives the last patient record the
  // purge visits (value 3 - 1, within the file).
  std::int64_t check_header() {
    const std::string who = wording::header_who();
    RecordSource& patients = files_.patients;
    std::int64_t last = patients.record_count();
    if (last == 0) {
      report(who, wording::no_header(), at(Kind::kNoHeader));
      return 0;
    }
    std::vector<SlotValue> values;
    if (auto damage = decode_slot(patients.slot(1), values)) {
      report(who, wording::damaged(*damage), at(Kind::kDamagedHeader));
      return last;
    }
    struct Expected {
      int value;
      std::string_view file;
      std::int64_t records;
    };
    const Expected expected[] = {
        {catalogue::kNextPatientValue, catalogue::kPatients.name, patients.record_count()},
        {catalogue::kNextTransactionValue, file_name(0), table_.record_count(0)},
        {catalogue::kNextTransaction2Value, file_name(1), table_.record_count(1)},
    };
    for (const Expected& e : expected) {
      const auto index = static_cast<std::size_t>(e.value - 1);
      const bool of_patients = e.value == catalogue::kNextPatientValue;
      if (index >= values.size() || values[index].kind != SlotValue::Kind::kDecimal) {
        report(who, wording::not_decimal(e.value), at(Kind::kHeaderNotDecimal), of_patients);
        continue;
      }
      const std::string text = decimal_to_plain_text(values[index].decimal);
      const std::string next = std::to_string(e.records + 1);
      auto disagreement = [&](wording::HeaderFault fault, std::int64_t uncounted = 0) {
        return wording::header_value(e.value, text, e.file, e.records, fault, uncounted);
      };
      auto disagreeing = [&] {
        StationDefect defect = at(Kind::kHeaderValue, catalogue::kPatients.name, 1, text);
        defect.value = e.value;
        defect.new_value = next;
        return defect;
      };
      if (!of_patients) {
        if (text != next) {
          report(who, disagreement(wording::HeaderFault::kPurgeSetsIt), disagreeing(), false);
        }
        continue;
      }
      // A loop that goes on past the last record would read one PMAS does
      // not have.
      const std::int64_t visited = last_patient_record(values[index].decimal, e.records + 1);
      if (visited > e.records) {
        report(who, disagreement(wording::HeaderFault::kPastTheFile), disagreeing());
      } else if (const std::int64_t uncounted = first_uncounted_patient(visited)) {
        report(who, disagreement(wording::HeaderFault::kUncountedPatient, uncounted),
               disagreeing());
      }
      last = std::min(visited, e.records);
    }
    return last;
  }

  // The first record after the counted patients that holds a chain; 0 when
  // none does (they may be deleted, chainless or never written).
  std::int64_t first_uncounted_patient(std::int64_t counted) {
    std::vector<SlotValue> values;
    for (std::int64_t record = std::max<std::int64_t>(counted + 1, 2);
         record <= files_.patients.record_count(); ++record) {
      const auto patient = read_patient_record(files_.patients.slot(record), values);
      if (!patient || patient->deleted()) continue;
      const std::string_view head = patient->head();
      if (!head.empty() && head != catalogue::kNoLink) return record;
    }
    return 0;
  }

  // ---------------------------------------------------------------------
  // A patient
  // ---------------------------------------------------------------------

  // A mark as the rules see it (its text) and as the guard sees it: the
  // record it names and where on the patient's chain that record lies.
  struct Mark {
    TextFieldCopy text;
    RecordPlace place;
    std::int64_t position = -1;  // of the record it names on the chain; -1: off the chain
    bool on_chain() const { return position >= 0; }
    // The rules meet the mark where a link of the chain has its text (told
    // once, as the chain's link is taken).
    bool met_by_chain() const { return on_chain() && met; }
    // The chain's own link to that record: the head or an odd link as the
    // table keeps it (both outlast the patient's judgement), or the plain
    // text of the place it names, built into `into`.
    std::string_view chain_link(LinkText& into) const {
      if (!plain_link) return kept_link;
      into = Link::to(place).text();
      return into.view();
    }
    bool plain_link = false;
    std::string_view kept_link;
    bool met = false;  // on the chain: the chain's link there has the mark's text
  };

  struct Marks {
    Mark master, dates;
  };

  // The chain as far as the judgement of its tail and marks needs it.
  struct WalkedChain {
    RecordPlace last;
    // The record whose link names the last record; none: the head link.
    std::optional<RecordPlace> before_last;
    std::int64_t length = 0;
  };

  // The patients of the next group (at most kWarmedPatients, up to last),
  // each read once: the fields of its text kept for its judgement, and the
  // chains of all warmed side by side first.
  void read_patients_ahead(std::int64_t from, std::int64_t last) {
    std::array<ChainTable::Index, kWarmedPatients>& heads = heads_ahead_;
    std::size_t count = 0;
    for (std::int64_t record = from; record <= last && count < heads.size(); ++record, ++count) {
      const auto read = read_patient_record(patient_slots_.slot(record), patient_values_);
      patients_ahead_[count].reset();
      heads[count] = ChainTable::kBroken;
      if (!read) continue;
      patients_ahead_[count].emplace(*read);
      heads[count] = chain_head(*read, table_);
    }
    warm_chains(table_, {heads.data(), count});
  }

  // A patient's record, with the fields of its text as read (none when the
  // record holds no text) and the record its head link names (kBroken when
  // it names none).
  void check_patient(std::int64_t record, const std::optional<PatientFields>& read,
                     ChainTable::Index first) {
    const std::int64_t patient = record - 1;
    current_record_ = record;
    const PatientWho& who = who_.of(record);
    ++summary_.patients;
    if (!read) {
      report(who, wording::no_patient_text(), at(Kind::kNoPatientText));
      return;
    }
    const PatientFields& text = *read;
    if (text.deleted) {
      ++summary_.deleted;
      return;
    }
    const std::string_view head = text.head;
    if (same_link_text(head, catalogue::kNoLink)) {
      ++summary_.chainless;
      return;
    }
    ++summary_.chains;
    Marks marks;
    marks.master.text = text.master_mark;
    const bool has_dates = dates_mark_of(patient, marks.dates.text);
    WalkedChain chain;
    const auto owner = static_cast<std::uint32_t>(patient);
    const bool walked = (hooks_.quick_walks && walk_quickly(owner, head, first, marks, chain)) ||
                        walk_chain(who, owner, head, marks, chain);
    if (!walked) note_broken_chain(patient, text.tail, marks);
    // The purge reads the DATES record of every patient with a chain.
    if (!has_dates) {
      report(who, wording::no_dates(patient), at(Kind::kNoDates, catalogue::kDates.name, patient));
    }
    // A chain that breaks off has no last record and no full set of links:
    // its tail and marks cannot be judged, and the break is reported. A
    // cleared patient's chain is not copied: its tail and marks go.
    const std::string_view mode = text.mark_mode;
    if (!walked || !has_dates ||
        mark_rules::clears_patient(mode, marks.master.text, marks.dates.text)) {
      return;
    }
    summary_.copied += chain.length - judge_start(who, head, mode, marks);
    judge_tail(who, head, text.tail, chain);
  }

  bool dates_mark_of(std::int64_t patient, TextFieldCopy& mark) {
    if (patient > dates_records_) return false;
    const auto read = read_dates_mark(dates_slots_.slot(patient), values_);
    if (!read) return false;
    mark.assign(*read);
    return true;
  }

  // Where the chain reaches the record a mark names, by record: the link
  // that leads there, that of holder (kNoRecord: the head), and the
  // record's place in the chain.
  void note_mark(std::string_view head, ChainTable::Index holder, const RecordPlace& place,
                 std::int64_t position, Mark& mark) {
    if (place != mark.place || mark.on_chain()) return;
    mark.position = position;
    take_chain_link(head, holder, mark);
  }

  // The chain's link from holder (kNoRecord: the head) to the record the
  // mark names: a plain one is the text of that place, as link_text would
  // build it, and is built only when a notice shows it.
  // The rules meet the mark there when that link has its text: a plain
  // link has the plain text of the place the mark names, which is the
  // mark's own text when that is a plain link too.
  void take_chain_link(std::string_view head, ChainTable::Index holder, Mark& mark) {
    mark.plain_link = holder != QuickWalk::kNoRecord && table_.has_plain_link(holder);
    if (!mark.plain_link) {
      mark.kept_link = holder == QuickWalk::kNoRecord ? head : table_.link_text(holder);
      mark.met = same_link_text(mark.kept_link, mark.text);
      return;
    }
    const std::optional<Link> link = Link::read(mark.text);
    mark.met = link && link->is_plain();
  }

  // The chain when it holds nothing to report, walked in the quick loop
  // into chain; false, with nothing marked, when it does (the general walk
  // then reports what it holds).
  bool walk_quickly(std::uint32_t patient, std::string_view head, ChainTable::Index first,
                    Marks& marks, WalkedChain& chain) {
    if (first == ChainTable::kBroken) return false;
    Mark* const mark[2] = {&marks.master, &marks.dates};
    std::array<ChainTable::Index, 2> marked;
    for (std::size_t m = 0; m < 2; ++m) {
      mark[m]->place = place_of_link(mark[m]->text);
      marked[m] =
          table_.exists(mark[m]->place) ? table_.index_of(mark[m]->place) : QuickWalk::kNoRecord;
    }
    QuickWalk walk;
    if (!krz::walk_quickly(table_, first, marked, patient, owners_, walk)) return false;
    for (std::size_t m = 0; m < 2; ++m) {
      if (walk.mark_position[m] < 0) continue;
      mark[m]->position = walk.mark_position[m];
      take_chain_link(head, walk.mark_holder[m], *mark[m]);
    }
    summary_.reachable += walk.length;
    summary_.reachable_in[0] += walk.in_first_file;
    summary_.reachable_in[1] += walk.length - walk.in_first_file;
    chain.last = table_.place_of(walk.last);
    if (walk.before_last != QuickWalk::kNoRecord)
      chain.before_last = table_.place_of(walk.before_last);
    chain.length = walk.length;
    return true;
  }

  // Follows the chain from the head to "END" through the table, marking
  // each record as reached, the chain's last record into chain; false when
  // it breaks off.
  bool walk_chain(const PatientWho& who, std::uint32_t patient, std::string_view head, Marks& marks,
                  WalkedChain& chain) {
    marks.master.place = place_of_link(marks.master.text);
    marks.dates.place = place_of_link(marks.dates.text);
    RecordPlace place = place_of_link(head);
    if (!table_.exists(place)) {
      report_missing(who, std::nullopt, std::string(head), place,
                     at_link(Kind::kMissingRecord, head, std::nullopt, std::string(head)));
      return false;
    }
    note_mark(head, QuickWalk::kNoRecord, place, 0, marks.master);
    note_mark(head, QuickWalk::kNoRecord, place, 0, marks.dates);
    // While a record is visited: the record whose link led to it (none for
    // the head) and its place on the chain.
    std::optional<RecordPlace> holder;
    std::int64_t position = 0;
    auto link_to = [&](const std::optional<RecordPlace>& from) {
      return from ? std::string(table_.link_text(table_.index_of(*from))) : std::string(head);
    };
    auto report_loop = [&](const RecordPlace& back_to) {
      report(who, wording::loop(holder, link_to(holder), back_to),
             at_link(Kind::kLoop, head, holder, link_to(holder)));
    };
    RecordPlace last;
    std::optional<RecordPlace> before_last;
    const ChainTable::Index first = table_.index_of(place);
    const WalkEnd end =
        krz::walk_chain(table_, first, [&](ChainTable::Index index, ChainTable::Index next) {
          const RecordPlace here = table_.place_of(index);
          if (table_.reached(index) && walked_before(first, index, holder)) {
            report_loop(here);
            return false;
          }
          if (table_.reached(index)) {
            StationDefect defect = at_link(Kind::kSharedRecord, head, holder, link_to(holder));
            std::optional<std::uint32_t> other;
            if (!owners_.empty()) defect.other_patient = *(other = owners_[index]);
            report(who, wording::shared_record(here, other), std::move(defect));
            return false;
          }
          table_.mark_reached(index);
          if (!owners_.empty()) owners_[index] = patient;
          ++summary_.reachable;
          ++summary_.reachable_in[here.file];
          last = here;
          before_last = holder;
          if (table_.uncopyable(index)) report_uncopyable(who, here);
          if (next != ChainTable::kEnd && next != ChainTable::kBroken) {
            const RecordPlace after = table_.place_of(next);
            if (after == marks.master.place || after == marks.dates.place) {
              note_mark(head, index, after, position + 1, marks.master);
              note_mark(head, index, after, position + 1, marks.dates);
            }
          }
          holder = here;
          ++position;
          return true;
        });
    switch (end) {
      case WalkEnd::kEnd:
        chain = WalkedChain{last, before_last, position};
        return true;
      case WalkEnd::kBroken:
        follow_broken_link(who, head, last);
        break;
      case WalkEnd::kNoEnd:
        report_loop(last);
        break;
      case WalkEnd::kStopped:
      case WalkEnd::kRenumbered:  // the verification runs before any numbering
        break;
    }
    return false;
  }

  // ---------------------------------------------------------------------
  // The start of the copy and the marks
  // ---------------------------------------------------------------------

  // How the walk from the master mark ends when that mark does not lie on
  // the patient's chain: it follows whatever records the mark leads to.
  enum class MarkWalk { kMeetsDates, kReachesEnd, kMissingRecord, kUnreadable, kNoEnd };

  // The walk of the start rules from a link, through the table as the
  // files hold it, comparing each link it reads with the dates mark's text.
  MarkWalk walk_from(std::string_view from, std::string_view dates, RecordPlace& where) {
    if (from == catalogue::kEndOfChain) return MarkWalk::kReachesEnd;
    where = place_of_link(from);
    if (!table_.exists(where)) return MarkWalk::kMissingRecord;
    MarkWalk result = MarkWalk::kReachesEnd;
    std::string link;
    const WalkEnd end = krz::walk_chain(
        table_, table_.index_of(where), [&](ChainTable::Index index, ChainTable::Index next) {
          where = table_.place_of(index);
          if (next == ChainTable::kBroken || table_.uncopyable(index)) {
            result = MarkWalk::kUnreadable;
            return false;
          }
          link.assign(table_.link_text(index));
          if (link != dates) return true;
          result = MarkWalk::kMeetsDates;
          return false;
        });
    return end == WalkEnd::kNoEnd ? MarkWalk::kNoEnd : result;
  }

  // Works out the start of the copy exactly as the purge's rules do. Where
  // the rules would start off the patient's own chain, they would copy
  // another patient's records (or records no chain reaches) and drop this
  // patient's; where their walk from the master mark leaves the files or
  // never ends, they have no start at all. That is a fault of the rules,
  // not of the chain: the purge keeps such a patient's whole chain instead
  // (keep_whole). A mark that does not decide the start is the rules'
  // business: a notice says what the purge does with it. The start's place
  // on the chain: the records before it are dropped.
  std::int64_t judge_start(const PatientWho& who, std::string_view head, std::string_view mode,
                           const Marks& marks) {
    using mark_rules::Start;
    const mark_rules::Marks rules =
        mark_rules::marks_in_force(mode, marks.master.text, marks.dates.text);
    const bool master_only = rules.mode == mark_rules::Mode::kMasterOnly;
    // For mode "1" the dates mark follows the master mark.
    const Mark& dates = master_only ? marks.master : marks.dates;
    const Mark& master = marks.master;
    Start start = mark_rules::start_without_walk(head, rules);
    if (start == Start::kWalk) {
      if (master.on_chain()) {
        start = dates.met_by_chain() && dates.position > master.position ? Start::kMaster
                                                                         : Start::kDates;
      } else if (!walk_ends(who, master, dates)) {
        return 0;
      } else {
        start = Start::kDates;
      }
    }
    const Mark* start_mark = start == Start::kMaster  ? &master
                             : start == Start::kDates ? &dates
                                                      : nullptr;
    const std::string_view start_link = start_mark ? std::string_view(start_mark->text) : head;
    if (rules.mode == mark_rules::Mode::kUnknown) {
      if (start_link == catalogue::kNoLink) {
        WholeChain whole;
        whole.reason.no_start = true;
        whole.mode = mode;
        keep_whole(who, at(Kind::kMarkOffChain, catalogue::kPatients.name, current_record_),
                   std::move(whole));
        return 0;
      }
      report(who, wording::unknown_mode(mode), at(Kind::kMarkMode), false);
    }
    if (start_mark && !start_mark->on_chain()) {
      const bool is_master = start_mark == &master || master_only;
      keep_whole(who, off_chain(is_master, *start_mark), mark_off_chain(is_master, *start_mark));
      return 0;
    }
    const std::int64_t start_position = start_mark ? start_mark->position : 0;
    note_marks(who, marks, rules, start_link, start_position);
    return start_position;
  }

  // The walk from a master mark off the chain: true when it reaches "END"
  // (the dates mark is then the start); on any other end the whole chain is
  // kept.
  bool walk_ends(const PatientWho& who, const Mark& master, const Mark& dates) {
    RecordPlace where;
    WholeChain whole = mark_off_chain(true, master);
    switch (walk_from(master.text, dates.text, where)) {
      case MarkWalk::kReachesEnd:
        return true;
      case MarkWalk::kMeetsDates:
        whole.reason.walk = wording::WalkFromMaster::kMeetsDates;
        break;
      case MarkWalk::kMissingRecord:
        break;  // the master mark itself names a record that is not there
      case MarkWalk::kUnreadable:
        whole.reason.walk = wording::WalkFromMaster::kUnreadable;
        whole.reason.unreadable = where;
        break;
      case MarkWalk::kNoEnd:
        whole.reason.walk = wording::WalkFromMaster::kNoEnd;
        break;
    }
    keep_whole(who, off_chain(true, master), std::move(whole));
    return false;
  }

  StationDefect off_chain(bool is_master, const Mark& mark) const {
    return is_master ? at(Kind::kMarkOffChain, catalogue::kPatients.name, current_record_,
                          std::string(mark.text.view()))
                     : at(Kind::kMarkOffChain, catalogue::kDates.name, current_record_ - 1,
                          std::string(mark.text.view()));
  }

  // A patient whose chain the next full purge keeps whole, and why; the
  // record a mark names, when the reason lies there, is judged once every
  // chain is walked, so that the notice can say whose chain holds it. The
  // reason's texts are kept here, since the patient's own are gone by then.
  struct WholeChain {
    StationDefect defect;
    std::string who, mode, mark;
    wording::WholeChainReason reason;
  };

  static WholeChain mark_off_chain(bool is_master, const Mark& mark) {
    WholeChain whole;
    whole.reason.master = is_master;
    whole.mark = mark.text.view();
    whole.reason.mark_place = mark.place;
    return whole;
  }

  void keep_whole(const PatientWho& who, StationDefect defect, WholeChain whole) {
    const auto record = static_cast<std::size_t>(current_record_);
    if (summary_.whole_chains.size() <= record) summary_.whole_chains.resize(record + 1, false);
    summary_.whole_chains[record] = true;
    if (!hooks_.notice) {
      ++summary_.notices;
      return;
    }
    defect.pmas_record = current_record_;
    whole.defect = std::move(defect);
    whole.who = static_cast<const std::string&>(who);
    whole_chains_.push_back(std::move(whole));
  }

  // Where the record a mark names lies, once every chain has been walked.
  void judge_mark_place(wording::WholeChainReason& reason) const {
    const RecordPlace& place = reason.mark_place;
    using wording::MarkLies;
    if (!table_.exists(place)) {
      reason.lies = MarkLies::kMissing;
      return;
    }
    const ChainTable::Index index = table_.index_of(place);
    if (!table_.reached(index)) {
      reason.lies = MarkLies::kUnreached;
      return;
    }
    reason.lies = MarkLies::kOnAnotherChain;
    if (!owners_.empty()) reason.owner = owners_[index];
  }

  // Without an archive, the records the next full purge drops are gone for
  // good once it has run: said once, as a notice, with what keeps them.
  void report_lost_records() {
    if (hooks_.keeps_archive.value_or(true) || summary_.dropped == 0 || summary_.defects > 0) {
      return;
    }
    current_record_ = 0;
    report(wording::transaction_files_who(), lost_records_text(summary_.dropped),
           at(Kind::kRecordsDropped), false);
  }

  void report_whole_chains() {
    for (WholeChain& w : whole_chains_) {
      current_record_ = w.defect.pmas_record;
      w.reason.mode = w.mode;
      w.reason.mark = w.mark;
      if (!w.reason.no_start) judge_mark_place(w.reason);
      report(w.who, wording::whole_chain(w.reason, current_record_ - 1), std::move(w.defect),
             false);
    }
    whole_chains_.clear();
  }

  // A notice for each mark in force that names no link of the chain by its
  // text, or that the copy empties: what the next full purge does with it.
  void note_marks(const PatientWho& who, const Marks& marks, const mark_rules::Marks& rules,
                  std::string_view start_link, std::int64_t start_position) {
    const bool master_only = rules.mode == mark_rules::Mode::kMasterOnly;
    // The copy meets a mark where a link after the start has its text.
    std::int64_t moved = -1;
    for (const Mark* mark : {&marks.master, &marks.dates}) {
      if (mark->met_by_chain() && mark->position > start_position) {
        moved = std::max(moved, mark->position);
      }
    }
    const mark_rules::NewMarks after = mark_rules::new_marks(start_link, rules);
    auto note = [&](const Mark& mark, mark_rules::NewMark becomes, bool is_master,
                    std::string_view file, std::int64_t record) {
      if (same_link_text(mark.text, catalogue::kNoLink)) return;
      const bool emptied = becomes == mark_rules::NewMark::kMoved && moved < 0;
      // Nearly every mark: met where the chain's link has its text, and
      // kept by the copy; nothing to tell.
      if (mark.met_by_chain() && !emptied) return;
      wording::StrayMark stray;
      LinkText plain_link;
      stray.master = is_master;
      stray.mark = mark.text;
      if (!mark.on_chain()) {
        stray.place = wording::StrayPlace::kOffTheChain;
      } else if (!mark.met_by_chain()) {
        stray.place = wording::StrayPlace::kOtherLink;
        stray.named = mark.place;
        stray.chain_link = mark.chain_link(plain_link);
      }
      stray.fate = same_link_text(start_link, mark.text) ? wording::MarkFate::kStartsAtIt
                   : emptied                             ? wording::MarkFate::kEmptiesIt
                                                         : wording::MarkFate::kKeepsIt;
      using namespace std::string_view_literals;
      stray.starts_from = same_link_text(start_link, rules.master)  ? "the master mark"sv
                          : same_link_text(start_link, rules.dates) ? "the dates mark"sv
                                                                    : "the head"sv;
      StationDefect defect = at(Kind::kStrayMark, file, record, std::string(mark.text.view()));
      if (emptied) defect.new_value = catalogue::kNoLink;
      report(who, wording::stray_mark(stray), std::move(defect), false);
    };
    note(marks.master, after.master, true, catalogue::kPatients.name, current_record_);
    if (!master_only) {
      note(marks.dates, after.dates, false, catalogue::kDates.name, current_record_ - 1);
    }
  }

  // ---------------------------------------------------------------------
  // Records no chain reaches
  // ---------------------------------------------------------------------
  // The next full purge copies only what the chains reach: every other
  // record is dropped (archived first where the station keeps an archive).
  // A chain that breaks leaves what came after the break unreached; its
  // tail, and a mark past the break, still name records of that part, so
  // that they can be told as the patient's.

  struct BrokenChain {
    std::int64_t patient = 0;
    std::array<RecordPlace, 3> named;  // the tail and the two marks
  };

  void note_broken_chain(std::int64_t patient, std::string_view tail, const Marks& marks) {
    if (!hooks_.notice) return;
    broken_chains_.push_back(
        {patient, {place_of_link(tail), marks.master.place, marks.dates.place}});
  }

  // For each record no chain reaches, the patient whose broken chain names
  // the nearest record at or after it along its links; 0 where none does.
  // Empty when no broken chain names such a record.
  std::vector<std::uint32_t> cut_off_owners() {
    std::unordered_map<ChainTable::Index, std::uint32_t> named;
    for (const BrokenChain& chain : broken_chains_) {
      for (const RecordPlace& place : chain.named) {
        if (!table_.exists(place) || table_.reached(table_.index_of(place))) continue;
        named.emplace(table_.index_of(place), static_cast<std::uint32_t>(chain.patient));
      }
    }
    if (named.empty()) return {};
    constexpr std::uint32_t kUnset = UINT32_MAX, kOnPath = UINT32_MAX - 1;
    std::vector<std::uint32_t> owner(static_cast<std::size_t>(table_.total_records()), kUnset);
    std::vector<ChainTable::Index> path;
    for (ChainTable::Index start = 0; start < owner.size(); ++start) {
      if (table_.reached(start) || owner[start] != kUnset) continue;
      // Along the links to the end of the unreached part, or to a record
      // already told; then back, each record taking the nearest name.
      path.clear();
      std::uint32_t found = 0;
      for (ChainTable::Index at = start;;) {
        owner[at] = kOnPath;
        path.push_back(at);
        const ChainTable::Index next = table_.successor(at);
        if (next == ChainTable::kEnd || next == ChainTable::kBroken || table_.reached(next) ||
            owner[next] == kOnPath) {
          break;
        }
        if (owner[next] != kUnset) {
          found = owner[next];
          break;
        }
        at = next;
      }
      for (auto record = path.rbegin(); record != path.rend(); ++record) {
        if (const auto name = named.find(*record); name != named.end()) found = name->second;
        owner[*record] = found;
      }
    }
    return owner;
  }

  // One notice for each transaction file with records no chain reaches.
  void report_unreached() {
    if (!hooks_.notice) return;
    constexpr std::size_t kNamed = 5;
    const std::vector<std::uint32_t> owners = cut_off_owners();
    current_record_ = 0;
    for (int file = 0; file < 2; ++file) {
      StationDefect defect = at(Kind::kUnreached, file_name(file));
      for (std::int64_t record = 1; record <= table_.record_count(file); ++record) {
        const ChainTable::Index index = table_.index_of({file, record});
        if (table_.reached(index)) continue;
        ++defect.unreached;
        if (defect.first_unreached.size() < kNamed) defect.first_unreached.push_back(record);
        if (!owners.empty() && owners[index] != 0) defect.cut_off[owners[index]].push_back(record);
      }
      if (defect.unreached == 0) continue;
      defect.record = defect.first_unreached.front();
      std::string what = wording::unreached(defect, hooks_.keeps_archive.value_or(false));
      report(std::string(file_name(file)), what, std::move(defect), false);
    }
  }

  // The purge writes the new link of the chain's last record as the tail,
  // whatever the old tail names (copy_chain): a tail that names another
  // record, of either file, is mended.
  void judge_tail(const PatientWho& who, std::string_view head, std::string_view tail,
                  const WalkedChain& chain) {
    const RecordPlace place = place_of_link(tail);
    if (place == chain.last) return;
    const bool same_file = place.file == chain.last.file;
    StationDefect defect =
        at(Kind::kWrongTail, catalogue::kPatients.name, current_record_, std::string(tail));
    defect.new_value = chain.before_last ? table_.link_text(table_.index_of(*chain.before_last))
                                         : std::string_view(head);
    report(who, wording::wrong_tail(tail, chain.last, same_file), std::move(defect), false);
  }

  void report_missing(const PatientWho& who, const std::optional<RecordPlace>& holder,
                      const std::string& link, const RecordPlace& place, StationDefect defect) {
    report(who, wording::missing_record(holder, link, place, table_.record_count(place.file)),
           std::move(defect));
  }

  // A link the scan could not follow: the record holds none, one that
  // names a record that is not there, or one the purge cannot follow.
  void follow_broken_link(const PatientWho& who, std::string_view head, const RecordPlace& place) {
    std::string link, problem;
    if (!reread_link(place, link, problem)) {
      report(who, wording::no_link(place, problem),
             at(Kind::kNoLink, file_name(place.file), place.record));
      return;
    }
    const RecordPlace next = place_of_link(link);
    if (!table_.exists(next)) {
      report_missing(who, place, link, next, at_link(Kind::kMissingRecord, head, place, link));
      return;
    }
    report(who, wording::end_like_link(place, link),
           at_link(Kind::kEndLikeLink, head, place, link));
  }

  void report_uncopyable(const PatientWho& who, const RecordPlace& place) {
    const auto slot = transactions(place.file).slot(place.record);
    (void)decode_slot(slot, values_);
    const char* layout = catalogue::transaction_file(place.file).copy_layout;
    report(who, wording::uncopyable(place, copy_fault(values_, layout, slot.size()), layout),
           at(Kind::kUncopyable, file_name(place.file), place.record));
  }

  // Whether a record the walk meets again lies on the chain walked so far,
  // from first to holder (a loop), rather than on an earlier patient's
  // chain. Asked only when a reached record is met: the walk marks nothing
  // of its own that would have to be taken back.
  bool walked_before(ChainTable::Index first, ChainTable::Index record,
                     const std::optional<RecordPlace>& holder) {
    if (!holder) return false;
    const ChainTable::Index last = table_.index_of(*holder);
    bool met = false;
    krz::walk_chain(table_, first, [&](ChainTable::Index index, ChainTable::Index) {
      met = index == record;
      return !met && index != last;
    });
    return met;
  }

  StationFiles files_;
  ChainTable& table_;
  const VerificationHooks& hooks_;
  const std::int64_t dates_records_;  // DATES does not change while it is judged
  // The patients' PMAS and DATES records, read in file order a run at a
  // time: nothing else reads those files while the patients are judged.
  SlotRuns patient_slots_;
  SlotRuns dates_slots_;
  VerificationSummary summary_;
  std::vector<std::uint32_t> owners_;
  std::vector<WholeChain> whole_chains_;    // their notices, given after the last patient
  std::vector<BrokenChain> broken_chains_;  // with notices: the chains that break off
  std::int64_t current_record_ = 0;
  std::vector<SlotValue> values_;
  std::vector<SlotValue> patient_values_;
  PatientWho who_;
  // The fields of the group of patients read ahead, copied: the reads that
  // follow may reuse what a text views.
  std::array<std::optional<PatientFields>, kWarmedPatients> patients_ahead_;
  std::array<ChainTable::Index, kWarmedPatients> heads_ahead_;
};

}  // namespace

VerificationSummary verify_station(StationFiles files, ChainTable& table,
                                   const VerificationHooks& hooks) {
  return Verification(files, table, hooks).run();
}

}  // namespace krz
