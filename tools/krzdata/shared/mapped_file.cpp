// Read-only mappings of station files.
#include "mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "runtime/descriptor.hpp"
#include "tool_error.hpp"

namespace krzdata {
namespace {

[[noreturn]] void fail(const std::string& path, const char* step, int error) {
  throw ToolError("cannot read " + path + ": " + step + ": " + krz::failure_reason(error));
}

}  // namespace

// The descriptor is closed once the mapping is made or has failed. It is
// opened without waiting, so that a FIFO is refused instead of waited on.
MappedFile::MappedFile(const std::string& path) : path_(path) {
  const krz::Descriptor file =
      krz::Descriptor::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!file.is_open()) fail(path, "open", errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) fail(path, "stat", errno);
  if (!S_ISREG(info.st_mode)) throw ToolError("cannot read " + path + ": not a regular file");
  size_ = static_cast<std::size_t>(info.st_size);
  if (size_ == 0) return;  // nothing to map
  void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (mapping == MAP_FAILED) fail(path, "map", errno);
  data_ = static_cast<const std::uint8_t*>(mapping);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

RecordView::RecordView(const std::string& path, std::size_t record_length)
    : file_(path), length_(record_length), count_(file_.bytes().size() / record_length) {
  if (file_.bytes().size() % record_length != 0) {
    throw ToolError("cannot read " + path + ": its " + std::to_string(file_.bytes().size()) +
                    " bytes are not a whole number of " + std::to_string(record_length) +
                    "-byte records");
  }
}

}  // namespace krzdata
