// Second pass of a full purge: the new links from POINTER into PMAS and
// DATES, the noted patients cleared, BILLING rebuilt, the header's next record numbers, and the new
// transaction files put in place of the old ones.
#include "purge/second_pass.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "datafiles/catalogue.hpp"
#include "linkage/trap.hpp"
#include "purge/constants.hpp"
#include "purge/statements.hpp"
#include "purge/transaction_file_steps.hpp"
#include "purgefiles/error_codes.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/exact_slot.hpp"
#include "runtime/file_permissions.hpp"
#include "runtime/file_status.hpp"
#include "runtime/rename_file.hpp"
#include "runtime/system_calls.hpp"
#include "values/decimal_whole.hpp"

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
    totals.*of_file.records_after = decimal_to_long(numbers.of[file]) - 1;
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

// An entry whose head is no link is a patient the first pass noted for the
// clearing (a kept chain's head is always a new link): its links are
// emptied, its account value zeroed, and it is neither shown nor billed.
void SecondPass::patch_pointer_entry() {
  line(262);
  PointerEntry entry;
  const bool taken_plain = !StatementsOnly::on() && take_plain_entry(entry);
  if (!taken_plain) entry = read_entry();
  const bool clearing = entry.head == catalogue::kNoLink;
  if (!clearing) {
    if (entry.record_is_whole) {
      run_.screen.show_patient_number(entry.records.patient);
    } else {
      run_.screen.show_patient_number(run_.pmas_record);
    }
  }
  if (StatementsOnly::on() || !patch_fixed_shape_records(entry, clearing)) {
    if (taken_plain) keep_in_variables(entry);
    patch_by_statements(clearing);
  }
  if (clearing) return;
  line(268);
  if (StatementsOnly::on() || !bill_in_place()) {
    run_.rt.channels.write(kBilling.channel, catalogue::kBillingLayout, {run_.pmas_record});
  }
}

// A POINTER line as the first pass writes it, taken as the read takes it
// but into no variable: the links stay views of the line until the next
// operation on POINTER. false, and nothing taken, for any other line.
bool SecondPass::take_plain_entry(PointerEntry& entry) {
  if (!run_.rt.channels.take_plain_line(kPointer.channel, catalogue::kPointerLayout,
                                        pointer_fields_)) {
    return false;
  }
  const auto& f = pointer_fields_;
  run_.pmas_record = f[0].number;
  entry = {patient_record_numbers(f[0].number, f[0].whole), f[1].text, f[2].text, f[3].text,
           f[4].text};
  // A plain line's number is the one Decimal of its whole number, which the
  // record numbers are when they were had from it.
  entry.record_is_whole = entry.records.patient == f[0].whole;
  return true;
}

PointerEntry SecondPass::read_entry() {
  PatientVariables& p = patient_;
  run_.rt.channels.read(
      kPointer.channel, catalogue::kPointerLayout,
      {run_.pmas_record, p.head_pointer, p.tail_pointer, p.master_mark, p.dates_mark});
  return {patient_record_numbers(run_.pmas_record), p.head_pointer.view(), p.tail_pointer.view(),
          p.master_mark.view(), p.dates_mark.view()};
}

// The links of a plain line in the variables the statements patch from.
void SecondPass::keep_in_variables(const PointerEntry& entry) {
  PatientVariables& p = patient_;
  rt_let_part(p.head_pointer, entry.head);
  rt_let_part(p.tail_pointer, entry.tail);
  rt_let_part(p.master_mark, entry.master_mark);
  rt_let_part(p.dates_mark, entry.dates_mark);
}

// A kept patient's BILLING record is its PMAS record alone, encoded straight
// into the slot that the write would fill: the Decimal's tag, its eight
// bytes as they stand, zeros after.
bool SecondPass::bill_in_place() {
  namespace layout = slot_layout;
  constexpr std::size_t kSize = layout::kTagSize + layout::kDecimalSize;
  static_assert(std::string_view(catalogue::kBillingLayout) == "b");
  const std::span<std::uint8_t> slot = run_.rt.channels.append_record(kBilling.channel, kSize);
  if (slot.empty()) return false;
  slot[0] = layout::kDecimalTag;
  std::memcpy(slot.data() + layout::kTagSize, run_.pmas_record.bytes.data(), layout::kDecimalSize);
  // BILLING's own record length, known here, zeroes its one byte by a store.
  constexpr auto kBillingLength = static_cast<std::size_t>(kBilling.record_length);
  static_assert(kBillingLength > kSize);
  if (slot.size() == kBillingLength) {
    std::memset(slot.data() + kSize, 0, kBillingLength - kSize);
  } else {
    std::memset(slot.data() + kSize, 0, slot.size() - kSize);
  }
  return true;
}

