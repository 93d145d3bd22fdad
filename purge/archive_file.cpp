// The archive file: zlib's deflate in its gzip framing, written through the
// system-call seam so that a test can make any write or flush fail.
#include "purge/archive_file.hpp"

#include <fcntl.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

#include "runtime/checksum.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

// Window bits of zlib's deflate and inflate: 15 for the largest window, plus
// 16 for the gzip framing that zcat reads.
constexpr int kGzipWindowBits = 15 + 16;
// zlib's own default level, spelled out because deflateInit2 has no way to leave it out.
constexpr int kMemoryLevel = 8;
// An archive is written once and read rarely: the fastest level keeps the
// purge's cost low and still shrinks the repetitive lines many times over.
constexpr int kCompressionLevel = Z_BEST_SPEED;
// Serves both ways: the size of the output and input buffers, and the amount of gathered lines
// that starts a compression. It must fit zlib's uInt counts.
constexpr std::size_t kBufferBytes = 256u << 10;

[[noreturn]] void raise_io(const std::string& what, const std::string& path, int error) {
  rt_raise(codes::kFileIo, what + " " + path + ": " + failure_reason(error));
}

[[noreturn]] void raise_damaged(const std::string& path, const char* what) {
  rt_raise(codes::kFileIo, "cannot read the archive " + path + ": " + what);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

struct ArchiveWriter::Compressor {
  // The zeroed stream leaves zlib's allocator hooks null, which makes deflateInit2 take its
  // default ones.
  z_stream stream{};
  std::vector<unsigned char> output = std::vector<unsigned char>(kBufferBytes);
  // Set only after deflateInit2 has succeeded. The constructor can raise before that, and
  // deflateEnd must not run on a stream that was never set up.
  bool started = false;
  ~Compressor() {
    if (started) deflateEnd(&stream);
  }
};

ArchiveWriter::ArchiveWriter(std::string path, mode_t permissions)
    : path_(std::move(path)), compressor_(std::make_unique<Compressor>()) {
  file_ =
      Descriptor::open(path_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (!file_.is_open()) raise_io("cannot create", path_, errno);
  if (deflateInit2(&compressor_->stream, kCompressionLevel, Z_DEFLATED, kGzipWindowBits,
                   kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    rt_raise(codes::kOutOfMemory, "no memory to compress the archive " + path_);
  }
  compressor_->started = true;
  // write_out works out the filled part from avail_out, so the stream must start with the whole
  // buffer free.
  compressor_->stream.next_out = compressor_->output.data();
  compressor_->stream.avail_out = static_cast<uInt>(kBufferBytes);
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::add_line(std::string_view line) {
  pending_.append(line);
  pending_.push_back('\n');
  // Lines gather until they make a piece worth a deflate call. The check follows the append, so a
  // line is never split between pieces, and one longer than the buffer simply makes a larger
  // piece. What stays below the limit waits for finish.
  if (pending_.size() >= kBufferBytes) {
    compress(pending_, false);
    pending_.clear();
  }
}

// Without last, the loop ends once the input is taken in, though zlib may still hold output back
// for later calls. With last, it goes on until Z_STREAM_END, even for empty bytes, since the held
// output and the gzip trailer have yet to come out.
void ArchiveWriter::compress(std::string_view bytes, bool last) {
  z_stream& s = compressor_->stream;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  for (;;) {
    const int result = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR is let through on purpose: it only says that this call could make no progress,
    // and the stream stays usable.
    if (result == Z_STREAM_ERROR) rt_raise(codes::kFileIo, "cannot compress the archive " + path_);
    // deflate cannot go on without output room, so a full buffer is written and reset before the
    // next call.
    if (s.avail_out == 0) write_out();
    if (last ? result == Z_STREAM_END : s.avail_in == 0) break;
  }
}

void ArchiveWriter::write_out() {
  z_stream& s = compressor_->stream;
  // With 262144 bytes of buffer and 262044 still free, 100 bytes are written.
  const std::size_t bytes = kBufferBytes - s.avail_out;
  const auto* data = compressor_->output.data();
  if (bytes > 0 && !file_.write_at(written_, data, bytes)) raise_io("cannot write", path_, errno);
  // Checksum and size move on only after the write succeeded, so both describe the same bytes.
  // written_ is also the offset of the next write.
  checksum_ = crc32c(checksum_, {data, bytes});
  written_ += static_cast<std::int64_t>(bytes);
  s.next_out = compressor_->output.data();
  s.avail_out = static_cast<uInt>(kBufferBytes);
}

// To be called once, after the last add_line, because Z_FINISH ends the stream. A writer given no
// lines still produces a complete, empty gzip stream. The rest of the buffer must be written
// before the sync, and the sync needs the descriptor still open.
ArchiveSeal ArchiveWriter::finish() {
  compress(pending_, true);
  pending_.clear();
  write_out();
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

}  // namespace

// The view passed to each_line points into a local buffer and holds only during the call. Damage
// is found while reading, so each_line may already have had earlier lines when the error is
// raised.
void read_archive_lines(const std::string& path,
                        const std::function<void(std::string_view line)>& each_line) {
  const Descriptor file = Descriptor::open(path, O_RDONLY | O_CLOEXEC);
  if (!file.is_open()) raise_io("cannot open", path, errno);
  Decompressor d;
  if (inflateInit2(&d.stream, kGzipWindowBits) != Z_OK) {
    rt_raise(codes::kOutOfMemory, "no memory to read the archive " + path);
  }
  d.started = true;
  std::vector<unsigned char> input(kBufferBytes), output(kBufferBytes);
  // The start of a line whose end has not been decompressed yet, carried over from one buffer to
  // the next.
  std::string partial;
  std::int64_t offset = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const std::int64_t got = file.read_at(offset, input.data(), input.size());
    if (got < 0) raise_io("cannot read", path, errno);
    // Reached by a truncated file and by an empty one: the file is over, but the stream has not
    // reported its end.
    if (got == 0) raise_damaged(path, "the compressed stream ends early");
    offset += got;
    d.stream.next_in = input.data();
    d.stream.avail_in = static_cast<uInt>(got);
    // A full output buffer may leave more to give for the same input.
    bool output_full = true;
    while ((d.stream.avail_in > 0 || output_full) && result != Z_STREAM_END) {
      d.stream.next_out = output.data();
      d.stream.avail_out = static_cast<uInt>(output.size());
      result = inflate(&d.stream, Z_NO_FLUSH);
      // When the output was filled exactly as the input ran out, the extra call finds nothing to
      // do and gives this result. It produced no bytes, so leaving before the append loses
      // nothing.
      if (result == Z_BUF_ERROR && d.stream.avail_in == 0) break;  // needs more input
      // inflate checks the trailer's CRC and length before it reports the end, so altered content
      // is refused here too.
      if (result != Z_OK && result != Z_STREAM_END) raise_damaged(path, "not a gzip stream");
      output_full = d.stream.avail_out == 0;
      partial.append(reinterpret_cast<const char*>(output.data()),
                     output.size() - d.stream.avail_out);
      std::size_t start = 0;
      // From "ab\ncd\ne" the loop hands over "ab" and "cd" and leaves start at 6; the erase then
      // keeps "e" for the next buffer.
      for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos;
           start = end + 1) {
        each_line(std::string_view(partial).substr(start, end - start));
      }
      partial.erase(0, start);
    }
    if (result == Z_STREAM_END && d.stream.avail_in > 0) {
      raise_damaged(path, "bytes after the end of the compressed stream");
    }
  }
  // If the stream ended exactly where a read ended, avail_in was 0 and the check in the loop saw
  // nothing, so one more byte is asked for.
  if (file.read_at(offset, input.data(), 1) != 0) {
    raise_damaged(path, "bytes after the end of the compressed stream");
  }
  // add_line closes each line with a line end, so a remainder means the text is not whole. An
  // archive without lines passes.
  if (!partial.empty()) raise_damaged(path, "the last line has no line end");
}

}  // namespace krz
