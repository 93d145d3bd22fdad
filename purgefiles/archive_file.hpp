// The archive file of a purge: JSON lines compressed in the gzip format, one
// writer that makes it durable and one reader, shared by krz and krzdata.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

class MemberStream;

// One gzip member made on the caller's thread as its lines come, for lines
// gathered over a pass whose end decides whether they are archived: only the
// compressed bytes are kept.
class CompressedLines {
 public:
  CompressedLines();
  CompressedLines(const CompressedLines&) = delete;
  CompressedLines& operator=(const CompressedLines&) = delete;
  ~CompressedLines();

  // Whole lines, each ending in a line end.
  void append(std::string_view lines);
  bool empty() const { return stream_ == nullptr; }
  // The member's bytes, nothing when zlib had no memory; empty again after.
  std::optional<std::string> finish();

 private:
  void compress(int flush);

  std::unique_ptr<MemberStream> stream_;  // none before the first line
  bool failed_ = false;
  std::string part_;
  std::string member_;
};

// Writes one archive file. The file is created exclusively (never through a
// link, never over a file already there) with the permissions given, less
// the umask. The archive is made of pieces: each piece's lines are made and
// compressed on a thread of its own, several pieces at once, and written in
// the order they were given. Nothing is on the disk for certain until
// finish has returned. Every failure raises "IO" naming the file; a writer
// abandoned before finish leaves a partial file for its caller to remove.
//
// Memory stays the same whatever the archive's length: a few compressors,
// started with the first pieces and kept to the end, each with its own
// buffers, made once and used for every piece it takes; a piece's lines are
// compressed a part at a time as they are made, and its compressed bytes
// handed to the file in bounded runs.
class ArchiveWriter {
 public:
  ArchiveWriter(std::string path, mode_t permissions);
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  ~ArchiveWriter();

  // The lines of one piece as they are made, on its compressor's thread:
  // whole lines, each ending in a line end, are appended to text(), and
  // lines_added() called after them; a part's worth is then compressed and
  // the text emptied, so that a piece of any length holds no more than a
  // part of its lines.
  class PieceLines {
   public:
    std::string& text() { return text_; }
    void lines_added() {
      if (text_.size() >= kPartBytes) compress_part();
    }

   protected:
    PieceLines() = default;
    ~PieceLines() = default;
    std::string text_;

   private:
    virtual void compress_part() = 0;
  };
  static constexpr std::size_t kPartBytes = 64u << 10;

  // write_lines gives the piece's lines to the PieceLines it is called
  // with. It runs on another thread: it must own what it reads, and raise
  // nothing.
  using WriteLines = std::function<void(PieceLines& lines)>;
  void add_piece(WriteLines write_lines);
  // The same for a piece whose lines are made at once.
  using MakeLines = std::function<std::string()>;
  void add_piece(MakeLines make_lines);
  // Pieces of about this many bytes of lines keep every core busy with
  // little memory: one piece per compressor, and the one the caller is
  // gathering, are in hand at most.
  static constexpr std::size_t kPieceBytes = 1u << 20;

  // The lines' member, written after the pieces before it.
  void add_member(CompressedLines& lines);

  // The pieces compressed and written out, flushed to the disk and closed.
  // The name in its directory is the caller's to flush.
  ArchiveSeal finish();

 private:
  class Compressor;
  Compressor& compressor_of(std::size_t piece);
  void write_oldest();
  void write_out(std::string_view bytes);

  std::string path_;
  Descriptor file_;
  // Piece n goes to compressor n % their number, once the piece it had
  // before is written.
  std::size_t most_compressors_;
  std::vector<std::unique_ptr<Compressor>> compressors_;
  std::size_t pieces_added_ = 0;
  std::size_t pieces_written_ = 0;
  std::int64_t written_ = 0;
  std::uint32_t checksum_ = 0;
};

// Calls each_line with every line of an archive file, without its line end.
// "IO" when the file cannot be read or is not a whole compressed stream.
void read_archive_lines(const std::string& path,
                        const std::function<void(std::string_view line)>& each_line);

}  // namespace krz
