// Second pass of a full purge: the new links from POINTER into PMAS and
// DATES, the noted patients cleared, BILLING rebuilt, the header's next record numbers, and the new
// transaction files put in place of the old ones.
#include "purge/second_pass.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "datafiles/catalogue.hpp"
#include "linkage/trap.hpp"
#include "purge/constants.hpp"
#include "purge/statements.hpp"
#include "purge/transaction_file_steps.hpp"
#include "purgefiles/error_codes.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_permissions.hpp"
#include "runtime/file_status.hpp"
#include "runtime/rename_file.hpp"
#include "runtime/system_calls.hpp"

namespace krz {
namespace {

using namespace statements;
using namespace constants;

using catalogue::kAccounts, catalogue::kBilling, catalogue::kDates, catalogue::kPatients,
    catalogue::kPointer, catalogue::kTransactions;

// A count for the log only: a size that cannot be had is not counted.
PurgeTotals::Count bytes_of(const std::string& path) {
  struct stat status;
  if (system_calls().stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_size);
}

// The new files bear the old names: as many records as numbers were given.
void count_new_files(RunContext& run, const NextNumbers& numbers) {
  PurgeTotals& totals = run.totals;
  for (int file = 0; file < 2; ++file) {
    const TotalsOfFile& of_file = kTotalsOfFiles[file];
    totals.*of_file.records_after = decimal_to_long(numbers.of(file)) - 1;
    totals.*of_file.bytes_after =
        bytes_of(run.paths.trans_file(catalogue::transaction_file(file).old_file.name));
  }
  totals.billing_bytes_after = bytes_of(run.paths.data_file(kBilling.name));
}

// Gives a new transaction file the name of the old one. The old files are
// already deleted here, so a rename that did not happen is reported as an
// error rather than passed over: the purge must not be recorded as done.
void put_in_place(const StationPaths& paths, std::string_view work_name,
                  std::string_view final_name) {
  const std::int16_t renamed =
      rename_file(make_temp(paths.trans_file(final_name)), make_temp(paths.trans_file(work_name)));
  const int reason = errno;
  // The old files are gone: the operator must learn why the new one kept
  // its work name (a full disk, a name taken), not only that it did.
  if (renamed == 0) {
    rt_raise(codes::kFileIo, "cannot rename " + std::string(work_name) + " to " +
                                 std::string(final_name) + " (" + paths.trans +
                                 "): " + failure_reason(reason));
  }
}

}  // namespace

void SecondPass::run() {
  Channels& channels = run_.rt.channels;
  line(255);
  channels.open_new(make_temp(run_.paths.data_file(kBilling.name)), kBilling.record_length,
                    kBilling.channel, billing_model(run_.paths));
  line(256);
  channels.open(make_temp(run_.paths.trans_file(kPointer.name)), kPointer.record_length,
                kPointer.channel);
  run_.screen.show(kPass2Heading);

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
std::string billing_model(const StationPaths& paths) {
  const std::string billing = paths.data_file(kBilling.name);
  if (file_exists(billing) && !is_symbolic_link(billing)) return billing;
  return paths.data_file(kPatients.name);
}

void check_billing_group(const StationPaths& paths) {
  const std::string model = billing_model(paths);
  check_group_can_be_given(paths.data_file(kBilling.name), permissions_of(model),
                           file_display_name(model));
}

// An entry with an empty head is a patient the first pass noted for the
// clearing (a kept chain's head is always a new link): its links are
// emptied, its account value zeroed, and it is neither shown nor billed.
void SecondPass::patch_pointer_entry() {
  Channels& channels = run_.rt.channels;
  Decimal& pmas_record = run_.pmas_record;
  PatientVariables& p = patient_;
  line(262);
  channels.read(kPointer.channel, catalogue::kPointerLayout,
                {pmas_record, p.head_pointer, p.tail_pointer, p.master_mark, p.dates_mark});
  const bool clearing = same(p.head_pointer, no_link());
  if (!clearing) run_.screen.show_patient_number(pmas_record);
  line(265);
  channels.read_record(kPatients.channel, decimal_to_long(pmas_record), catalogue::kPatientLayout,
                       {p.patient_text});
  line(266);
  channels.read_record(kDates.channel, decimal_to_long(decimal_subtract(pmas_record, one())),
                       catalogue::kDatesLayout,
                       {p.dates_text, p.dates_int_1, p.dates_int_2, p.dates_int_3});
  if (clearing) {
    line(190);
    master_records_.write_clearing(p);
    master_records_.patch_patient_record(p);
    return;
  }
  master_records_.patch_master_records(p);
  line(268);
  channels.write(kBilling.channel, catalogue::kBillingLayout, {pmas_record});
}

void SecondPass::end_of_pass() {
  Channels& channels = run_.rt.channels;
  auto& h = header_.integers;
  auto& d = header_.decimals;
  channels.write_record(kPatients.channel, 1, catalogue::kHeaderLayout,
                        {h[0], h[1], d[0], numbers_.trans, numbers_.trans2, d[3], d[4], d[5], d[6],
                         d[7], d[8], d[9], d[10], d[11], d[12], d[13]});
  line(273);
  // The new links are on disk before any old transaction is deleted.
  for (int channel : {kPatients.channel, kDates.channel, kAccounts.channel, kBilling.channel}) {
    channels.sync(channel);
  }
  // BILLING may be new: its name too.
  sync_parent_directory(run_.paths.data_file(kBilling.name));
  channels.close(kPatients.channel);
  channels.close(kDates.channel);
  channels.close(kAccounts.channel);
  channels.close(kBilling.channel);
  replace_transaction_files(run_, numbers_);
}

// A resumed purge may find some of this done: each step is taken only when
// it is still to do.
void replace_transaction_files(RunContext& run, const NextNumbers& numbers) {
  Channels& channels = run.rt.channels;
  const StationPaths& paths = run.paths;
  line(274);
  for (const catalogue::TransactionFile& old_and_new : catalogue::kTransactionFiles) {
    const int channel = old_and_new.old_file.channel;
    if (channels.is_open(channel)) channels.close_delete(channel);
  }
  // The old files are gone from the disk before POINTER is: a rerun that
  // finds no POINTER takes the second pass as done.
  sync_parent_directory(paths.trans_file(kTransactions.name));
  if (channels.is_open(kPointer.channel)) channels.close_delete(kPointer.channel);
  const PurgeFiles files = observe_purge_files(paths.trans);
  for (int file = 0; file < 2; ++file) {
    const catalogue::TransactionFile& old_and_new = catalogue::transaction_file(file);
    line(kTransactionFileLines[file].put_in_place);
    if (files.work_name[file]) {
      put_in_place(paths, old_and_new.new_file.name, old_and_new.old_file.name);
    }
  }
  sync_parent_directory(paths.trans_file(kTransactions.name));
  count_new_files(run, numbers);
}

}  // namespace krz
