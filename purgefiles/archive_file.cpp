// The archive file: zlib's deflate in its gzip framing, written through the
// system-call seam so that a test can make any write or flush fail.
#include "purgefiles/archive_file.hpp"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/checksum.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

// Window bits of zlib's deflate and inflate: 15 for the largest window, plus
// 16 for the gzip framing that zcat reads.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
// An archive is written once and read rarely: the fastest level keeps the
// purge's cost low and still shrinks the repetitive lines several times over.
constexpr int kCompressionLevel = Z_BEST_SPEED;
// Each piece is a whole gzip member: gzip readers, zcat among them, take
// members one after another as one stream.
constexpr unsigned kMostCompressors = 8;
constexpr std::size_t kReadBytes = 256u << 10;

[[noreturn]] void raise_io(const std::string& what, const std::string& path, int error) {
  rt_raise(codes::kFileIo, what + " " + path + ": " + failure_reason(error));
}

[[noreturn]] void raise_damaged(const std::string& path, const char* what) {
  rt_raise(codes::kFileIo, "cannot read the archive " + path + ": " + what);
}

unsigned compressors() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostCompressors);
}

// The compressed bytes a compressor holds before it hands them to the file:
// a piece of the dropped records compresses to about this, in one write.
constexpr std::size_t kOutputBytes = 256u << 10;

}  // namespace

// A deflate stream with the archive's settings, made once and reset for each
// member: a reset stream gives the bytes a new one would, and the bytes do
// not depend on how the text is cut into parts.
class MemberStream {
 public:
  MemberStream() = default;
  MemberStream(const MemberStream&) = delete;
  MemberStream& operator=(const MemberStream&) = delete;
  ~MemberStream() {
    if (ready_) deflateEnd(&stream_);
  }

  // False when zlib has no memory.
  bool begin() {
    if (ready_) return deflateReset(&stream_) == Z_OK;
    ready_ = deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                          Z_DEFAULT_STRATEGY) == Z_OK;
    return ready_;
  }

  // The text through deflate into out from used on; a full out is given to
  // out_full, which empties it (used back to 0). Z_FINISH ends the member.
  template <typename OutFull>
  bool deflate_text(std::string_view text, int flush, std::span<Bytef> out, std::size_t& used,
                    OutFull&& out_full) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream_.avail_in = static_cast<uInt>(text.size());
    for (;;) {
      if (used == out.size()) out_full();
      stream_.next_out = out.data() + used;
      stream_.avail_out = static_cast<uInt>(out.size() - used);
      const int result = deflate(&stream_, flush);
      used = out.size() - stream_.avail_out;
      if (result == Z_STREAM_ERROR) return false;
      if (flush == Z_FINISH ? result == Z_STREAM_END
                            : stream_.avail_in == 0 && stream_.avail_out > 0) {
        return true;
      }
    }
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// One thread, its deflate stream and its buffers, taking one piece at a time
// and making it one gzip member; it touches nothing but its own, so that
// pieces compress side by side.
class ArchiveWriter::Compressor final : public ArchiveWriter::PieceLines {
 public:
  Compressor() : output_(std::make_unique_for_overwrite<Bytef[]>(kOutputBytes)) {
    text_.reserve(kPartBytes + kPartBytes / 4);
    thread_ = std::thread([this] { run(); });
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  // A piece still in hand is compressed to its end and its bytes dropped.
  ~Compressor() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The caller's: the compressor has handed over all of its last piece.
  void start(WriteLines write_lines) {
    {
      const std::lock_guard lock(mutex_);
      piece_ = std::move(write_lines);
    }
    changed_.notify_all();
  }

  // The caller's: the piece's next compressed bytes, valid until taken.
  struct Output {
    std::string_view bytes;
    bool last = false;
    bool failed = false;  // zlib had no memory: the piece is not whole
  };
  Output next_output() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return output_ready_; });
    return {{reinterpret_cast<const char*>(output_.get()), output_used_}, last_, failed_};
  }
  void output_taken() {
    {
      const std::lock_guard lock(mutex_);
      output_ready_ = false;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      WriteLines piece;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return piece_ || stopping_; });
        if (!piece_) return;
        piece = std::move(piece_);
        piece_ = nullptr;
      }
      compress(std::move(piece));
    }
  }

  void compress(WriteLines piece) {
    bool whole = false;
    try {
      if (stream_.begin()) {
        text_.clear();
        piece(*this);
        piece = nullptr;  // what the piece's lines were made of goes at once
        whole = deflate_text(Z_FINISH);
      }
    } catch (const std::bad_alloc&) {
      whole = false;
    }
    text_.clear();
    hand_over(true, !whole);
  }

  void compress_part() override {
    if (!deflate_text(Z_NO_FLUSH)) failed_part_ = true;
    text_.clear();
  }

  // The text through deflate; a full output handed over on the way.
  bool deflate_text(int flush) {
    if (failed_part_) return false;
    return stream_.deflate_text(text_, flush, {output_.get(), kOutputBytes}, output_used_,
                                [this] { hand_over(false, false); });
  }

  // Waits until the caller has written the bytes, or drops them when the
  // writer is going away.
  void hand_over(bool last, bool failed) {
    std::unique_lock lock(mutex_);
    if (!stopping_) {
      output_ready_ = true;
      last_ = last;
      failed_ = failed;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !output_ready_ || stopping_; });
    }
    output_ready_ = false;
    output_used_ = 0;
    if (last) failed_part_ = false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  WriteLines piece_;  // given, not yet taken
  bool stopping_ = false;
  // The compressed bytes not yet written; the caller reads them only while
  // output_ready_ holds the thread back.
  std::unique_ptr<Bytef[]> output_;
  std::size_t output_used_ = 0;
  bool output_ready_ = false, last_ = false, failed_ = false;
  bool failed_part_ = false;  // the thread's own
  MemberStream stream_;
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// Lines compressed as they come
// ---------------------------------------------------------------------------

