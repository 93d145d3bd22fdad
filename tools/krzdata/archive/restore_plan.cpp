// Planning a restore: the station read as it stands, the source chosen, the
// refusals made, the appended records numbered and every changed record
// made, before anything is written.
#include "restore_plan.hpp"

#include <algorithm>
#include <cstdio>
#include <span>
#include <stdexcept>

#include "appended_records.hpp"
#include "check/station_verification_run.hpp"
#include "datafiles/catalogue.hpp"
#include "datafiles/chain_walk.hpp"
#include "datafiles/field_names.hpp"
#include "datafiles/patient_record.hpp"
#include "patient_history.hpp"
#include "restore_source.hpp"
#include "runtime/record_slot.hpp"
#include "shared/json_values.hpp"
#include "shared/mapped_file.hpp"
#include "values/decimal.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
using krz::SlotValue;
using Kind = RestoreSource::Kind;

// Turns one patient's archived state into a RestorePlan held in memory. plan_restore verifies the
// station first, since that run fills the chain table and the record owners the later steps read.
// It then picks the source, reads the patient's four records and refuses a patient whose PMAS
// record no longer fits that source. Planner fixes the chain's ends before it touches the links,
// because appending decides the record numbers the new head is named by. Each change lands in
// plan_ as a line for the operator and as a new slot under its file's path, and the files are
// sorted into writing order at the end.
std::string patient_name(std::int64_t patient) {
  return "patient " + std::to_string(patient);
}

// ---------------------------------------------------------------------------
// The patient's text fields
// ---------------------------------------------------------------------------

// A named field of the PMAS or DATES text; a name of neither is a mistake
// of the planner, never a guess at another field.
const catalogue::TextField& text_field(std::string_view name) {
  using Fields = std::span<const catalogue::TextField>;
  // PMAS is searched before DATES, so a name present in both tables would give the PMAS field.
  // "dates_mark" is looked up through here as well, with the DATES text.
  for (Fields fields :
       {Fields(catalogue::kPatientTextFields), Fields(catalogue::kDatesTextFields)}) {
    for (const catalogue::TextField& f : fields) {
      if (f.name == name) return f;
    }
  }
  throw std::logic_error("no text field " + std::string(name));
}

// Returns a copy, so the old value stays good after set_field has overwritten the same text;
// change_field relies on that for its "old -> new" line.
std::string field_of(const std::string& text, std::string_view name) {
  const catalogue::TextField& f = text_field(name);
  return std::string(catalogue::field_at(text, f.position, static_cast<std::size_t>(f.length)));
}

void set_field(std::string& text, std::string_view name, const std::string& value) {
  const catalogue::TextField& f = text_field(name);
  // Catalogue positions count from 1 and string offsets from 0: a field at position 5 starts at
  // offset 4.
  const auto start = static_cast<std::size_t>(f.position - 1);
  // A text that ends before the field is filled with blanks first, as replace throws when its
  // start lies past the end. With 10 characters, start 12 and a value of 7, the text grows to 19
  // and offsets 10 and 11 are blanks.
  if (text.size() < start + value.size()) text.resize(start + value.size(), ' ');
  // As many characters go out as come in, so later fields keep their positions. The count is the
  // value's size, not the field's length: callers pass a value of the field's full width.
  text.replace(start, value.size(), value);
}

// ---------------------------------------------------------------------------
// The patient's records as they stand
// ---------------------------------------------------------------------------

struct RecordOf {
  std::string path;
  // length is the bytes of one record, count the records the file held when it was read, and
  // record this one's number, from 1. count later becomes the kept_records of the file's rewrite.
  std::size_t length = 0, count = 0, record = 0;
  std::vector<OwnedValue> values;
};

