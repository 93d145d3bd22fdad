// The station verification on mapped files: each station file mapped once
// and read through the verification's record source.
#include "station_verification_run.hpp"

#include <optional>
#include <string>

#include "datafiles/catalogue.hpp"
#include "shared/mapped_file.hpp"
#include "shared/progress.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;

// A mapped station file as the verification reads it.
class MappedRecords : public krz::RecordSource {
 public:
  MappedRecords(const std::string& dir, const catalogue::DataFile& file)
      : view_(dir + "/" + std::string(file.name), static_cast<std::size_t>(file.record_length)) {}
  std::int64_t record_count() const override {
    return static_cast<std::int64_t>(view_.record_count());
  }
  std::span<const std::uint8_t> slot(std::int64_t record) override {
    return view_.slot(static_cast<std::size_t>(record));
  }

 private:
  RecordView view_;
};

}  // namespace

krz::VerificationSummary verify_mapped_station(
    const CheckOptions& options, krz::ChainTable& table,
    const std::function<void(const krz::StationDefect&)>& on_defect,
    const std::function<void(const krz::StationDefect&)>& on_notice) {
  MappedRecords patients(options.data_dir, catalogue::kPatients);
  MappedRecords dates(options.data_dir, catalogue::kDates);
  MappedRecords transactions(options.trans_dir, catalogue::kTransactions);
  MappedRecords transactions2(options.trans_dir, catalogue::kTransactions2);
  std::optional<Progress> progress;
  krz::VerificationHooks hooks;
  hooks.defect = on_defect;
  hooks.notice = on_notice;
  hooks.start = [&](std::int64_t count) {
    progress.emplace("check", static_cast<std::uint64_t>(count));
  };
  hooks.patient_done = [&] { progress->advance(); };
  return krz::verify_station({patients, dates, transactions, transactions2}, table, hooks);
}

std::vector<krz::StationDefect> station_defects(const CheckOptions& options) {
  std::vector<krz::StationDefect> defects;
  krz::ChainTable table;
  verify_mapped_station(options, table, [&](const krz::StationDefect& d) { defects.push_back(d); });
  return defects;
}

}  // namespace krzdata
