// The durable replacement of a file, every step through the system-call seam.
#include "runtime/durable_replacement.hpp"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "runtime/system_calls.hpp"

namespace krz {
namespace {

void rename_into_place(const FileHandle& temporary, const std::string& target,
                       ExistingTarget existing) {
  const SystemCalls& sys = system_calls();
  const auto rename_call =
      existing == ExistingTarget::kReplace ? sys.rename_replace : sys.rename_noreplace;
  if (rename_call(temporary.path().c_str(), target.c_str()) == 0) return;
  const int error = errno;
  const std::string operation = "putting " + temporary.name() + " in place";
  FileHandle::raise_io_for(target, operation.c_str(), error);
}

}  // namespace

void replace_durably(FileHandle& temporary, const std::string& target, ExistingTarget existing) {
  temporary.sync();
  temporary.close();
  rename_into_place(temporary, target, existing);
  sync_parent_directory(target);
}

void write_durably(const std::string& target, const std::string& temporary, std::string_view bytes,
                   mode_t permissions, ExistingTarget existing) {
  Descriptor created =
      Descriptor::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
  if (!created.is_open()) FileHandle::raise_io_for(temporary, "create", errno);
  FileHandle file(temporary, std::move(created));
  file.write_at(0, bytes.data(), bytes.size());
  replace_durably(file, target, existing);
}

void sync_parent_directory(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string directory = parent.empty() ? std::string(".") : parent.string();
  if (system_calls().sync_directory(directory.c_str()) != 0) {
    FileHandle::raise_io_for(directory, "directory flush", errno);
  }
}

}  // namespace krz
