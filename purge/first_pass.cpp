// First pass: every patient of PMAS in record order; unmarked patients are
// cleared in both modes, and in a full purge every retained chain is copied
// into TRANS and TRANS2 and the patient's new links go to POINTER.
#include <cassert>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_walk.hpp"
#include "datafiles/chain_warming.hpp"
#include "datafiles/mark_rules.hpp"
#include "purge/channel_records.hpp"
#include "purge/constants.hpp"
#include "purge/purge_run.hpp"
#include "purge/statements.hpp"
#include "purgefiles/error_codes.hpp"

namespace krz {
namespace {

using namespace statements;

using namespace constants;
using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients, catalogue::kPointer,
    catalogue::kTransactions, catalogue::kTransactions2, catalogue::kNewTransactions,
    catalogue::kNewTransactions2;

}  // namespace

void PurgeRun::first_pass() {
  if (is_full_purge()) open_old_transaction_files();
  show(kPass1Heading);
  open_patient_files();
  if (is_full_purge()) verify_station_first();
  // Every record the clearing will read or write is judged before the first
  // change (and before its archive): a quick purge clears as it goes, and a
  // full purge after its journal, from which it only goes forward.
  verify_patient_files_first();
  if (is_full_purge()) {
    check_numbers_suffice();
    open_new_transaction_files();
  }

  archive_clearing();
  visit_every_patient();

  if (!is_full_purge()) {
    // The clearing is on the disk before the menu tells the operator the
    // purge is done; PMAS last.
    write_cleared_patients();
    rt.channels.sync(kPatients.channel);
    rt.channels.close(kPatients.channel);
    rt.channels.close(kDates.channel);
    rt.channels.close(kAccounts.channel);
  } else {
    copy_in_file_order();
    line(253);
    // The pass's result made durable before the journal says it is complete:
    // the new files, and POINTER with the patients to clear. Nothing of the
    // station has changed yet.
    for (int channel : {kNewTransactions.channel, kNewTransactions2.channel, kPointer.channel}) {
      rt.channels.sync(channel);
    }
    rt.channels.close(kNewTransactions.channel);
    rt.channels.close(kNewTransactions2.channel);
    rt.channels.close(kPointer.channel);
  }
}

// The numbers a full purge gives cannot run out when neither new file can
// receive more records than the chains reach in its old one. Otherwise they
// are worked out once before anything is written, so that "TF" stops the
// run with nothing changed.
void PurgeRun::check_numbers_suffice() {
  if (reachable_transactions[0] <= highest_link_number &&
      reachable_transactions[1] <= highest_link_number) {
    return;
  }
  looking_only = true;
  new_trans_next = one();
  new_trans2_next = one();
  visit_every_patient();
  looking_only = false;
}

void PurgeRun::open_old_transaction_files() {
  const StringVar& dir = common.trans_dir();
  line(161);
  rt.channels.open(path(dir, kTransactions.name), kTransactions.record_length,
                   kTransactions.channel);
  line(162);
  rt.channels.open(path(dir, kTransactions2.name), kTransactions2.record_length,
                   kTransactions2.channel);
}

// Created only once the station is verified: until then nothing changes.
// Each takes the permissions of the file it stands in for (POINTER those of
// TRANSREC), and BILLING's group is known to be given before anything
// changes: the second pass must not stop for it after the first one cleared.
void PurgeRun::open_new_transaction_files() {
  assert(may_write_work_files());
  const StringVar& dir = common.trans_dir();
  check_billing_group();
  work_files_created = true;
  line(163);
  rt.channels.open_new(path(dir, kNewTransactions.name), kNewTransactions.record_length,
                       kNewTransactions.channel, trans_path(kTransactions.name));
  line(164);
  rt.channels.open_new(path(dir, kNewTransactions2.name), kNewTransactions2.record_length,
                       kNewTransactions2.channel, trans_path(kTransactions2.name));
  line(165);
  rt.channels.open_new(path(dir, kPointer.name), kPointer.record_length, kPointer.channel,
                       trans_path(kTransactions.name));
  new_trans_next = one();
  new_trans2_next = one();
  totals.transrec_records_before = rt.channels.record_count(kTransactions.channel);
  totals.transrc2_records_before = rt.channels.record_count(kTransactions2.channel);
}

void PurgeRun::open_patient_files() {
  line(173);
  rt.channels.open(path(common.data_dir(), kPatients.name), kPatients.record_length,
                   kPatients.channel);
  line(175);
  auto& h = pmas_header_integers;
  auto& d = pmas_header_decimals;
  rt.channels.read_record(kPatients.channel, 1, catalogue::kHeaderLayout,
                          {h[0], h[1], d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9],
                           d[10], d[11], d[12], d[13]});
  line(176);
  rt.channels.open(path(common.data_dir(), kDates.name), kDates.record_length, kDates.channel);
  line(177);
  rt.channels.open(path(common.trans_dir(), kAccounts.name), kAccounts.record_length,
                   kAccounts.channel);
  cleared_patients.assign(static_cast<std::size_t>(rt.channels.record_count(kPatients.channel)),
                          false);
  // A full purge changes these files only in its second pass, which a rerun
  // repeats from POINTER: its writes need no order.
  if (is_full_purge()) return;
  // A quick purge clears as it goes. A cleared patient's PMAS record, whose
  // empty head link marks the patient as done, reaches the disk only after
  // its ACCOUNTS and DATES records: a run killed or cut off by a power loss
  // in between clears the patient again when it is rerun. Each write-out of
  // PMAS first flushes ACCOUNTS and DATES to disk (a group commit: a few
  // flushes per pass, not one per patient); DATES follows ACCOUNTS as an
  // unbuffered run writes them.
  rt.channels.write_after_durably(kPatients.channel, {kAccounts.channel, kDates.channel});
  rt.channels.write_after(kDates.channel, kAccounts.channel);
}

