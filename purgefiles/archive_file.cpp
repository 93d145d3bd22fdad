// The archive file: zlib's deflate in its gzip framing, written through the
// system-call seam so that a test can make any write or flush fail.
#include "purgefiles/archive_file.hpp"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>
#include <thread>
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

// One gzip member holding the bytes; nothing when zlib has no memory.
// Touches nothing but its own stream, so pieces compress side by side.
std::optional<std::string> gzip_member(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::string member(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(member.data());
  stream.avail_out = static_cast<uInt>(member.size());
  const int result = deflate(&stream, Z_FINISH);
  member.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  return member;
}

unsigned compressors() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostCompressors);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

ArchiveWriter::ArchiveWriter(std::string path, mode_t permissions) : path_(std::move(path)) {
  file_ =
      Descriptor::open(path_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (!file_.is_open()) raise_io("cannot create", path_, errno);
}

// A writer abandoned after an error waits for its compressors.
ArchiveWriter::~ArchiveWriter() {
  for (auto& member : in_flight_) member.wait();
}

// Each piece goes to a compressor at once; the oldest is written out as
// soon as every core has one, so that the cores never wait for each other.
void ArchiveWriter::add_piece(MakeLines make_lines) {
  in_flight_.push_back(std::async(std::launch::async,
                                  [make = std::move(make_lines)] { return gzip_member(make()); }));
  while (in_flight_.size() > compressors()) write_oldest();
}

void ArchiveWriter::write_oldest() {
  std::optional<std::string> member = in_flight_.front().get();
  in_flight_.pop_front();
  if (!member) rt_raise(codes::kOutOfMemory, "no memory to compress the archive " + path_);
  write_out(*member);
}

void ArchiveWriter::write_out(std::string_view bytes) {
  if (!file_.write_at(written_, bytes.data(), bytes.size())) raise_io("cannot write", path_, errno);
  checksum_ =
      crc32c(checksum_, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  written_ += static_cast<std::int64_t>(bytes.size());
}

ArchiveSeal ArchiveWriter::finish() {
  // An archive of no records is one empty member: still a gzip file.
  if (in_flight_.empty() && written_ == 0) add_piece([] { return std::string(); });
  while (!in_flight_.empty()) write_oldest();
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
