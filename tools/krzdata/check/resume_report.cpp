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

std::string in_dir(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

}  // namespace

// As the next run asks: a journal it cannot read is one too, and stops it.
bool purge_was_interrupted(const CheckOptions& options) {
  try {
    return krz::read_journal(options.trans_dir + "/").has_value();
  } catch (const krz::RuntimeError&) {
    return true;
  }
}

std::vector<std::string> what_the_resume_lacks(const CheckOptions& options) {
  const std::string prefix = options.trans_dir + "/";
  try {
    const std::optional<krz::PurgeJournal> journal = krz::read_journal(prefix);
    if (!journal) return {};
    std::vector<std::string> lacks =
        krz::journal_mismatches(prefix, krz::observe_purge_files(prefix), *journal);
    // The archives the journal names, judged as the resume judges them.
    for (const krz::JournalArchive& archive : krz::journal_archives(*journal)) {
      const std::string final_path = krz::archive_path_in(options.status_dir + "/", archive.name);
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
    const std::string& dir;
    std::string_view name;
  };
  const Needed needed[] = {{options.status_dir, catalogue::kStatus.name},
                           {options.data_dir, catalogue::kPatients.name},
                           {options.data_dir, catalogue::kDates.name},
                           {options.trans_dir, catalogue::kAccounts.name}};
  std::vector<std::string> missing;
  for (const Needed& n : needed) {
    const std::string path = in_dir(n.dir, n.name);
    if (!fs::exists(path)) {
      missing.push_back(std::string(n.name) + ": missing (" + path + "); krz stops without it");
    }
  }
  return missing;
}

}  // namespace krzdata
