// The scratch copy of a station: its files copied under the station lock's
// shared side, and a hand-over file that names the copy's directory.
#include "preview_scratch.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "datafiles/catalogue.hpp"
#include "linkage/handover_file.hpp"
#include "linkage/handover_name.hpp"
#include "purgefiles/journal.hpp"
#include "purgefiles/station_lock.hpp"
#include "runtime/descriptor.hpp"
#include "shared/file_copy.hpp"
#include "shared/tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;
namespace catalogue = krz::catalogue;

// The files a purge reads or writes, by the directory they lie in. The lock
// and the purge log are left out: the copy's run makes its own, and neither
// decides what a run does.
enum class Place { kStatus, kData, kTrans };
struct StationFile {
  std::string_view name;
  Place place;
};
constexpr StationFile kCopiedFiles[] = {
    {catalogue::kStatus.name, Place::kStatus},
    {catalogue::kPatients.name, Place::kData},
    {catalogue::kDates.name, Place::kData},
    {catalogue::kBilling.name, Place::kData},
    {catalogue::kAccounts.name, Place::kTrans},
    {catalogue::kTransactions.name, Place::kTrans},
    {catalogue::kTransactions2.name, Place::kTrans},
    // What an interrupted full purge left, which a run finishes.
    {catalogue::kNewTransactions.name, Place::kTrans},
    {catalogue::kNewTransactions2.name, Place::kTrans},
    {catalogue::kPointer.name, Place::kTrans},
    {krz::PurgeJournal::kFileName, Place::kTrans},
};

// The place of a file the run names; the transaction directory holds the
// rest (the lock, the work names of the new files).
Place place_of(std::string_view text_after_prefix) {
  for (const StationFile& file : kCopiedFiles) {
    if (text_after_prefix.starts_with(file.name)) return file.place;
  }
  return Place::kTrans;
}

const std::string& prefix_of(const StationPrefixes& prefixes, Place place) {
  switch (place) {
    case Place::kStatus:
      return prefixes.status;
    case Place::kData:
      return prefixes.data;
    case Place::kTrans:
      break;
  }
  return prefixes.trans;
}

// A purge that runs on the station while it is copied would leave a copy of
// half old and half new files: the copy is made under a shared lock, which
// the purge's exclusive lock excludes. A station without its lock file has
// never been purged by this version; the file is not made for the preview.
class SharedStationLock {
 public:
  explicit SharedStationLock(const std::string& trans_prefix) {
    const std::string path = trans_prefix + krz::StationLock::kFileName;
    file_ = krz::Descriptor::open(path, O_RDONLY | O_CLOEXEC);
    if (!file_.is_open()) return;
    if (::flock(file_.get(), LOCK_SH | LOCK_NB) != 0) {
      throw ToolError(errno == EWOULDBLOCK
                          ? "station in use: a purge is running (" + path + ")"
                          : "cannot lock the station " + path + ": " + krz::failure_reason(errno));
    }
  }

 private:
  krz::Descriptor file_;
};

}  // namespace

ScratchStation::ScratchStation(krz::PurgeCommonArea& area, const std::string& directory) {
  original_ = {std::string(area.status_dir().view()), std::string(area.data_dir().view()),
               std::string(area.trans_dir().view())};
  today_ = std::string(area.today_date().view());
  prefix_ = directory + "/";
  copy_files();
  write_handover(area);
}

void ScratchStation::copy_files() {
  const SharedStationLock lock(original_.trans);
  for (const StationFile& file : kCopiedFiles) {
    const fs::path from = prefix_of(original_, file.place) + std::string(file.name);
    std::error_code error;
    if (!fs::exists(from, error)) continue;
    copy_station_file(from.string(), prefix_ + std::string(file.name), CopyFlush::kNone,
                      "cannot copy " + from.string() + ": ");
    if (file.name == krz::PurgeJournal::kFileName) has_journal_ = true;
  }
}

std::string ScratchStation::as_station_paths(const std::string& text) const {
  std::string result;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(prefix_, from)) != std::string::npos;) {
    const std::size_t after = at + prefix_.size();
    result += text.substr(from, at - from);
    result += prefix_of(original_, place_of(std::string_view(text).substr(after)));
    from = after;
  }
  return result + text.substr(from);
}

// Every slot as the station handed it over, but for the directories: the
// purge finds its files, and leaves its log, lock and hand-over in the copy.
void ScratchStation::write_handover(krz::PurgeCommonArea& area) const {
  for (krz::StringVar* dir :
       {&area.status_dir(), &area.data_dir(), &area.trans_dir(), &area.program_dir()}) {
    *dir = krz::StringVar(prefix_);
  }
  try {
    krz::write_common(area, prefix_ + krz::HandoverName::kTemplate);
  } catch (const krz::RuntimeError& e) {
    throw ToolError(e.text());
  }
}

}  // namespace krzdata