void SecondPass::patch_by_statements(bool clearing) {
  Channels& channels = run_.rt.channels;
  const Decimal& pmas_record = run_.pmas_record;
  PatientVariables& p = patient_;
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
}

namespace {

using catalogue::kLinkLength;
using namespace text_pieces;

// A record of PMAS or DATES that holds exactly the values of its layout:
// its text, and its integers as they stand.
struct ExactRecord {
  std::string_view text;
  std::size_t text_offset = 0;  // in the slot
  std::int16_t integers[3] = {};
};

template <const char* const& Layout>
std::optional<ExactRecord> exact_record(std::span<const std::uint8_t> slot) {
  constexpr std::size_t kValues = std::string_view(Layout).size();
  ValuePlace places[kValues];
  if (!slot_holds_layout<Layout>(slot, places)) return std::nullopt;
  ExactRecord record;
  record.text = {reinterpret_cast<const char*>(slot.data() + places[0].offset), places[0].size};
  record.text_offset = places[0].offset;
  for (std::size_t i = 1; i < kValues; ++i) {
    const std::uint8_t* at = slot.data() + places[i].offset;
    record.integers[i - 1] = static_cast<std::int16_t>(at[0] | (at[1] << 8));
  }
  return record;
}

// A patched text joined in place, of the pieces MasterRecords joins: the
// characters around the links as the old text has them (left_view and
// mid_view, so a shorter text gives shorter pieces), each link as POINTER
// gives it. No piece is longer than the statements' own, nor a link longer
// than a link, so the join fits the longest text a rewrite keeps. It is
// written as a text that ends at its first zero byte, so it is written only
// when it holds none: the text a variable would hold.
class TextJoin {
 public:
  void append(std::string_view piece) {
    if (piece.empty()) return;  // an empty variable's view has no bytes at all
    std::memcpy(bytes_ + size_, piece.data(), piece.size());
    size_ += piece.size();
  }
  bool holds_no_zero_byte() const { return std::memchr(bytes_, '\0', size_) == nullptr; }
  const char* c_str() {
    bytes_[size_] = '\0';
    return bytes_;
  }

 private:
  char bytes_[catalogue::kPatientTextLength + 1];
  std::size_t size_ = 0;
};

// Whether the rewrite keeps a text's length once every link is of a link's
// length: the text reaches past the last of them but not past what a
// rewrite keeps. The new text is then the old one with the links put in
// their places.
bool keeps_length(std::string_view text, int last_link_end, int kept_length) {
  return text.size() >= static_cast<std::size_t>(last_link_end) &&
         text.size() <= static_cast<std::size_t>(kept_length);
}

// Every link of a link's length, as the first pass writes them (a cleared
// patient's the empty link).
bool links_of_their_length(const PointerEntry& entry) {
  constexpr auto kLength = static_cast<std::size_t>(kLinkLength);
  return ((entry.head.size() ^ kLength) | (entry.tail.size() ^ kLength) |
          (entry.master_mark.size() ^ kLength) | (entry.dates_mark.size() ^ kLength)) == 0;
}

void put_link(std::span<std::uint8_t> slot, std::size_t text_offset, int position,
              std::string_view link) {
  std::memcpy(slot.data() + text_offset + static_cast<std::size_t>(position - 1), link.data(),
              static_cast<std::size_t>(kLinkLength));
}

bool links_fit(const PointerEntry& entry) {
  for (const std::string_view link :
       {entry.head, entry.tail, entry.master_mark, entry.dates_mark}) {
    if (link.size() > static_cast<std::size_t>(kLinkLength)) return false;
  }
  return true;
}

}  // namespace

PatientRecordNumbers patient_record_numbers(const Decimal& pmas_record, std::int64_t whole) {
  if (whole >= 2 && whole <= INT32_MAX) {
    return {static_cast<std::int32_t>(whole), static_cast<std::int32_t>(whole - 1)};
  }
  return {decimal_to_long(pmas_record), decimal_to_long(decimal_subtract(pmas_record, one()))};
}

PatientRecordNumbers patient_record_numbers(const Decimal& pmas_record) {
  return patient_record_numbers(pmas_record, whole::value_of(pmas_record).value_or(0));
}

