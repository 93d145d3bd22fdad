// Second pass of a full purge: the new links from POINTER into PMAS and
// DATES, BILLING rebuilt, the header's next record numbers, and the new
// transaction files put in place of the old ones.
#include "datafiles/catalogue.hpp"
#include "linkage/trap.hpp"
#include "purge/constants.hpp"
#include "purge/purge_run.hpp"
#include "purge/statements.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_permissions.hpp"
#include "runtime/file_status.hpp"
#include "runtime/rename_file.hpp"

namespace krz {
namespace {

using namespace statements;
using namespace constants;

using catalogue::kAccounts, catalogue::kBilling, catalogue::kDates, catalogue::kPatients,
    catalogue::kPointer, catalogue::kTransactions, catalogue::kTransactions2,
    catalogue::kNewTransactions, catalogue::kNewTransactions2;

}  // namespace

void PurgeRun::second_pass() {
  line(255);
  rt.channels.open_new(path(common.data_dir(), kBilling.name), kBilling.record_length,
                       kBilling.channel, billing_model());
  line(256);
  rt.channels.open(path(common.trans_dir(), kPointer.name), kPointer.record_length,
                   kPointer.channel);
  show(kPass2Heading);

  // The loop reading POINTER has no other exit than its end of data.
  with_end_of_data_trap(
      kPointer.channel,
      [&] {
        for (;;) patch_pointer_entry();
      },
      [&](const EndOfData&) {});
  end_of_pass();
}

// A new BILLING keeps the permissions of the one it replaces; where there
// was none (or a link stood, whose target is no model), it takes those of
// PMAS, whose patients it lists.
std::string PurgeRun::billing_model() {
  const std::string billing = std::string(path(common.data_dir(), kBilling.name).view());
  if (file_exists(billing) && !is_symbolic_link(billing)) return billing;
  return std::string(path(common.data_dir(), kPatients.name).view());
}

void PurgeRun::check_billing_group() {
  const std::string model = billing_model();
  check_group_can_be_given(std::string(path(common.data_dir(), kBilling.name).view()),
                           permissions_of(model), file_display_name(model));
}

// An entry with an empty head is a patient the first pass noted for the
// clearing (a kept chain's head is always a new link): its links are
// emptied, its account value zeroed, and it is neither shown nor billed.
void PurgeRun::patch_pointer_entry() {
  line(262);
  rt.channels.read(kPointer.channel, catalogue::kPointerLayout,
                   {pmas_record, head_pointer, tail_pointer, master_mark, dates_mark});
  const bool clearing = same(head_pointer, no_link());
  if (!clearing) show_patient_number();
  line(265);
  rt.channels.read_record(kPatients.channel, decimal_to_long(pmas_record),
                          catalogue::kPatientLayout, {patient_text});
  line(266);
  rt.channels.read_record(kDates.channel, decimal_to_long(decimal_subtract(pmas_record, one())),
                          catalogue::kDatesLayout,
                          {dates_text, dates_int_1, dates_int_2, dates_int_3});
  if (clearing) {
    line(190);
    write_clearing();
    patch_patient_record();
    return;
  }
  patch_master_records();
  line(268);
  rt.channels.write(kBilling.channel, catalogue::kBillingLayout, {pmas_record});
}

void PurgeRun::end_of_pass() {
  auto& h = pmas_header_integers;
  auto& d = pmas_header_decimals;
  rt.channels.write_record(kPatients.channel, 1, catalogue::kHeaderLayout,
                           {h[0], h[1], d[0], new_trans_next, new_trans2_next, d[3], d[4], d[5],
                            d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13]});
  line(273);
  // The new links are on disk before any old transaction is deleted.
  for (int channel : {kPatients.channel, kDates.channel, kAccounts.channel, kBilling.channel}) {
    rt.channels.sync(channel);
  }
  // BILLING may be new: its name too.
  sync_parent_directory(std::string(path(common.data_dir(), kBilling.name).view()));
  rt.channels.close(kPatients.channel);
  rt.channels.close(kDates.channel);
  rt.channels.close(kAccounts.channel);
  rt.channels.close(kBilling.channel);
  replace_transaction_files();
}

// Deletes the old transaction files and POINTER and gives the new files the
// old names. A resumed purge may find some of this done: each step is taken
// only when it is still to do.
void PurgeRun::replace_transaction_files() {
  line(274);
  for (int channel : {kTransactions.channel, kTransactions2.channel}) {
    if (rt.channels.is_open(channel)) rt.channels.close_delete(channel);
  }
  // The old files are gone from the disk before POINTER is: a rerun that
  // finds no POINTER takes the second pass as done.
  sync_parent_directory(trans_path(kTransactions.name));
  if (rt.channels.is_open(kPointer.channel)) rt.channels.close_delete(kPointer.channel);
  const PurgeFiles files = observe_purge_files(std::string(common.trans_dir().view()));
  line(275);
  if (files.work_name[0]) put_in_place(kNewTransactions.name, kTransactions.name);
  line(276);
  if (files.work_name[1]) put_in_place(kNewTransactions2.name, kTransactions2.name);
  sync_parent_directory(trans_path(kTransactions.name));
  count_new_files();
}

// Gives a new transaction file the name of the old one. The old files are
// already deleted here, so a rename that did not happen is reported as an
// error rather than passed over: the purge must not be recorded as done.
void PurgeRun::put_in_place(std::string_view work_name, std::string_view final_name) {
  const StringVar& dir = common.trans_dir();
  std::int16_t renamed = rename_file(path(dir, final_name), path(dir, work_name));
  scratch_number = decimal_from_integer(renamed);
  if (renamed == 0) {
    rt_raise(codes::kFileIo, "cannot rename " + std::string(work_name) + " to " +
                                 std::string(final_name) + " (" +
                                 std::string(common.trans_dir().view()) + ")");
  }
}

}  // namespace krz