// Reads one record into values that outlive the mapped view, which is closed on return. The record
// number must be 1 or more; the last valid one equals the record count.
RecordOf record_of(const std::string& path, const catalogue::DataFile& file, std::size_t record,
                   SlotValue::Kind first_kind) {
  const RecordView view(path, static_cast<std::size_t>(file.record_length));
  const std::string what = std::string(file.name) + " record " + std::to_string(record);
  if (record > view.record_count()) throw ToolError(what + " is not there");
  RecordOf r{path, view.record_length(), view.record_count(), record,
             values_of(view.slot(record), what)};
  // This check lets the rest of the planner use values[0].text or values[0].integer without
  // testing the kind again.
  if (r.values.empty() || r.values[0].kind != first_kind) {
    throw ToolError(what + " does not hold its layout's first value");
  }
  return r;
}

// header is PMAS record 1 and pmas the patient's own PMAS record, so both belong to the same file.
// text() refers into pmas and is valid as long as this object is.
struct PatientNow {
  RecordOf header, pmas, dates, account;
  const std::string& text() const { return pmas.values[0].text; }
};

PatientNow patient_now(const CheckOptions& station, std::int64_t patient) {
  const krz::StationPaths paths = station.paths();
  const std::string pmas = paths.data_file(catalogue::kPatients.name);
  const auto record = static_cast<std::size_t>(patient);
  // PMAS is shifted by one because its first record is the header: patient 7 is PMAS record 8, but
  // record 7 of DATES and of ACCOUNTS.
  PatientNow now{record_of(pmas, catalogue::kPatients, 1, SlotValue::Kind::kInteger),
                 record_of(pmas, catalogue::kPatients, record + 1, SlotValue::Kind::kString),
                 record_of(paths.data_file(catalogue::kDates.name), catalogue::kDates, record,
                           SlotValue::Kind::kString),
                 record_of(paths.trans_file(catalogue::kAccounts.name), catalogue::kAccounts,
                           record, SlotValue::Kind::kInteger)};
  const auto next = static_cast<std::size_t>(catalogue::kNextPatientValue - 1);
  const auto pmas_record = static_cast<std::int64_t>(record + 1);
  // The size is tested first, so a short header is refused rather than read past its end. A record
  // can exist in the file and still lie beyond the patients the header counts; such a record is
  // refused too.
  if (now.header.values.size() <= next ||
      krz::last_patient_record(now.header.values[next].decimal, pmas_record) < pmas_record) {
    throw ToolError("PMAS record " + std::to_string(record + 1) +
                    " lies past the patients the header counts: no " + patient_name(patient));
  }
  return now;
}

// The PMAS record must still be the one the archive speaks of.
void refuse_another_patient(const RestoreSource& source, const PatientNow& now,
                            std::int64_t patient) {
  const std::string who = "PMAS record " + std::to_string(patient + 1);
  if (now.text() == catalogue::kDeletedPatient) {
    throw ToolError(who + " holds no patient (\"*\", deleted) where the archive has " +
                    patient_name(patient));
  }
  // A kInFront source belongs to a patient who was not cleared, so the test is the reverse of the
  // one below: a chain must exist. Falling through would refuse every patient this source is meant
  // for.
  if (source.kind == Kind::kInFront) {
    if (field_of(now.text(), "head_link") == catalogue::kNoLink) {
      throw ToolError(who + " has no chain now: the records from before its start have no chain " +
                      "to go in front of");
    }
    return;
  }
  // A finished restore has set head_link, so running it a second time stops here. One that broke
  // off before PMAS was written left these fields as they were and can be repeated.
  for (std::string_view name : {"head_link", "tail_link", "master_mark"}) {
    const std::string value = field_of(now.text(), name);
    if (value != catalogue::kNoLink) {
      throw ToolError(who + " is no longer as the clearing left it: " + std::string(name) + " is " +
                      krz::quoted(value) + ", not \"0000000\" (a new patient in the record, new " +
                      "transactions, or a restore made already)");
    }
  }
}

// ---------------------------------------------------------------------------
// The chain left in the files by a quick purge
// ---------------------------------------------------------------------------

