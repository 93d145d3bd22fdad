// The verification of what the clearing reads and writes, before the first
// change of a quick purge and before a full purge's journal (its clearing
// comes after it): every record is there and of its layout, so that a
// damaged station is refused with nothing changed.
#include "datafiles/catalogue.hpp"
#include "datafiles/patient_files_judgement.hpp"
#include "purge/file_order_reader.hpp"
#include "purge/purge_archive.hpp"
#include "purge/statements.hpp"
#include "purge/verification.hpp"

namespace krz {
namespace {

// A patients' file as the verification reads it: front to back in long runs
// past the channel's cache, which the clearing then reads through as before.
class PatientFileRecords : public RecordSource {
 public:
  PatientFileRecords(Channels& channels, const catalogue::DataFile& file)
      : records_(channels.record_count(file.channel)),
        reader_(channels.path(file.channel), static_cast<std::size_t>(file.record_length),
                kRunBytes) {}
  std::int64_t record_count() const override { return records_; }
  std::span<const std::uint8_t> slot(std::int64_t record) override { return reader_.slot(record); }
  // "IO" naming the file when the close reports a failure.
  void close() { reader_.close(); }

 private:
  static constexpr std::size_t kRunBytes = 256 << 10;
  std::int64_t records_;
  FileOrderReader reader_;
};

}  // namespace

void verify_patient_files_first(RunContext& run, const PurgeArchive& archive) {
  PatientFileRecords patients(run.rt.channels, catalogue::kPatients);
  PatientFileRecords dates(run.rt.channels, catalogue::kDates);
  PatientFileRecords accounts(run.rt.channels, catalogue::kAccounts);
  // On a station that keeps an archive the clearing reads each account
  // value before it empties it.
  const AccountsUse use = archive.wanted() ? AccountsUse::kReadFirst : AccountsUse::kWritten;
  const std::optional<PatientFilesRefusal> refused =
      judge_patient_files({patients, dates, accounts}, use);
  for (PatientFileRecords* file : {&patients, &dates, &accounts}) file->close();
  if (!refused) return;
  run.pmas_record = text_to_decimal(std::to_string(refused->pmas_record));
  statements::line(refused->line);
  rt_raise(refused->refusal.code, refused->refusal.text);
}

}  // namespace krz
