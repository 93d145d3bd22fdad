// The station verification on mapped files: each station file mapped once
// and read through the verification's record source.
#include "station_verification_run.hpp"

#include <optional>
#include <string>

#include "datafiles/catalogue.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "shared/mapped_records.hpp"
#include "shared/progress.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;

// A station file as the verification reads it, in the directory of prefix.
class StationRecords : public MappedRecords {
 public:
  // Prefix and name are joined without a separator, so prefix must already end in one. A missing
  // file is refused here, not read as empty.
  StationRecords(const std::string& prefix, const catalogue::DataFile& file, RecordView::Cut cut)
      : MappedRecords(prefix + std::string(file.name), file.record_length, Missing::kRefused, cut) {
  }
};

}  // namespace

bool keeps_archive(const CheckOptions& options) {
  try {
    return krz::station_keeps_archive(options.paths().status);
  } catch (const krz::RuntimeError&) {
    return false;
  }
}

krz::VerificationSummary verify_mapped_station(
    const CheckOptions& options, krz::ChainTable& table,
    const std::function<void(const krz::StationDefect&)>& on_defect,
    const std::function<void(const krz::StationDefect&)>& on_notice, RecordView::Cut cut) {
  const krz::StationPaths paths = options.paths();
  StationRecords patients(paths.data, catalogue::kPatients, cut);
  StationRecords dates(paths.data, catalogue::kDates, cut);
  StationRecords transactions(paths.trans, catalogue::kTransactions, cut);
  StationRecords transactions2(paths.trans, catalogue::kTransactions2, cut);
  // Empty until the verification reports its count through start, as the bar cannot be made
  // without a total. patient_done dereferences it unchecked, so start has to come before the first
  // patient_done.
  std::optional<Progress> progress;
  krz::VerificationHooks hooks;
  hooks.defect = on_defect;
  hooks.notice = on_notice;
  // The archive matters to the notices alone, so the status directory is not looked at when the
  // caller passed no on_notice, as station_defects() does.
  if (on_notice) hooks.keeps_archive = keeps_archive(options);
  hooks.start = [&](std::int64_t count) {
    progress.emplace("check", static_cast<std::uint64_t>(count));
  };
  hooks.patient_done = [&] { progress->advance(); };
  // The hooks capture progress by reference and must not be used after this call returns.
  return krz::verify_station({patients, dates, transactions, transactions2}, table, hooks);
}

std::vector<krz::StationDefect> station_defects(const CheckOptions& options,
                                                krz::ChainTable& table) {
  std::vector<krz::StationDefect> defects;
  // Without on_notice and cut the defaults apply: notices are dropped, and a record cut short at a
  // file's end is refused.
  verify_mapped_station(options, table, [&](const krz::StationDefect& d) { defects.push_back(d); });
  return defects;
}

}  // namespace krzdata
