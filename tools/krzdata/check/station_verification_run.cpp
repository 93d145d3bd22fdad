// The station verification on mapped files: each station file mapped once
// and read through the verification's record source.
#include "station_verification_run.hpp"

#include <optional>
#include <string>

#include "datafiles/catalogue.hpp"
#include "shared/mapped_records.hpp"
#include "shared/progress.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;

// A station file of dir as the verification reads it.
class StationRecords : public MappedRecords {
 public:
  // The record length comes from the same catalogue entry as the name, so a file is cut into
  // records by its own layout.
  StationRecords(const std::string& dir, const catalogue::DataFile& file)
      : MappedRecords(dir + "/" + std::string(file.name), file.record_length) {}
};

}  // namespace

krz::VerificationSummary verify_mapped_station(
    const CheckOptions& options, krz::ChainTable& table,
    const std::function<void(const krz::StationDefect&)>& on_defect,
    const std::function<void(const krz::StationDefect&)>& on_notice) {
  StationRecords patients(options.data_dir, catalogue::kPatients);
  StationRecords dates(options.data_dir, catalogue::kDates);
  StationRecords transactions(options.trans_dir, catalogue::kTransactions);
  StationRecords transactions2(options.trans_dir, catalogue::kTransactions2);
  // Stays empty until the verification passes its count to start, because the bar needs its total
  // when it is built. The start hook must therefore fire before patient_done, which dereferences
  // the optional.
  std::optional<Progress> progress;
  krz::VerificationHooks hooks;
  hooks.defect = on_defect;
  hooks.notice = on_notice;
  // This hook and patient_done capture the local progress by reference, so neither may be called
  // after this function returns.
  hooks.start = [&](std::int64_t count) {
    progress.emplace("check", static_cast<std::uint64_t>(count));
  };
  hooks.patient_done = [&] { progress->advance(); };
  return krz::verify_station({patients, dates, transactions, transactions2}, table, hooks);
}

std::vector<krz::StationDefect> station_defects(const CheckOptions& options,
                                                krz::ChainTable& table) {
  std::vector<krz::StationDefect> defects;
  // With no on_notice argument the default empty function is passed on, so notices are not
  // gathered here. Each defect is copied into the vector because the callback receives it only by
  // reference.
  verify_mapped_station(options, table, [&](const krz::StationDefect& d) { defects.push_back(d); });
  return defects;
}

}  // namespace krzdata
