// What krzdata check reports of an interrupted full purge: the purge's own
// observer judges whether the files are the ones its journal recorded, so
// the tool and the next run agree.
#include "resume_report.hpp"

#include <filesystem>

#include "datafiles/catalogue.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "purgefiles/journal.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
namespace fs = std::filesystem;

}  // namespace

// As the next run asks: a journal it cannot read is one too, and stops it.
bool purge_was_interrupted(const CheckOptions& options) {
  try {
    return krz::read_journal(options.paths().trans).has_value();
  } catch (const krz::RuntimeError&) {
    return true;
  }
}

std::vector<std::string> what_the_resume_lacks(const CheckOptions& options) {
  const krz::StationPaths paths = options.paths();
  const std::string& prefix = paths.trans;
  try {
    const std::optional<krz::PurgeJournal> journal = krz::read_journal(prefix);
    if (!journal) return {};
    std::vector<std::string> lacks =
        krz::journal_mismatches(prefix, krz::observe_purge_files(prefix), *journal);
    // The archives the journal names, judged as the resume judges them.
    for (const krz::JournalArchive& archive : krz::journal_archives(*journal)) {
      const std::string final_path = krz::archive_path_in(paths.status, archive.name);
      if (krz::judge_journal_archive(final_path, archive) ==
          krz::JournalArchiveState::kNotTheRecordedOne) {
        lacks.push_back(krz::journal_archive_refusal(final_path, archive));
      }
    }
    return lacks;
  } catch (const krz::RuntimeError& e) {
    return {e.text()};
  }
}

std::vector<std::string> missing_station_files(const CheckOptions& options) {
  struct Needed {
    std::string_view name;
    std::string path;
  };
  const krz::StationPaths paths = options.paths();
  const Needed needed[] = {
      {catalogue::kStatus.name, paths.status_file(catalogue::kStatus.name)},
      {catalogue::kPatients.name, paths.data_file(catalogue::kPatients.name)},
      {catalogue::kDates.name, paths.data_file(catalogue::kDates.name)},
      {catalogue::kAccounts.name, paths.trans_file(catalogue::kAccounts.name)}};
  std::vector<std::string> missing;
  for (const Needed& n : needed) {
    const std::string& path = n.path;
    if (!fs::exists(path)) {
      missing.push_back(std::string(n.name) + ": missing (" + path + "); krz stops without it");
    }
  }
  return missing;
}

}  // namespace krzdata