// The records from the cleared head must still reach END, reached by no
// other patient's chain: otherwise they are no longer the ones the clearing
// left (a full purge since, of a station without its archive then).
std::size_t records_in_place(const krz::ChainTable& table, const krz::VerificationSummary& summary,
                             const std::string& head) {
  const krz::RecordPlace first = krz::place_of_link(head);
  const std::string refusal = "the records from the cleared head_link " + krz::quoted(head) +
                              " are no longer those the clearing left: ";
  // Existence is checked before index_of is asked for the record's place in the table.
  if (!table.exists(first)) throw ToolError(refusal + "the transaction files have no such record");
  std::size_t count = 0;
  std::string taken;
  // Returning false stops the walk at the first record another patient owns; an owner of 0 means
  // no patient's chain reached the record. The cleared patient's own records should show 0, as the
  // emptied head_link no longer leads to them.
  const krz::WalkEnd end = krz::walk_chain(table, table.index_of(first), [&](auto index, auto) {
    ++count;
    if (index < summary.owners.size() && summary.owners[index] != 0) {
      taken = krz::link_naming(table.place_of(index)) + " is on the chain of patient " +
              std::to_string(summary.owners[index]);
      return false;
    }
    return true;
  });
  // The owner is reported before the walk's end is judged, because a walk stopped by the callback
  // may not have reached END and would then give the less exact reason.
  if (!taken.empty()) throw ToolError(refusal + taken);
  if (end != krz::WalkEnd::kEnd) throw ToolError(refusal + "the chain does not reach END");
  return count;
}

// ---------------------------------------------------------------------------
// The plan
// ---------------------------------------------------------------------------

class Planner {
 public:
  Planner(const ArchiveRestoreOptions& options, RestoreSource source, PatientNow now)
      : options_(options), source_(std::move(source)), now_(std::move(now)) {}

  // Good for one call, as plan_ is moved out at the end. The mode is refused before any work, and
  // chain_ends must run before change_links, which writes the head and tail it returns.
  RestorePlan plan(const krz::ChainTable& table, const krz::VerificationSummary& summary) {
    plan_.source = source_.description;
    refuse_clearing_mode();
    const ChainEnds ends = chain_ends(table, summary);
    change_links(ends);
    change_account();
    plan_.notes.push_back("both marks name the head " + krz::quoted(ends.head) +
                          ": the next purge keeps the whole chain of " +
                          std::to_string(ends.records) +
                          " records (the suite's programs move the marks again)");
    return std::move(plan_);
  }

 private:
  // records counts the whole chain after the restore, kept records included, and serves the
  // operator's note.
  struct ChainEnds {
    std::string head, tail;
    std::size_t records = 0;
  };

  // Mode "0" keeps no mark in force: the next purge would undo the restore.
  void refuse_clearing_mode() const {
    // A mode given in the options lifts the refusal, because change_links then writes it over the
    // "0".
    if (field_of(now_.text(), "mark_mode") == "0" && options_.mark_mode.empty()) {
      throw ToolError(patient_name(options_.patient) + "'s mark mode is \"0\": the next purge " +
                      "would clear the patient again at once; give --mark-mode 1 or 2 to set " +
                      "the mode the restored patient takes");
    }
  }

  // The restored chain's head and tail, and its length.
  ChainEnds chain_ends(const krz::ChainTable& table, const krz::VerificationSummary& summary) {
    // In place, the old links are simply put back: no record is appended, so the transaction files
    // and the header's next free numbers stay out of the plan.
    if (source_.kind == Kind::kInPlace) {
      return {source_.cleared->head_link, source_.cleared->tail_link,
              records_in_place(table, summary, source_.cleared->head_link)};
    }
    const Appended a = append(table);
    // The tail starts as the patient's present one, which stays right when records go in front.
    // Three archived records before a chain of five give a new head, the old tail and 8 records. A
    // cleared patient's tail is replaced below by the last appended record.
    ChainEnds ends{krz::link_naming(a.places.front()), field_of(now_.text(), "tail_link"),
                   a.places.size()};
    if (source_.kind == Kind::kAppended) ends.tail = krz::link_naming(a.places.back());
    if (source_.kind == Kind::kInFront) ends.records += kept_chain_records(table);
    return ends;
  }