// The statements' patch, made from the records' slots in the channels'
// caches: the same records read and written in the same order, the same
// lines stored, but no copy of the old texts into variables and no joins
// built as temporaries. A patient whose rewrite keeps both texts' lengths
// (a cleared patient's links are the empty link, of a link's length too)
// has its links put into the cached slots in place: the slots the writes
// would encode. Anything else (a record of another shape, a record number
// that is no record, a link longer than a link, a zero byte in a text) is
// left to the statements, which read it again from the same cache and
// report what is wrong with it; false then, and nothing written.
bool SecondPass::patch_fixed_shape_records(const PointerEntry& entry, bool clearing) {
  using catalogue::kDatesLayout, catalogue::kPatientLayout;
  const bool links_whole = links_of_their_length(entry);
  if (!links_whole && !links_fit(entry)) return false;
  Channels& channels = run_.rt.channels;
  const PatientRecordNumbers& numbers = entry.records;
  line(265);
  const auto patient =
      exact_record<kPatientLayout>(channels.peek_record(kPatients.channel, numbers.patient));
  if (!patient) return false;
  line(266);
  const auto dates =
      exact_record<kDatesLayout>(channels.peek_record(kDates.channel, numbers.dates));
  if (!dates) return false;
  if (links_whole &&
      keeps_length(patient->text, kPatientAfterMark - 1, catalogue::kPatientTextLength) &&
      keeps_length(dates->text, kDatesAfterMark - 1, catalogue::kDatesTextLength)) {
    if (clearing) {
      line(190);
      zero_account_value(numbers.dates);
    }
    put_link(channels.change_record(kDates.channel, numbers.dates), dates->text_offset,
             catalogue::kDatesMarkPosition, entry.dates_mark);
    const auto slot = channels.change_record(kPatients.channel, numbers.patient);
    put_link(slot, patient->text_offset, catalogue::kHeadLinkPosition, entry.head);
    put_link(slot, patient->text_offset, catalogue::kTailLinkPosition, entry.tail);
    put_link(slot, patient->text_offset, catalogue::kMasterMarkPosition, entry.master_mark);
    return true;
  }
  TextJoin patient_text;
  patient_text.append(left_view(patient->text, kPatientBeforeHead));
  patient_text.append(entry.head);
  patient_text.append(entry.tail);
  patient_text.append(mid_view(patient->text, kPatientAfterTail, kPatientAfterTailLength));
  patient_text.append(entry.master_mark);
  patient_text.append(mid_view(patient->text, kPatientAfterMark, kPatientAfterMarkLength));
  TextJoin dates_text;
  dates_text.append(left_view(dates->text, kDatesBeforeMark));
  dates_text.append(entry.dates_mark);
  dates_text.append(mid_view(dates->text, kDatesAfterMark, kDatesAfterMarkLength));
  if (!patient_text.holds_no_zero_byte() || !dates_text.holds_no_zero_byte()) return false;
  if (clearing) {
    line(190);
    zero_account_value(numbers.dates);
  }
  const auto& i = dates->integers;
  channels.write_record(kDates.channel, numbers.dates, kDatesLayout,
                        {dates_text.c_str(), i[0], i[1], i[2]});
  channels.write_record(kPatients.channel, numbers.patient, kPatientLayout, {patient_text.c_str()});
  return true;
}

namespace {

// An ACCOUNTS record as the stations hold it besides the value alone: the
// account value, then a text.
constexpr const char* kAccountValueAndText = "is";

// Whether the write of a zero account value leaves the slot as it is but
// for the value's two bytes: the record holds exactly its value, or its
// value and a text, which the write keeps where they stand.
bool zeroed_in_place(std::span<const std::uint8_t> slot) {
  static_assert(std::string_view(catalogue::kAccountsLayout) == "i");
  ValuePlace places[2];
  return slot_holds_layout<catalogue::kAccountsLayout>(slot, places) ||
         slot_holds_layout<kAccountValueAndText>(slot, places);
}

}  // namespace

// The clearing's write of a zero account value: into the slot in place
// when the write would leave the rest of it as it stands, else by the
// write, which extends the file or re-encodes what follows as the
// statements' write does.
void SecondPass::zero_account_value(std::int32_t record) {
  Channels& channels = run_.rt.channels;
  if (zeroed_in_place(channels.peek_record(kAccounts.channel, record))) {
    const auto slot = channels.change_record(kAccounts.channel, record);
    std::memset(slot.data() + slot_layout::kTagSize, 0, slot_layout::kIntegerSize);
    return;
  }
  channels.write_record(kAccounts.channel, record, catalogue::kAccountsLayout, {std::int16_t{0}});
}

void SecondPass::end_of_pass() {
  Channels& channels = run_.rt.channels;
  auto& h = header_.integers;
  auto& d = header_.decimals;
  channels.write_record(kPatients.channel, 1, catalogue::kHeaderLayout,
                        {h[0], h[1], d[0], numbers_.of[0], numbers_.of[1], d[3], d[4], d[5], d[6],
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
