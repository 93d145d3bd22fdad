// The archive file of a purge: JSON lines compressed in the gzip format, one
// writer that makes it durable and one reader, shared by krz and krzdata.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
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
// the umask. The archive is made of pieces: each piece's lines are made and
// compressed on a thread of their own, several pieces at once, and written
// in the order they were given. Nothing is on the disk for certain until
// finish has returned. Every failure raises "IO" naming the file; a writer
// abandoned before finish leaves a partial file for its caller to remove.
class ArchiveWriter {
 public:
  ArchiveWriter(std::string path, mode_t permissions);
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  ~ArchiveWriter();

  // make_lines gives the piece's lines, each ending in a line end. It runs
  // on another thread: it must own what it reads, and raise nothing.
  using MakeLines = std::function<std::string()>;
  void add_piece(MakeLines make_lines);
  // Pieces of about this many bytes of lines keep every core busy with
  // little memory: one piece per core, and one more, are in hand at most.
  static constexpr std::size_t kPieceBytes = 1u << 20;

  // The pieces compressed and written out, flushed to the disk and closed.
  // The name in its directory is the caller's to flush.
  ArchiveSeal finish();

 private:
  void write_oldest();
  void write_out(std::string_view bytes);

  std::string path_;
  Descriptor file_;
  // The pieces being made and compressed, oldest first.
  std::deque<std::future<std::optional<std::string>>> in_flight_;
  std::int64_t written_ = 0;
  std::uint32_t checksum_ = 0;
};

// Calls each_line with every line of an archive file, without its line end.
// "IO" when the file cannot be read or is not a whole compressed stream.
void read_archive_lines(const std::string& path,
                        const std::function<void(std::string_view line)>& each_line);

}  // namespace krz