  // The patient's links, and both marks on the head.
  void change_links(const ChainEnds& ends) {
    // The PMAS edits gather in one copy of the text and become a single new slot; now_ keeps the
    // old text, so each change line can show what stood before.
    std::string text = now_.text();
    if (!options_.mark_mode.empty()) change_text(text, "mark_mode", options_.mark_mode);
    change_text(text, "head_link", ends.head);
    change_text(text, "tail_link", ends.tail);
    change_text(text, "master_mark", ends.head);
    std::string dates = now_.dates.values[0].text;
    change_field(catalogue::kDates.name, now_.dates.record, dates, "dates_mark", ends.head);
    // When the DATES mark already names the head, the text is unchanged and DATES is left out of
    // the plan.
    if (dates != now_.dates.values[0].text) rewrite(now_.dates, 0, dates);
    rewrite(now_.pmas, 0, text);
  }

  // The account value a clearing emptied.
  void change_account() {
    const std::int16_t now = now_.account.values[0].integer;
    // A kInFront source has no cleared links, as nothing emptied the account, so the record is
    // left alone; so is one that already holds the archived value.
    if (!source_.cleared || source_.cleared->account_value == now) return;
    plan_.changes.push_back("ACCOUNTS record " + std::to_string(now_.account.record) +
                            " account_value: " + std::to_string(now) + " -> " +
                            std::to_string(source_.cleared->account_value));
    // The other values are copied from the record as it stands, so the new slot differs from the
    // old one in its first value alone.
    std::vector<OwnedValue> values = now_.account.values;
    values[0].integer = source_.cleared->account_value;
    add_record(now_.account, now_.account.record, slot_of(values, now_.account.length, "ACCOUNTS"));
  }

  // The appended records, after the files' last records, or in the place
  // an earlier restore that did not finish left them.
  Appended append(const krz::ChainTable& table) {
    const krz::StationPaths paths = options_.station.paths();
    const RecordView first_file(paths.trans_file(catalogue::kTransactions.name),
                                static_cast<std::size_t>(catalogue::kTransactions.record_length));
    const RecordView second_file(paths.trans_file(catalogue::kTransactions2.name),
                                 static_cast<std::size_t>(catalogue::kTransactions2.record_length));
    const RecordView* const views[2] = {&first_file, &second_file};
    const std::string chain_kept = field_of(now_.text(), "head_link");
    // The next number after each file's last physical record: a file of 100 records gives 101.
    const std::int64_t at_end[2] = {table.record_count(0) + 1, table.record_count(1) + 1};
    std::int64_t counted[2] = {0, 0};
    for (int f = 0; f < 2; ++f) counted[f] = header_value(f);
    bool in_place[2] = {false, false};
    Appended a = append_at(source_, at_end, chain_kept);
    // PMAS is written last, so a restore that broke off leaves longer transaction files and a
    // header still naming the old numbers. With 103 records and a header value of 101, at_end is
    // 104 and counted 101, and the plan is tried again from 101. A header value below 1 or beyond
    // the file's end is not taken as a sign of this.
    if ((counted[0] != at_end[0] || counted[1] != at_end[1]) && counted[0] >= 1 &&
        counted[1] >= 1 && counted[0] <= at_end[0] && counted[1] <= at_end[1]) {
      // The links carry record numbers, so other starting numbers mean other slots; the whole
      // chain is laid out again instead of being shifted.
      Appended again = append_at(source_, counted, chain_kept);
      const Tail tails[2] = {tail_of(again, 0, counted[0], first_file),
                             tail_of(again, 1, counted[1], second_file)};
      // Both files have to agree, as one set of starting numbers serves the whole chain. If either
      // tail holds something else, the records go after the physical ends as first planned.
      if (tails[0] != Tail::kOther && tails[1] != Tail::kOther) {
        a = std::move(again);
        // Files are judged one by one: if the break came between the two, the one already holding
        // its planned records is skipped below and the other is still written.
        for (int f = 0; f < 2; ++f) in_place[f] = tails[f] == Tail::kPlanned;
        plan_.notes.push_back("the records an earlier restore of the patient left after the " +
                              std::string("files' counted records are taken as they stand"));
      }
    }
    // places, slots and source_.records run in step, so index i is the same transaction in all
    // three. The change line is added even for a record already in place.
    for (std::size_t i = 0; i < a.places.size(); ++i) {
      const ArchivedRecord& old = source_.records[i];
      const auto& file = catalogue::transaction_file(a.places[i].file).old_file;
      plan_.changes.push_back(std::string(file.name) + " record " +
                              std::to_string(a.places[i].record) + ": the archived " +
                              krz::link_naming(old.place) + ", link " +
                              krz::quoted(link_in(a.slots[i], a.places[i].file)));
      // A file written anew keeps every record it has and takes the
      // appended ones after them.
      if (!in_place[a.places[i].file]) {
        FileRewrite& rewrite = file_rewrite(views[a.places[i].file]->path(), file.record_length,
                                            views[a.places[i].file]->record_count());
        rewrite.records[static_cast<std::size_t>(a.places[i].record)] = a.slots[i];
      }
    }
    // Runs for records found in place too, since the header is what the unfinished restore had not
    // yet brought up to date.
    set_header(a.next_free);
    return a;
  }

