// The verification of the whole station before a full purge changes
// anything: any defect stops the run with nothing changed; the patients
// whose whole chain is kept are noted for the first pass.
#include "purge/verification.hpp"

#include "datafiles/catalogue.hpp"
#include "datafiles/station_verification.hpp"
#include "purge/channel_records.hpp"
#include "purge/file_order_reader.hpp"
#include "purge/purge_archive.hpp"
#include "purgefiles/error_codes.hpp"
#include "purgefiles/interrupted_purge.hpp"

namespace krz {
namespace {

using catalogue::kDates, catalogue::kPatients;

// An old transaction file's slots for the scan, read past the channel's
// cache in long runs: the scan reads it front to back, and the channel's
// cache is then never filled (the copy reads through the channel only the
// few records it copies as their values).
class TransactionRecords : public RecordSource {
 public:
  TransactionRecords(Channels& channels, const StationPaths& paths, int file)
      : TransactionRecords(channels, paths, catalogue::transaction_file(file).old_file) {}
  std::int64_t record_count() const override { return records_; }
  std::span<const std::uint8_t> slot(std::int64_t record) override { return reader_.slot(record); }
  std::int64_t slots_from(std::int64_t record, std::span<const std::uint8_t>& bytes) override {
    return reader_.slots_from(record, bytes);
  }
  // "IO" naming the file when the close reports a failure.
  void close() { reader_.close(); }

 private:
  TransactionRecords(Channels& channels, const StationPaths& paths,
                     const catalogue::DataFile& old_file)
      : records_(channels.record_count(old_file.channel)),
        reader_(paths.trans_file(old_file.name), static_cast<std::size_t>(old_file.record_length),
                kRunBytes) {}

  static constexpr std::size_t kRunBytes = 256 << 10;
  std::int64_t records_;
  FileOrderReader reader_;
};

std::string count_of_defects(std::int64_t defects) {
  return defects == 1 ? "1 defect" : std::to_string(defects) + " defects";
}

// The station read into the table, the furthest record each file lacks
// that a link names kept: a sign of a second pass that had begun.
VerificationSummary verify_with(RunContext& run, ChainTable& table, bool name_owners,
                                RecordPlace (&furthest_missing)[2]) {
  Channels& channels = run.rt.channels;
  ChannelRecords patients(channels, kPatients.channel);
  ChannelRecords dates(channels, kDates.channel);
  TransactionRecords first(channels, run.paths, 0);
  TransactionRecords second(channels, run.paths, 1);
  VerificationHooks hooks;
  hooks.name_owners = name_owners;
  hooks.defect = [&](const StationDefect& defect) {
    if (defect.kind != StationDefect::Kind::kMissingRecord) return;
    const RecordPlace place = place_of_link(defect.old_value);
    RecordPlace& furthest = furthest_missing[place.file];
    if (place.record > furthest.record) furthest = place;
  };
  VerificationSummary summary = verify_station({patients, dates, first, second}, table, hooks);
  first.close();
  second.close();
  return summary;
}

}  // namespace

// Every chain, tail, mark and the header before the first change. The
// table of four bytes per transaction names no owners; a station with a
// record shared by two chains is verified once more to name the other one.
VerifiedStation verify_station_first(RunContext& run, ChainTable& table, PurgeArchive& archive) {
  std::int64_t records[2] = {0, 0};
  for (int file = 0; file < 2; ++file) {
    records[file] =
        run.rt.channels.record_count(catalogue::transaction_file(file).old_file.channel);
  }
  if (!ChainTable::fits(records[0], records[1])) {
    rt_raise(codes::kDamagedChain,
             "TRANSREC and TRANSRC2 hold " + std::to_string(records[0] + records[1]) +
                 " records, more than the purge can follow (" +
                 std::to_string(ChainTable::kMostRecords) + "); nothing was changed");
  }
  // The archive finds the patient of each record it keeps by the chains
  // once the copy has run (archive_dropped_records).
  archive.decide_for_full_purge();
  run.totals.patients_kept_whole = 0;
  RecordPlace furthest_missing[2] = {{0, 0}, {1, 0}};
  VerificationSummary summary = verify_with(run, table, false, furthest_missing);
  if (summary.defects == 0) {
    VerifiedStation verified;
    verified.whole_chains = std::move(summary.whole_chains);
    for (int file = 0; file < 2; ++file) {
      verified.checksums[file] = summary.transaction_checksums[file];
      verified.reachable[file] = summary.reachable_in[file];
    }
    return verified;
  }
  if (summary.first_harmful->shared_record) {
    summary = verify_with(run, table, true, furthest_missing);
  }
  // ZAFAIL receives the record of the patient the first defect concerns.
  run.pmas_record = text_to_decimal(std::to_string(summary.first_harmful->pmas_record));
  std::string text = summary.first_harmful->who + ": " + summary.first_harmful->what + " (" +
                     count_of_defects(summary.defects) +
                     " in all; nothing was changed, krzdata check lists them)";
  if (journal_seems_lost(run.paths.trans, furthest_missing)) {
    text +=
        "; a full purge seems to have been interrupted: TRANS and TRANS2 are there, "
        "but the journal " +
        std::string(PurgeJournal::kFileName) + " is not";
  }
  rt_raise(codes::kDamagedChain, text);
}

}  // namespace krz
