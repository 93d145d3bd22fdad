// The durable replacement of a file, every step through the system-call seam.
#include "runtime/durable_replacement.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "runtime/file_error.hpp"
#include "runtime/station_file_open.hpp"
#include "runtime/system_calls.hpp"

namespace krz {
namespace {

// Swaps new content into a file's place and makes the change last. Both write_durably forms create
// a temporary, fill it through write_and_replace and pass it to replace_durably, which runs the
// flush, the rename and the directory flush in that order. A step that fails throws, so a later
// one never runs on the result of an incomplete one.
void rename_into_place(const FileHandle& temporary, const std::string& target,
                       ExistingTarget existing) {
  const SystemCalls& sys = system_calls();
  const auto rename_call =
      existing == ExistingTarget::kReplace ? sys.rename_replace : sys.rename_noreplace;
  if (rename_call(temporary.path().c_str(), target.c_str()) == 0) return;
  // Saved at once, because building the message allocates and could change errno.
  const int error = errno;
  const std::string operation = "putting " + temporary.name() + " in place";
  raise_io_for(target, operation.c_str(), error);
}

}  // namespace

void replace_durably(FileHandle& temporary, const std::string& target, ExistingTarget existing,
                     OwedDirectoryFlushes* owed) {
  // The bytes must be on disk before the rename: otherwise a power loss could leave target's name
  // on a file whose content never arrived.
  temporary.sync();
  temporary.close();
  rename_into_place(temporary, target, existing);
  if (owed == nullptr) {
    sync_parent_directory(target);
    return;
  }
  // Target's directory joins the list before the flush, so one already owed is flushed once: an
  // entry removed in /station/data and a target there cost a single flush.
  owed->owe_parent_of(target);
  owed->flush();
}

namespace {

FileHandle create_temporary(const std::string& temporary, mode_t mode) {
  Descriptor created = create_work_file(temporary, O_WRONLY | O_CLOEXEC, mode);
  if (!created.is_open()) raise_io_for(temporary, "create", errno);
  return FileHandle(temporary, std::move(created));
}

void write_and_replace(FileHandle& file, const std::string& target, std::string_view bytes,
                       ExistingTarget existing) {
  file.write_at(0, bytes.data(), bytes.size());
  replace_durably(file, target, existing);
}

}  // namespace

void write_durably(const std::string& target, const std::string& temporary, std::string_view bytes,
                   mode_t permissions, ExistingTarget existing) {
  FileHandle file = create_temporary(temporary, permissions);
  write_and_replace(file, target, bytes, existing);
}

void write_durably(const std::string& target, const std::string& temporary, std::string_view bytes,
                   const FilePermissions& permissions, const std::string& model_name,
                   ExistingTarget existing) {
  // Owner-only until give_permissions has set group and mode, and that happens before the first
  // byte is written, so nobody else can open the content in between.
  FileHandle file = create_temporary(temporary, 0600);
  file.give_permissions(permissions, model_name);
  write_and_replace(file, target, bytes, existing);
}

namespace {

std::string parent_directory(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name has an empty parent, which cannot be opened as a directory: "PMAS" gives ".",
  // "/station/data/PMAS" gives "/station/data".
  return parent.empty() ? std::string(".") : parent.string();
}

void sync_directory(const std::string& directory) {
  if (system_calls().sync_directory(directory.c_str()) != 0) {
    raise_io_for(directory, "directory flush", errno);
  }
}

}  // namespace

void sync_parent_directory(const std::string& path) {
  sync_directory(parent_directory(path));
}

void OwedDirectoryFlushes::owe_parent_of(const std::string& path) {
  if (!owes_parent_of(path)) directories_.push_back(parent_directory(path));
}

bool OwedDirectoryFlushes::owes_parent_of(const std::string& path) const {
  return std::find(directories_.begin(), directories_.end(), parent_directory(path)) !=
         directories_.end();
}

void OwedDirectoryFlushes::flush() {
  // The list is emptied before the first flush, since sync_directory may throw: the directories
  // after the failing one are then neither flushed nor owed.
  const std::vector<std::string> directories = std::move(directories_);
  directories_.clear();
  for (const std::string& directory : directories) sync_directory(directory);
}

}  // namespace krz