  // The records of the chain the patient still has.
  std::size_t kept_chain_records(const krz::ChainTable& table) const {
    const krz::RecordPlace head = krz::place_of_link(field_of(now_.text(), "head_link"));
    std::size_t count = 0;
    if (table.exists(head)) {
      // The callback counts and keeps going in one expression: the count just raised is above 0,
      // so it returns true for each record.
      krz::walk_chain(table, table.index_of(head), [&](auto, auto) { return ++count > 0; });
    }
    return count;
  }

  // Gives 0 for a missing or non-Decimal value instead of refusing. append then ignores the
  // number, and set_header refuses the same header by name.
  std::int64_t header_value(int file) const {
    const std::size_t index = catalogue::transaction_file(file).next_record_index();
    const auto& values = now_.header.values;
    if (index >= values.size() || values[index].kind != SlotValue::Kind::kDecimal) return 0;
    return krz::decimal_to_long(values[index].decimal);
  }

  // Values 4 and 5 name the next free records of the files, as krz and
  // check expect them to.
  void set_header(const std::int64_t (&next_free)[2]) {
    // Both numbers are changed in one copy of the header, so record 1 gets a single new slot
    // holding the two.
    std::vector<OwnedValue> values = now_.header.values;
    const catalogue::NamedLayout& layout =
        *catalogue::named_file(catalogue::kPatients.name)->header;
    bool changed = false;
    for (int f = 0; f < 2; ++f) {
      const std::size_t index = catalogue::transaction_file(f).next_record_index();
      if (index >= values.size() || values[index].kind != SlotValue::Kind::kDecimal) {
        throw ToolError("PMAS header value " + std::to_string(index + 1) + " is not a Decimal");
      }
      const std::string old = krz::decimal_to_plain_text(values[index].decimal);
      const std::string next = std::to_string(next_free[f]);
      // Compared as plain text: a number that already stands gives no change line, and if neither
      // moves the header is not added.
      if (old == next) continue;
      values[index].decimal = krz::text_to_decimal(std::string_view(next));
      plan_.changes.push_back("PMAS record 1 " + std::string(layout.names[index]) + ": " +
                              krz::quoted(old) + " -> " + krz::quoted(next));
      changed = true;
    }
    if (changed) add_record(now_.header, 1, slot_of(values, now_.header.length, "the PMAS header"));
  }

  void change_text(std::string& text, std::string_view name, const std::string& value) {
    change_field(catalogue::kPatients.name, now_.pmas.record, text, name, value);
  }

  void change_field(std::string_view file, std::size_t record, std::string& text,
                    std::string_view name, const std::string& value) {
    const std::string old = field_of(text, name);
    // An equal value leaves no trace, neither in the text nor in the change lines, so the operator
    // sees real changes alone.
    if (old == value) return;
    set_field(text, name, value);
    plan_.changes.push_back(std::string(file) + " record " + std::to_string(record) + " " +
                            std::string(name) + ": " + krz::quoted(old) + " -> " +
                            krz::quoted(value));
  }

