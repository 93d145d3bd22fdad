// An open station file: its descriptor, its path and the checked system
// calls on it, every one through the system-call seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/descriptor.hpp"
#include "runtime/file_error.hpp"
#include "runtime/file_permissions.hpp"

namespace krz {

class FileHandle {
 public:
  // kExisting opens the file standing there, never through a link;
  // kCreateEmpty creates it anew, owner-only, in place of whatever a failed
  // run left there (create_work_file); kReadOnly opens it for reading alone,
  // and so may follow a link.
  enum class Mode { kExisting, kCreateEmpty, kReadOnly };

  // Opens for reading and writing (kReadOnly: reading); "FO" when it cannot ("cannot open PMAS:
  // no such file (/station/data/PMAS)").
  FileHandle(std::string path, Mode mode);
  // Takes over a descriptor already open on path.
  FileHandle(std::string path, Descriptor open_file);
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // Closes the descriptor if still open; never throws.
  ~FileHandle();

  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }

  // Each raises "IO" naming the file and the operation when the call fails.
  std::int64_t size();
  // Reads up to size bytes at offset; fewer only at the end of the file.
  std::size_t read_at(std::int64_t offset, void* buffer, std::size_t size);
  void write_at(std::int64_t offset, const void* buffer, std::size_t size);
  void truncate(std::int64_t size);
  void sync();
  // The permissions of the file it replaces or stands in for (named
  // model_name in an error); "FO" when the group cannot be given.
  void give_permissions(const FilePermissions& wanted, const std::string& model_name);
  void sync_bytes();
  // Closes the descriptor; "IO" when the close reports a failure.
  void close();
  // Writes out what the caller buffered, then closes. The descriptor is
  // closed even when the write-out fails; that failure is the one raised.
  template <class WriteOut>
  void close_after(WriteOut&& write_out) {
    try {
      write_out();
    } catch (...) {
      try {
        close();
      } catch (...) {
        // The write-out failure is the one to report.
      }
      throw;
    }
    close();
  }

  // Whether a write, truncation or flush of the file has ever failed: the
  // file may then lack what was written before, and the way to the error
  // program must not write out more of it (Channels::release_after_error).
  bool write_failed() const { return write_failed_; }

  // "IO" with a text naming the file, the operation and errno's reason.
  [[noreturn]] void raise_io(const char* operation, int error) const;

 private:
  [[noreturn]] void raise_write_failure(const char* operation, int error);

  std::string path_;
  std::string name_;
  Descriptor file_;
  bool write_failed_ = false;
};

}  // namespace krz