// Every patient record that PMAS's header counts, in record order; after
// it pmas_record holds header value 3 (or 2 when there is no patient).
void PurgeRun::visit_every_patient() {
  const Decimal next_free_patient = pmas_header_decimals[catalogue::kNextPatientValue - 3];
  // The loop's limit is worked out once, before the first patient, as the
  // program's counted loop does.
  const Decimal last_patient = decimal_subtract(next_free_patient, one());
  for (pmas_record = decimal_from_integer(2);
       decimal_less_equal(pmas_record, last_patient) != kFalse;
       pmas_record = decimal_add(pmas_record, one())) {
    if (is_full_purge()) warm_chains_ahead(record_number(pmas_record));
    visit_patient();
  }
}

// The numbering walks the chains through the table patient by patient;
// their entries are fetched together, a group of patients at a time.
void PurgeRun::warm_chains_ahead(std::int64_t record) {
  if ((record - 2) % kWarmedPatients != 0) return;
  ChannelRecords patients(rt.channels, kPatients.channel);
  warm_patient_chains(patients, record, patients.record_count(), chain_table);
}

void PurgeRun::visit_patient() {
  if (!looking_only) {
    totals.count_visited();
    show_patient_number();
  }
  line(183);
  rt.channels.read_record(kPatients.channel, record_number(pmas_record), catalogue::kPatientLayout,
                          {patient_text});
  line(184);
  rt_let_part(head_pointer,
              mid_view(patient_text.view(), catalogue::kHeadLinkPosition, catalogue::kLinkLength));
  line(185);
  rt_let_part(tail_pointer,
              mid_view(patient_text.view(), catalogue::kTailLinkPosition, catalogue::kLinkLength));
  line(186);
  rt_let_part(master_mark, mid_view(patient_text.view(), catalogue::kMasterMarkPosition,
                                    catalogue::kLinkLength));
  line(187);
  rt_let_part(mark_mode, mid_view(patient_text.view(), catalogue::kMarkModePosition, 1));

  // Deleted and chainless patients: DATES and ACCOUNTS are not touched.
  if (same(head_pointer, no_link()) || same(patient_text, deleted_patient())) return;

  line(189);
  rt.channels.read_record(kDates.channel, record_number(decimal_subtract(pmas_record, one())),
                          catalogue::kDatesLayout,
                          {dates_text, dates_int_1, dates_int_2, dates_int_3});
  line(190);
  rt_let_part(dates_mark,
              mid_view(dates_text.view(), catalogue::kDatesMarkPosition, catalogue::kLinkLength));

  if (is_cleared()) {
    if (looking_only) {
      if (noting_clearing) note_clearing();
      return;
    }
    clear_patient();
    totals.count_cleared();
    return;
  }
  if (!looking_only) totals.count_kept();
  if (!is_full_purge() || noting_clearing) return;
  retain_chain();
}

// No mark in force holds a link.
bool PurgeRun::is_cleared() const {
  return mark_rules::clears_patient(mark_mode.view(), master_mark.view(), dates_mark.view());
}

// Mark mode "1": only the PMAS mark is in force.
bool PurgeRun::master_mark_only() const {
  return mark_rules::mode_of(mark_mode.view()) == mark_rules::Mode::kMasterOnly;
}

// The patient's transactions stay in the old files without a link to them.
// A quick purge clears the patient at once. A full purge only notes it, in
// POINTER among the kept chains with its four links empty, and clears it in
// the second pass: until its journal stands, nothing of the station changes.
void PurgeRun::clear_patient() {
  rt_let(head_pointer, no_link());
  rt_let(tail_pointer, no_link());
  rt_let(master_mark, no_link());
  rt_let(dates_mark, no_link());
  const auto record = static_cast<std::size_t>(record_number(pmas_record));
  if (record >= cleared_patients.size()) cleared_patients.resize(record + 1, false);
  cleared_patients[record] = true;
  if (is_full_purge()) {
    // Under line 190, as the clearing's writes.
    assert(may_write_work_files());
    rt.channels.write(kPointer.channel, catalogue::kPointerLayout,
                      {pmas_record, head_pointer, tail_pointer, master_mark, dates_mark});
    return;
  }
  write_clearing();
}