  // The record with its first value, its text, changed.
  void rewrite(const RecordOf& record, std::size_t value, const std::string& text) {
    // Starts from all the record's present values and swaps one text, so the rest of the record
    // goes back as it was read.
    std::vector<OwnedValue> values = record.values;
    values[value].text = text;
    add_record(record, record.record, slot_of(values, record.length, record.path));
  }

  // Keyed by record number within the file: a second slot for the same record would replace the
  // first. The header and the patient's record meet here in one PMAS rewrite.
  void add_record(const RecordOf& of, std::size_t record, Slot slot) {
    file_rewrite(of.path, static_cast<int>(of.length), of.count).records[record] = std::move(slot);
  }

  // One entry per path, so a file with several changed records is written once. kept counts on the
  // first call for a path alone. The reference lasts until another file is added, as push_back may
  // move the vector's elements; callers use it at once.
  FileRewrite& file_rewrite(const std::string& path, int record_length, std::size_t kept) {
    for (FileRewrite& f : plan_.files) {
      if (f.path == path) return f;
    }
    plan_.files.push_back({path, static_cast<std::size_t>(record_length), kept, {}});
    return plan_.files.back();
  }

  // Held by reference, so the options must outlive the planner; the source and the records are its
  // own.
  const ArchiveRestoreOptions& options_;
  RestoreSource source_;
  PatientNow now_;
  RestorePlan plan_;
};

}  // namespace

RestorePlan plan_restore(const ArchiveRestoreOptions& options) {
  // Patient 0 would map to PMAS record 1, the header, so it is stopped before any record is read.
  if (options.patient < 1) throw ToolError("a patient number is 1 or more");
  // An explicit "0" is refused as well, as it would leave no mark in force to keep the restored
  // chain.
  if (!options.mark_mode.empty() && options.mark_mode != "1" && options.mark_mode != "2") {
    throw ToolError("--mark-mode is \"1\" (the PMAS mark in force) or \"2\" (both marks)");
  }
  krz::ChainTable table;
  std::string first_defect;
  // Besides finding defects, this fills table and the owners in summary, which the planner uses to
  // number new records and to tell whether old ones are still free.
  const krz::VerificationSummary summary =
      verify_mapped_station(options.station, table, [&](const krz::StationDefect& d) {
        if (first_defect.empty()) first_defect = d.who + ": " + d.what;
      });
  if (summary.defects > 0) {
    throw ToolError("the station has " + std::to_string(summary.defects) +
                    " defects (krzdata check names them; the first: " + first_defect +
                    "): repair it before a restore");
  }
  const PatientHistory history = patient_history(options.station.status_dir, options.patient);
  RestoreSource source = find_restore_source(history, options.patient, options.from);
  PatientNow now = patient_now(options.station, options.patient);
  // Must come after the source is chosen, whose kind decides which state is acceptable, and before
  // both objects are moved into the planner.
  refuse_another_patient(source, now, options.patient);
  RestorePlan plan = Planner(options, std::move(source), std::move(now)).plan(table, summary);
  // The transaction files first, PMAS last: until PMAS names the restored
  // chain, the patient stays as the archive left it.
  std::stable_partition(plan.files.begin(), plan.files.end(), [&](const FileRewrite& f) {
    // Stable, so the two transaction files keep the order they were planned in, as do the others
    // behind them.
    return f.path.ends_with(catalogue::kTransactions.name) ||
           f.path.ends_with(catalogue::kTransactions2.name);
  });
  // The slash makes the whole file name match, not just a name that ends in the same letters.
  const std::string patients = std::string("/").append(catalogue::kPatients.name);
  // PMAS goes behind everything while the rest keeps its order: transactions, PMAS, DATES,
  // ACCOUNTS becomes transactions, DATES, ACCOUNTS, PMAS.
  std::stable_partition(plan.files.begin(), plan.files.end(),
                        [&](const FileRewrite& f) { return !f.path.ends_with(patients); });
  return plan;
}

}  // namespace krzdata
