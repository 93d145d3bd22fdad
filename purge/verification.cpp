// The verification of the whole station before a full purge changes
// anything: any defect stops the run with nothing changed.

#include "datafiles/catalogue.hpp"
#include "datafiles/station_verification.hpp"
#include "purge/error_codes.hpp"
#include "purge/purge_run.hpp"
#include "runtime/file_status.hpp"

namespace krz {
namespace {

using catalogue::kDates, catalogue::kPatients, catalogue::kTransactions, catalogue::kTransactions2,
    catalogue::kNewTransactions, catalogue::kNewTransactions2;

// An open record file's slots as the verification reads them, through the
// channel's cache: read in file order, it reads ahead in long runs.
class ChannelRecords : public RecordSource {
 public:
  ChannelRecords(Channels& channels, int channel) : channels_(channels), channel_(channel) {}
  std::int64_t record_count() const override { return channels_.record_count(channel_); }
  std::span<const std::uint8_t> slot(std::int64_t record) override {
    return channels_.peek_record(channel_, static_cast<std::int32_t>(record));
  }

 private:
  Channels& channels_;
  int channel_;
};

std::string count_of_defects(std::int64_t defects) {
  return defects == 1 ? "1 defect" : std::to_string(defects) + " defects";
}

}  // namespace

VerificationSummary PurgeRun::verify_with(bool name_owners) {
  ChannelRecords patients(rt.channels, kPatients.channel);
  ChannelRecords dates(rt.channels, kDates.channel);
  ChannelRecords first(rt.channels, kTransactions.channel);
  ChannelRecords second(rt.channels, kTransactions2.channel);
  VerificationHooks hooks;
  hooks.name_owners = name_owners;
  return verify_station({patients, dates, first, second}, chain_table, hooks);
}

// Every chain, tail, mark and the header before the first change. The
// table of four bytes per transaction names no owners; a station with a
// record shared by two chains is verified once more to name the other one.
void PurgeRun::verify_station_first() {
  // The archive names the patient of every record it keeps.
  archiving = archive_wanted();
  VerificationSummary summary = verify_with(archiving);
  if (summary.harmful_defects == 0) {
    transaction_owners = std::move(summary.owners);
    old_transaction_checksums[0] = summary.transaction_checksums[0];
    old_transaction_checksums[1] = summary.transaction_checksums[1];
    reachable_transactions[0] = summary.reachable_in[0];
    reachable_transactions[1] = summary.reachable_in[1];
    return;
  }
  if (summary.first_harmful->shared_record) summary = verify_with(true);
  // ZAFAIL receives the record of the patient the first defect concerns.
  pmas_record = text_to_decimal(std::to_string(summary.first_harmful->pmas_record));
  std::string text = summary.first_harmful->who + ": " + summary.first_harmful->what + " (" +
                     count_of_defects(summary.harmful_defects) +
                     " in all; nothing was changed, krzdata check lists them)";
  if (new_files_left_behind()) {
    text +=
        "; a full purge seems to have been interrupted: TRANS and TRANS2 are there, "
        "but the journal " +
        std::string(PurgeJournal::kFileName) + " is not";
  }
  rt_raise(codes::kDamagedChain, text);
}

// New transaction files that hold records: what a full purge interrupted in
// its second pass leaves, once its journal is gone.
bool PurgeRun::new_files_left_behind() const {
  const std::int64_t first = file_size_or_none(trans_path(kNewTransactions.name));
  const std::int64_t second = file_size_or_none(trans_path(kNewTransactions2.name));
  return first >= 0 && second >= 0 && first + second > 0;
}

}  // namespace krz