// The clearing's writes: ACCOUNTS and DATES now, PMAS in a quick purge once
// they are durable (write_cleared_patients), in the second pass at once.
void PurgeRun::write_clearing() {
  assert(may_change_station());
  rt.channels.write_record(kAccounts.channel, record_number(decimal_subtract(pmas_record, one())),
                           catalogue::kAccountsLayout, {std::int16_t{0}});
  patch_dates_record();
}

void PurgeRun::retain_chain() {
  // The DATES mark is not in force and follows the PMAS mark.
  if (master_mark_only()) rt_let(dates_mark, master_mark);
  const bool whole = keeps_whole_chain();
  if (whole && !looking_only) totals.count_kept_whole();
  // A chain kept whole starts at its head, which head_pointer holds.
  if (!whole) choose_start_link();
  // An unknown mark mode with no mark set is kept whole: every start is a link.
  assert(!same(head_pointer, no_link()));
  rt_let(start_link, head_pointer);
  rt_let(moved_mark, no_link());
  copy_chain();
  if (whole) {
    rt_let(master_mark, head_pointer);
    rt_let(dates_mark, head_pointer);
  } else {
    set_new_marks();
  }
  if (looking_only) return;
  line(245);
  assert(may_write_work_files());
  rt.channels.write(kPointer.channel, catalogue::kPointerLayout,
                    {pmas_record, head_pointer, tail_pointer, master_mark, dates_mark});
}

// Where the marks' rules would start the copy off the patient's own chain
// (they would copy another patient's records, or records no chain reaches,
// and drop this patient's) or give it no start, the patient's whole chain
// is kept instead. The verification judged every patient before the first
// change; the first pass only asks its judgement.
bool PurgeRun::keeps_whole_chain() const {
  const auto record = static_cast<std::size_t>(record_number(pmas_record));
  return record < whole_chains.size() && whole_chains[record];
}

// The chain is retained from the mark that comes first in it, or from its
// head; the start link is left in head_pointer.
void PurgeRun::choose_start_link() {
  if (same(head_pointer, dates_mark) || same(head_pointer, master_mark)) return;
  if (same(master_mark, dates_mark)) {
    rt_let(head_pointer, master_mark);
  } else if (!same(dates_mark, no_link()) && same(master_mark, no_link())) {
    rt_let(head_pointer, dates_mark);
  } else if (!same(master_mark, no_link()) && same(dates_mark, no_link())) {
    rt_let(head_pointer, master_mark);
  } else {
    walk_to_first_mark();
  }
}

// Walks the chain from the PMAS mark: when the DATES mark lies after it, the
// PMAS mark is the start; when the walk reaches the end without meeting the
// DATES mark, the DATES mark is.
void PurgeRun::walk_to_first_mark() {
  // Nothing runs under line 217: it is stored only for what a later error
  // reports. The walk's reads from TRANSRC2 store no number of their own, so
  // one that fails before any read from TRANSREC (224) reports 217 when the
  // marks' first characters are equal, and 190 when they are not.
  if (left_view(master_mark.view(), 1) == left_view(dates_mark.view(), 1)) line(217);
  rt_let(walk_link, master_mark);
  if (same(walk_link, end_of_chain())) {
    rt_let(head_pointer, dates_mark);
    return;
  }
  // The station is verified: the walk stays inside the files and ends (a
  // patient whose walk would not is kept whole and never walked). A master
  // mark off the patient's chain may lead into a chain the copy has already
  // renumbered, whose old links the table no longer holds; the patient is
  // walked only when that walk reaches "END" without meeting the DATES
  // mark, so the DATES mark is the start.
  bool meets_dates_mark = false;
  const WalkEnd end = walk_chain(chain_table, chain_table.index_of(place_of_link(walk_link.view())),
                                 [&](ChainTable::Index record, ChainTable::Index) {
                                   if (chain_table.file_of(record) == 0) line(224);
                                   rt_let_part(walk_link, chain_table.link_text(record));
                                   meets_dates_mark = same(walk_link, dates_mark);
                                   return !meets_dates_mark;
                                 });
  assert(end != WalkEnd::kBroken && end != WalkEnd::kNoEnd);
  (void)end;
  rt_let(head_pointer, meets_dates_mark ? master_mark : dates_mark);
}

void PurgeRun::set_new_marks() {
  if (same(master_mark, dates_mark) || master_mark_only()) {
    rt_let(master_mark, head_pointer);
    rt_let(dates_mark, head_pointer);
  } else if (same(start_link, master_mark)) {
    rt_let(master_mark, head_pointer);
    rt_let(dates_mark, moved_mark);
  } else {
    rt_let(dates_mark, head_pointer);
    rt_let(master_mark, moved_mark);
  }
}

}  // namespace krz