CompressedLines::CompressedLines() = default;
CompressedLines::~CompressedLines() = default;

void CompressedLines::append(std::string_view lines) {
  if (!stream_) {
    stream_ = std::make_unique<MemberStream>();
    failed_ = !stream_->begin();
    part_.reserve(ArchiveWriter::kPartBytes + ArchiveWriter::kPartBytes / 4);
  }
  part_.append(lines);
  if (part_.size() >= ArchiveWriter::kPartBytes) compress(Z_NO_FLUSH);
}

void CompressedLines::compress(int flush) {
  if (!failed_) {
    Bytef out[16u << 10];
    std::size_t used = 0;
    const auto keep = [&] {
      member_.append(reinterpret_cast<const char*>(out), used);
      used = 0;
    };
    failed_ = !stream_->deflate_text(part_, flush, out, used, keep);
    keep();
  }
  part_.clear();
}

std::optional<std::string> CompressedLines::finish() {
  if (!stream_) return std::string();
  compress(Z_FINISH);
  const bool whole = !failed_;
  stream_.reset();
  failed_ = false;
  part_ = std::string();
  std::string member = std::exchange(member_, std::string());
  if (!whole) return std::nullopt;
  return member;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

ArchiveWriter::ArchiveWriter(std::string path, mode_t permissions)
    : path_(std::move(path)), most_compressors_(compressors()) {
  file_ =
      Descriptor::open(path_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (!file_.is_open()) raise_io("cannot create", path_, errno);
}

// A writer abandoned after an error waits for its compressors.
ArchiveWriter::~ArchiveWriter() = default;

// A compressor is started with the first piece that needs it, so that an
// archive of one piece has one thread.
ArchiveWriter::Compressor& ArchiveWriter::compressor_of(std::size_t piece) {
  const std::size_t index = piece % most_compressors_;
  if (index == compressors_.size()) compressors_.push_back(std::make_unique<Compressor>());
  return *compressors_[index];
}

// Each piece goes to a compressor at once; the oldest is written out when
// every compressor has one, so that the cores never wait for each other.
void ArchiveWriter::add_piece(WriteLines write_lines) {
  while (pieces_added_ - pieces_written_ >= most_compressors_) write_oldest();
  compressor_of(pieces_added_).start(std::move(write_lines));
  ++pieces_added_;
}

void ArchiveWriter::add_piece(MakeLines make_lines) {
  add_piece(WriteLines([make = std::move(make_lines)](PieceLines& lines) {
    lines.text() = make();
    lines.lines_added();
  }));
}

void ArchiveWriter::write_oldest() {
  Compressor& compressor = *compressors_[pieces_written_ % most_compressors_];
  for (bool last = false; !last;) {
    const Compressor::Output output = compressor.next_output();
    if (output.failed) {
      compressor.output_taken();
      rt_raise(codes::kOutOfMemory, "no memory to compress the archive " + path_);
    }
    if (!output.bytes.empty()) write_out(output.bytes);
    last = output.last;
    compressor.output_taken();
  }
  ++pieces_written_;
}

void ArchiveWriter::write_out(std::string_view bytes) {
  if (!file_.write_at(written_, bytes.data(), bytes.size())) raise_io("cannot write", path_, errno);
  checksum_ =
      crc32c(checksum_, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  written_ += static_cast<std::int64_t>(bytes.size());
}

void ArchiveWriter::add_member(CompressedLines& lines) {
  while (pieces_written_ < pieces_added_) write_oldest();
  const std::optional<std::string> member = lines.finish();
  if (!member) rt_raise(codes::kOutOfMemory, "no memory to compress the archive " + path_);
  write_out(*member);
}

ArchiveSeal ArchiveWriter::finish() {
  // An archive of no records is one empty member: still a gzip file.
  if (pieces_added_ == 0 && written_ == 0) add_piece(MakeLines([] { return std::string(); }));
  while (pieces_written_ < pieces_added_) write_oldest();
  if (!file_.sync()) raise_io("cannot flush", path_, errno);
  if (!file_.close()) raise_io("cannot close", path_, errno);
  return {written_, checksum_};
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

namespace {

struct Decompressor {
  z_stream stream{};
  bool started = false;
  ~Decompressor() {
    if (started) inflateEnd(&stream);
  }
};

// Calls each_line for every whole line in text and keeps the rest.
void take_lines(std::string& text, const std::function<void(std::string_view line)>& each_line) {
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    each_line(std::string_view(text).substr(start, end - start));
  }
  text.erase(0, start);
}

}  // namespace

void read_archive_lines(const std::string& path,
                        const std::function<void(std::string_view line)>& each_line) {
  const Descriptor file = Descriptor::open(path, O_RDONLY | O_CLOEXEC);
  if (!file.is_open()) raise_io("cannot open", path, errno);
  Decompressor d;
  if (inflateInit2(&d.stream, kGzipWindowBits) != Z_OK) {
    rt_raise(codes::kOutOfMemory, "no memory to read the archive " + path);
  }
  d.started = true;
  std::vector<unsigned char> input(kReadBytes), output(kReadBytes);
  std::string partial;
  std::int64_t offset = 0;
  bool in_member = false;
  int members = 0;
  for (;;) {
    if (d.stream.avail_in == 0) {
      const std::int64_t got = file.read_at(offset, input.data(), input.size());
      if (got < 0) raise_io("cannot read", path, errno);
      if (got == 0) break;
      offset += got;
      d.stream.next_in = input.data();
      d.stream.avail_in = static_cast<uInt>(got);
    }
    if (!in_member) {
      if (members > 0) inflateReset(&d.stream);
      in_member = true;
      ++members;
    }
    d.stream.next_out = output.data();
    d.stream.avail_out = static_cast<uInt>(output.size());
    const int result = inflate(&d.stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      raise_damaged(path, "not a gzip stream");
    }
    partial.append(reinterpret_cast<const char*>(output.data()),
                   output.size() - d.stream.avail_out);
    take_lines(partial, each_line);
    if (result == Z_STREAM_END) in_member = false;
  }
  if (in_member || members == 0) raise_damaged(path, "the compressed stream ends early");
  if (!partial.empty()) raise_damaged(path, "the last line has no line end");
}

}  // namespace krz
