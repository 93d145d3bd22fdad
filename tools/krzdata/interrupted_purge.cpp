// The files an interrupted full purge needs to be finished, judged by the
// states the file replacement passes through: a new transaction file bears
// its work name with the size the journal recorded, or has been renamed to
// the final name with that size; POINTER, while it is there, has its
// recorded size, and it is gone only once the old files are.
#include "interrupted_purge.hpp"

#include <filesystem>

#include "datafiles/catalogue.hpp"
#include "purge/journal.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;
namespace fs = std::filesystem;

std::string in_dir(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

// -1 when there is no such file.
std::int64_t size_of(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

struct NewFile {
  std::string_view work_name, final_name;
  std::int64_t recorded;
};

// Whether the old file of the pair is still there; a line in lacks when the
// pair fits no state.
bool judge_new_file(const std::string& dir, const NewFile& f, std::vector<std::string>& lacks) {
  const std::int64_t work = size_of(in_dir(dir, f.work_name));
  const std::int64_t final = size_of(in_dir(dir, f.final_name));
  if (work >= 0) {
    if (work != f.recorded) {
      lacks.push_back(std::string(f.work_name) + " has " + std::to_string(work) +
                      " bytes, the journal recorded " + std::to_string(f.recorded));
    }
    return final >= 0;
  }
  if (final != f.recorded) {
    lacks.push_back("neither " + std::string(f.work_name) + " nor a " + std::string(f.final_name) +
                    " of " + std::to_string(f.recorded) + " bytes is there");
  }
  return false;
}

}  // namespace

bool purge_was_interrupted(const CheckOptions& options) {
  return fs::exists(in_dir(options.trans_dir, krz::PurgeJournal::kFileName));
}

std::vector<std::string> what_the_resume_lacks(const CheckOptions& options) {
  std::vector<std::string> lacks;
  std::optional<krz::PurgeJournal> journal;
  try {
    journal = krz::read_journal(options.trans_dir + "/");
  } catch (const krz::RuntimeError& e) {
    lacks.push_back(e.text());
    return lacks;
  }
  if (!journal) return lacks;
  const std::string& dir = options.trans_dir;
  bool old_files_left = false;
  for (const NewFile& f : {NewFile{catalogue::kNewTransactions.name, catalogue::kTransactions.name,
                                   journal->trans_size},
                           NewFile{catalogue::kNewTransactions2.name,
                                   catalogue::kTransactions2.name, journal->trans2_size}}) {
    old_files_left = judge_new_file(dir, f, lacks) || old_files_left;
  }
  const std::int64_t pointer = size_of(in_dir(dir, catalogue::kPointer.name));
  if (pointer >= 0 && pointer != journal->pointer_size) {
    lacks.push_back("POINTER has " + std::to_string(pointer) + " bytes, the journal recorded " +
                    std::to_string(journal->pointer_size));
  }
  if (pointer < 0 && old_files_left) {
    lacks.push_back("POINTER is missing while old transaction files are still there");
  }
  return lacks;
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
