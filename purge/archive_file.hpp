// The archive file of a purge: JSON lines compressed in the gzip format, one
// writer that makes it durable and one reader, shared by krz and krzdata.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/descriptor.hpp"

namespace krz {

// What a finished archive file is: its size and the CRC-32C of its bytes as
// written, so that a later run can tell it is the same file, whole.
struct ArchiveSeal {
  std::int64_t size = 0;
  std::uint32_t checksum = 0;
  friend bool operator==(const ArchiveSeal&, const ArchiveSeal&) = default;
};

// Writes one archive file. The file is created exclusively (never through a
// link, never over a file already there) with the permissions given, less
// the umask. Nothing is on the disk for certain until finish has returned.
// Every failure raises "IO" naming the file; a writer abandoned before
// finish leaves a partial file for its caller to remove.
class ArchiveWriter {
 public:
  ArchiveWriter(std::string path, mode_t permissions);
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  ~ArchiveWriter();

  // One JSON line; the line end is added.
  void add_line(std::string_view line);
  // The compressed stream ended, written out, flushed to the disk and closed.
  // The name in its directory is the caller's to flush.
  ArchiveSeal finish();

 private:
  void compress_pieces();
  void write_compressed();
  void write_out(std::string_view bytes);

  std::string path_;
  Descriptor file_;
  std::string pending_;              // lines of the piece being filled
  std::vector<std::string> pieces_;  // full pieces waiting to be compressed
  // Pieces being compressed, and their members to come.
  std::vector<std::string> in_flight_pieces_;
  std::vector<std::future<std::optional<std::string>>> in_flight_;
  std::int64_t written_ = 0;
  std::uint32_t checksum_ = 0;
};

// Calls each_line with every line of an archive file, without its line end.
// "IO" when the file cannot be read or is not a whole compressed stream.
void read_archive_lines(const std::string& path,
                        const std::function<void(std::string_view line)>& each_line);

}  // namespace krz
