// An open station file: checked system calls through the seam.
#include "runtime/file_handle.hpp"

#include <fcntl.h>

#include <cerrno>

#include "runtime/station_file_open.hpp"
#include "values/runtime_error.hpp"

namespace krz {

// Turns the failures that Descriptor reports through errno into exceptions naming the file. The
// constructors obtain an open descriptor, and the other methods forward to it and raise when it
// answers false or a negative number. Failed writes, truncations and syncs also pass through
// raise_write_failure, which marks the handle for good.
FileHandle::FileHandle(std::string path, Mode mode)
    : path_(std::move(path)), name_(file_display_name(path_)) {
  const int flags = O_RDWR | O_CLOEXEC;
  switch (mode) {
    case Mode::kExisting:
      file_ = open_for_writing(path_, flags);
      break;
    case Mode::kCreateEmpty:
      file_ = create_work_file(path_, flags);
      break;
    case Mode::kReadOnly:
      file_ = Descriptor::open(path_, O_RDONLY | O_CLOEXEC);
      break;
  }
  if (!file_.is_open()) {
    rt_raise(codes::kFileOpen,
             "cannot open " + name_ + ": " + failure_reason(errno) + " (" + path_ + ")");
  }
}

// name_ is taken from path_, as the parameter has been moved from by then; this needs path_
// declared before name_.
FileHandle::FileHandle(std::string path, Descriptor open_file)
    : path_(std::move(path)), name_(file_display_name(path_)), file_(std::move(open_file)) {}

FileHandle::~FileHandle() = default;

void FileHandle::raise_io(const char* operation, int error) const {
  raise_io_for(path_, operation, error);
}

std::int64_t FileHandle::size() {
  const std::int64_t size = file_.size();
  if (size < 0) raise_io("size", errno);
  return size;
}

std::size_t FileHandle::read_at(std::int64_t offset, void* buffer, std::size_t size) {
  const std::int64_t got = file_.read_at(offset, buffer, size);
  if (got < 0) raise_io("read", errno);
  // The cast cannot wrap, negative answers having been raised above; a short count is returned as
  // it is.
  return static_cast<std::size_t>(got);
}

void FileHandle::raise_write_failure(const char* operation, int error) {
  // Set before the throw, so that whoever catches the error can still ask write_failed().
  write_failed_ = true;
  raise_io(operation, error);
}

void FileHandle::write_at(std::int64_t offset, const void* buffer, std::size_t size) {
  if (!file_.write_at(offset, buffer, size)) raise_write_failure("write", errno);
}

void FileHandle::truncate(std::int64_t size) {
  if (!file_.truncate(size)) raise_write_failure("truncate", errno);
}

void FileHandle::sync() {
  if (!file_.sync()) raise_write_failure("sync", errno);
}

void FileHandle::give_permissions(const FilePermissions& wanted, const std::string& model_name) {
  // The krz:: is needed: inside the class the plain name finds this member and hides the free
  // function.
  krz::give_permissions(file_, path_, wanted, model_name);
}

void FileHandle::sync_bytes() {
  if (!file_.sync_bytes()) raise_write_failure("sync", errno);
}

void FileHandle::close() {
  // Raised through raise_io, so a failed close leaves write_failed_ unchanged.
  if (!file_.close()) raise_io("close", errno);
}

}  // namespace krz
