// First pass: every patient of PMAS in record order; unmarked patients are
// cleared in both modes, and in a full purge every retained chain is
// numbered, the patient's new links go to POINTER, and after the last
// patient the numbered records are copied into TRANS and TRANS2.
#include "purge/first_pass.hpp"

#include <cassert>
#include <limits>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_walk.hpp"
#include "datafiles/chain_warming.hpp"
#include "purge/channel_records.hpp"
#include "purge/constants.hpp"
#include "purge/purge_archive.hpp"
#include "purge/second_pass.hpp"
#include "purge/statements.hpp"
#include "purge/transaction_file_steps.hpp"
#include "purge/work_files.hpp"
#include "purgefiles/purge_totals.hpp"
#include "values/decimal_whole.hpp"

namespace krz {
namespace {

using namespace statements;

using namespace constants;
using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients, catalogue::kPointer,
    catalogue::kTransactions;

}  // namespace

FirstPass::FirstPass(RunContext& run, const RunMode& mode, PurgeArchive& archive,
                     WorkFiles& work_files, std::int32_t highest_link_number,
                     FileOrderCopySizes copy_sizes)
    : run_(run),
      mode_(mode),
      archive_(archive),
      work_files_(work_files),
      highest_link_number_(highest_link_number),
      copy_sizes_(copy_sizes),
      channels_(run.rt.channels),
      pmas_record_(run.pmas_record),
      totals_(run.totals),
      screen_(run.screen),
      master_records_(run.rt.channels, run.pmas_record),
      quick_clearing_(run.rt.channels) {}

void FirstPass::run() {
  Channels& channels = channels_;
  if (mode_.full) open_old_transaction_files();
  screen_.show(kPass1Heading);
  header_ = open_patient_files(channels, run_.paths, mode_.full);
  cleared_patients_.assign(static_cast<std::size_t>(channels.record_count(kPatients.channel)),
                           false);
  if (mode_.full) verified_ = verify_station_first(run_, table_, archive_);
  // Every record the clearing will read or write is judged before the first
  // change (and before its archive): a quick purge clears as it goes, and a
  // full purge after its journal, from which it only goes forward.
  verify_patient_files_first(run_, archive_);
  if (mode_.full) {
    check_numbers_suffice();
    open_new_transaction_files();
  }

  archive_clearing();
  purge_every_patient();

  if (mode_.full) {
    finish_full_pass();
  } else {
    finish_quick_purge();
  }
}

// The clearing is on the disk before the menu tells the operator the purge
// is done; PMAS last.
void FirstPass::finish_quick_purge() {
  Channels& channels = channels_;
  write_cleared_patients();
  channels.sync(kPatients.channel);
  channels.close(kPatients.channel);
  channels.close(kDates.channel);
  channels.close(kAccounts.channel);
}

void FirstPass::finish_full_pass() {
  Channels& channels = channels_;
  copied_ =
      copy_in_file_order(channels, run_.paths, table_, copy_sizes_, numbering_->next_numbers());
  line(253);
  // The pass's result made durable before the journal says it is complete:
  // the new files, and POINTER with the patients to clear. Nothing of the
  // station has changed yet.
  for (const catalogue::TransactionFile& files : catalogue::kTransactionFiles) {
    channels.sync(files.new_file.channel);
  }
  channels.sync(kPointer.channel);
  for (const catalogue::TransactionFile& files : catalogue::kTransactionFiles) {
    channels.close(files.new_file.channel);
  }
  channels.close(kPointer.channel);
}

// The numbers a full purge gives cannot run out when neither new file can
// receive more records than the chains reach in its old one. Otherwise they
// are worked out once before anything is written, by a numbering that gives
// the table nothing, so that "TF" stops the run with nothing changed.
void FirstPass::check_numbers_suffice() {
  if (verified_.reachable[0] <= highest_link_number_ &&
      verified_.reachable[1] <= highest_link_number_) {
    return;
  }
  ChainNumbering ahead(table_, highest_link_number_, pmas_record_, ChainNumbering::Gives::kNothing);
  visit_every_patient([&] { number_ahead(ahead); });
}

void FirstPass::open_old_transaction_files() {
  for (int file = 0; file < 2; ++file) {
    line(kTransactionFileLines[file].open_old);
    open_old_transaction_file(channels_, run_.paths, file);
  }
}

// Created only once the station is verified: until then nothing changes.
// Each takes the permissions of the file it stands in for (POINTER those of
// TRANSREC), and BILLING's group is known to be given before anything
// changes: the second pass must not stop for it after the first one cleared.
void FirstPass::open_new_transaction_files() {
  Channels& channels = channels_;
  const StationPaths& paths = run_.paths;
  check_billing_group(paths);
  work_files_.note_created();
  for (int file = 0; file < 2; ++file) {
    const catalogue::TransactionFile& files = catalogue::transaction_file(file);
    line(kTransactionFileLines[file].open_new);
    channels.open_new(make_temp(paths.trans_file(files.new_file.name)),
                      files.new_file.record_length, files.new_file.channel,
                      paths.trans_file(files.old_file.name));
  }
  line(165);
  channels.open_new(make_temp(paths.trans_file(kPointer.name)), kPointer.record_length,
                    kPointer.channel, paths.trans_file(kTransactions.name));
  numbering_.emplace(table_, highest_link_number_, pmas_record_, ChainNumbering::Gives::kNumbers);
  for (int file = 0; file < 2; ++file) {
    totals_.*kTotalsOfFiles[file].records_before =
        channels.record_count(catalogue::transaction_file(file).old_file.channel);
  }
}

// The visit that purges, a function of its own: a profile of the run tells
// it from the verification and the copy, which the pass also runs.
void FirstPass::purge_every_patient() {
  visit_every_patient([this] { purge_patient(); });
}

// Before the first patient is cleared, what the clearing empties goes to the
// archive of a station that keeps one (PurgeArchive::archive_clearing).
void FirstPass::archive_clearing() {
  if (!archive_.archives_clearing(mode_.full)) return;
  archive_.remove_unfinished_archives();
  visit_every_patient([this] { note_for_clearing(); });
  archive_.archive_clearing(mode_.full, clearing_);
}

// Every patient record that PMAS's header counts, in record order; after
// it pmas_record holds header value 3 (or 2 when there is no patient).
template <typename Visit>
void FirstPass::visit_every_patient(Visit visit) {
  Decimal& pmas_record = pmas_record_;
  const Decimal next_free_patient = header_.decimals[catalogue::kNextPatientValue - 3];
  // The loop's limit is worked out once, before the first patient, as the
  // program's counted loop does.
  const Decimal last_patient = decimal_subtract(next_free_patient, one());
  pmas_record = decimal_from_integer(2);
  // A whole limit within the record numbers: the record counted as an
  // integer beside its packed digits, and the loop variable made from those
  // as the addition of 1 makes its sum (whole::exact_sum).
  if (const std::optional<std::int64_t> last = whole::value_of(last_patient);
      last && *last < std::numeric_limits<std::int32_t>::max()) {
    record_counted_ = true;
    std::uint64_t digits = 2;
    for (std::int32_t record = 2; record <= *last; ++record) {
      record_digits_ = digits;
      visit_one_patient(record, visit);
      digits = whole::packed_sum(digits, 1);
      pmas_record = whole::from_units_digits(digits, false);
    }
    record_counted_ = false;
    return;
  }
  for (; decimal_less_equal(pmas_record, last_patient) != kFalse;
       pmas_record = decimal_add(pmas_record, one())) {
    visit_one_patient(record_number(pmas_record), visit);
  }
}

template <typename Visit>
void FirstPass::visit_one_patient(std::int32_t record, Visit& visit) {
  patient_record_ = record;
  if (mode_.full) warm_chains_ahead(record);
  visit();
}

// The numbering walks the chains through the table patient by patient;
// their entries are fetched together, a group of patients at a time.
void FirstPass::warm_chains_ahead(std::int64_t record) {
  if ((record - 2) % kWarmedPatients != 0) return;
  ChannelRecords patients(channels_, kPatients.channel);
  warm_patient_chains(patients, record, patients.record_count(), table_);
}

// The patient's PMAS record and its marks (lines 183 to 187), and for a
// patient that has a chain and is not deleted its DATES record (189, 190);
// false for the others, whose DATES and ACCOUNTS are not touched.
inline bool FirstPass::read_patient() {
  Channels& channels = channels_;
  const Decimal& pmas_record = pmas_record_;
  PatientVariables& p = patient_;
  line(183);
  channels.read_record(kPatients.channel, record_number(pmas_record), catalogue::kPatientLayout,
                       {p.patient_text});
  line(184);
  rt_let_part(p.head_pointer, mid_view(p.patient_text.view(), catalogue::kHeadLinkPosition,
                                       catalogue::kLinkLength));
  line(185);
  rt_let_part(p.tail_pointer, mid_view(p.patient_text.view(), catalogue::kTailLinkPosition,
                                       catalogue::kLinkLength));
  line(186);
  rt_let_part(p.master_mark, mid_view(p.patient_text.view(), catalogue::kMasterMarkPosition,
                                      catalogue::kLinkLength));
  line(187);
  rt_let_part(p.mark_mode, mid_view(p.patient_text.view(), catalogue::kMarkModePosition, 1));

  if (same(p.head_pointer, no_link()) || same(p.patient_text, deleted_patient())) return false;

  line(189);
  channels.read_record(kDates.channel, record_number(decimal_subtract(pmas_record, one())),
                       catalogue::kDatesLayout,
                       {p.dates_text, p.dates_int_1, p.dates_int_2, p.dates_int_3});
  line(190);
  rt_let_part(p.dates_mark,
              mid_view(p.dates_text.view(), catalogue::kDatesMarkPosition, catalogue::kLinkLength));
  return true;
}

// The visit that purges: the patient counted and shown, cleared or (a full
// purge) its chain numbered and its new links noted in POINTER.
void FirstPass::purge_patient() {
  totals_.count_visited();
  if (record_counted_) {
    screen_.show_patient_number(patient_record_);
  } else {
    screen_.show_patient_number(pmas_record_);
  }
  if (mode_.full ? purged_on_slots() : visited_quickly()) return;
  if (!read_patient()) return;
  if (is_cleared()) {
    clear_patient();
    totals_.count_cleared();
    return;
  }
  totals_.count_kept();
  if (!mode_.full) return;
  retain_chain(*numbering_, true);
  line(245);
  assert(work_files_.may_be_written());
  channels_.write(kPointer.channel, catalogue::kPointerLayout,
                  {pmas_record_, patient_.head_pointer, patient_.tail_pointer, patient_.master_mark,
                   patient_.dates_mark});
}

// A quick purge's patient whose records hold exactly their layout, visited
// on their cached slots; false leaves the patient to the statements.
bool FirstPass::visited_quickly() {
  const std::int32_t record = patient_record_;
  switch (quick_clearing_.visit(record)) {
    case QuickClearing::Visit::kStatements:
      return false;
    case QuickClearing::Visit::kSkipped:
      return true;
    case QuickClearing::Visit::kKept:
      totals_.count_kept();
      return true;
    case QuickClearing::Visit::kCleared:
      note_cleared(record);
      totals_.count_cleared();
      return true;
  }
  return false;
}

// The visit before the clearing on a station that keeps an archive: what
// the patient about to be cleared holds. Nothing is cleared, shown, counted
// or written.
void FirstPass::note_for_clearing() {
  if (!read_patient() || !is_cleared()) return;
  std::int16_t account_value = 0;
  const Decimal& pmas_record = pmas_record_;
  channels_.read_record(kAccounts.channel, record_number(decimal_subtract(pmas_record, one())),
                        catalogue::kAccountsLayout, {account_value});
  clearing_.push_back({decimal_to_long(pmas_record) - 1, std::string(patient_.head_pointer.view()),
                       std::string(patient_.tail_pointer.view()),
                       std::string(patient_.master_mark.view()),
                       std::string(patient_.dates_mark.view()), account_value});
}

// The visit that works out the numbers a full purge would give, before
// anything is written: each kept chain numbered as the purge would number
// it. Nothing is cleared, shown, counted or written.
void FirstPass::number_ahead(ChainNumbering& ahead) {
  if (numbered_ahead_on_slots(ahead)) return;
  if (!read_patient() || is_cleared()) return;
  retain_chain(ahead, false);
}

// No mark in force holds a link.
bool FirstPass::is_cleared() const {
  return mark_rules::clears_patient(patient_.mark_mode.view(), patient_.master_mark.view(),
                                    patient_.dates_mark.view());
}

// The patient's transactions stay in the old files without a link to them.
// A quick purge clears the patient at once. A full purge only notes it, in
// POINTER among the kept chains with its four links empty, and clears it in
// the second pass: until its journal stands, nothing of the station changes.
void FirstPass::clear_patient() {
  PatientVariables& p = patient_;
  rt_let(p.head_pointer, no_link());
  rt_let(p.tail_pointer, no_link());
  rt_let(p.master_mark, no_link());
  rt_let(p.dates_mark, no_link());
  note_cleared(record_number(pmas_record_));
  if (mode_.full) {
    // Under line 190, as the clearing's writes.
    assert(work_files_.may_be_written());
    channels_.write(kPointer.channel, catalogue::kPointerLayout,
                    {pmas_record_, p.head_pointer, p.tail_pointer, p.master_mark, p.dates_mark});
    return;
  }
  master_records_.write_clearing(p);
}

void FirstPass::note_cleared(std::int32_t record) {
  const auto at = static_cast<std::size_t>(record);
  if (at >= cleared_patients_.size()) cleared_patients_.resize(at + 1, false);
  cleared_patients_[at] = true;
}

// The cleared patients' PMAS records, whose empty head link marks a patient
// as done, go out after their ACCOUNTS and DATES records are durable: a run
// cut off before then clears them again when it is rerun. One flush of each
// file for the whole pass, however many patients it clears.
void FirstPass::write_cleared_patients() {
  Channels& channels = channels_;
  PatientVariables& p = patient_;
  channels.sync(kAccounts.channel);
  channels.sync(kDates.channel);
  const auto records = static_cast<std::int32_t>(cleared_patients_.size());
  for (std::int32_t record = 0; record < records; ++record) {
    if (!cleared_patients_[static_cast<std::size_t>(record)]) continue;
    pmas_record_ = whole::from_value(record);
    if (quick_clearing_.empty_patient_links(record)) continue;
    channels.read_record(kPatients.channel, record, catalogue::kPatientLayout, {p.patient_text});
    rt_let(p.head_pointer, no_link());
    rt_let(p.tail_pointer, no_link());
    rt_let(p.master_mark, no_link());
    master_records_.patch_patient_record(p);
  }
  cleared_patients_ = {};
}

// A kept chain: numbered from the start the marks' rules choose, or from
// its head when it is kept whole, and the marks written back as the rules
// say. `counted`: the visit that purges, which counts the chains kept whole.
void FirstPass::retain_chain(ChainNumbering& numbering, bool counted) {
  PatientVariables& p = patient_;
  const mark_rules::Marks marks =
      mark_rules::marks_in_force(p.mark_mode.view(), p.master_mark.view(), p.dates_mark.view());
  // The DATES mark is not in force and follows the PMAS mark.
  if (marks.mode == mark_rules::Mode::kMasterOnly) rt_let(p.dates_mark, p.master_mark);
  const bool whole = keeps_whole_chain();
  if (whole && counted) totals_.count_kept_whole();
  // A chain kept whole starts at its head, which head_pointer holds.
  if (!whole) choose_start_link(marks);
  // An unknown mark mode with no mark set is kept whole: every start is a link.
  assert(!same(p.head_pointer, no_link()));
  rt_let(start_link_, p.head_pointer);
  numbering.copy_chain(p, start_link_);
  if (whole) {
    rt_let(p.master_mark, p.head_pointer);
    rt_let(p.dates_mark, p.head_pointer);
  } else {
    set_new_marks(marks, numbering.moved_mark());
  }
}

// Where the marks' rules would start the copy off the patient's own chain
// (they would copy another patient's records, or records no chain reaches,
// and drop this patient's) or give it no start, the patient's whole chain
// is kept instead. The verification judged every patient before the first
// change; the first pass only asks its judgement.
bool FirstPass::keeps_whole_chain() const {
  const auto record = static_cast<std::size_t>(patient_record_);
  const std::vector<bool>& whole_chains = verified_.whole_chains;
  return record < whole_chains.size() && whole_chains[record];
}

// The chain is retained from the mark that comes first in it, or from its
// head, as the marks' rules choose; the start link is left in head_pointer.
void FirstPass::choose_start_link(const mark_rules::Marks& marks) {
  PatientVariables& p = patient_;
  switch (mark_rules::start_without_walk(p.head_pointer.view(), marks)) {
    case mark_rules::Start::kHead:
      return;
    case mark_rules::Start::kMaster:
      rt_let(p.head_pointer, p.master_mark);
      return;
    case mark_rules::Start::kDates:
      rt_let(p.head_pointer, p.dates_mark);
      return;
    case mark_rules::Start::kWalk:
      walk_to_first_mark();
      return;
  }
}

// Walks the chain from the PMAS mark: when the DATES mark lies after it, the
// PMAS mark is the start; when the walk reaches the end without meeting the
// DATES mark, the DATES mark is.
void FirstPass::walk_to_first_mark() {
  PatientVariables& p = patient_;
  StringVar& walk_link = walk_link_;
  // Nothing runs under line 217: it is stored only for what a later error
  // reports. The walk's reads from TRANSRC2 store no number of their own, so
  // one that fails before any read from TRANSREC (224) reports 217 when the
  // marks' first characters are equal, and 190 when they are not.
  if (left_view(p.master_mark.view(), 1) == left_view(p.dates_mark.view(), 1)) line(217);
  rt_let(walk_link, p.master_mark);
  if (same(walk_link, end_of_chain())) {
    rt_let(p.head_pointer, p.dates_mark);
    return;
  }
  // The station is verified: the walk stays inside the files and ends (a
  // patient whose walk would not is kept whole and never walked). A master
  // mark off the patient's chain may lead into a chain the copy has already
  // renumbered, whose old links the table no longer holds; the patient is
  // walked only when that walk reaches "END" without meeting the DATES
  // mark, so the DATES mark is the start.
  bool meets_dates_mark = false;
  const WalkEnd end = walk_chain(table_, table_.index_of(place_of_link(walk_link.view())),
                                 [&](ChainTable::Index record, ChainTable::Index) {
                                   if (table_.file_of(record) == 0) line(224);
                                   rt_let_part(walk_link, table_.link_text(record));
                                   meets_dates_mark = same(walk_link, p.dates_mark);
                                   return !meets_dates_mark;
                                 });
  assert(end != WalkEnd::kBroken && end != WalkEnd::kNoEnd);
  (void)end;
  rt_let(p.head_pointer, meets_dates_mark ? p.master_mark : p.dates_mark);
}

// The start's mark takes the new head, the other the link of the record it
// named where the numbering met it, as the marks' rules say. The marks in
// force are those the start was chosen by: the numbering changes neither.
void FirstPass::set_new_marks(const mark_rules::Marks& in_force, const StringVar& moved_mark) {
  PatientVariables& p = patient_;
  const mark_rules::NewMarks marks = mark_rules::new_marks(start_link_.view(), in_force);
  const auto new_mark = [&](mark_rules::NewMark mark) -> const StringVar& {
    return mark == mark_rules::NewMark::kNewHead ? p.head_pointer : moved_mark;
  };
  rt_let(p.master_mark, new_mark(marks.master));
  rt_let(p.dates_mark, new_mark(marks.dates));
}

}  // namespace krz
