// The archive writer: pieces made a part at a time, more of them than there
// are compressors and compressing to more than a compressor holds at once,
// give the bytes of each piece's lines compressed in one call, in order.
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "purgefiles/archive_file.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

// One gzip member of the text, made by zlib in one call with the writer's
// settings: the bytes an archive held before its pieces were made in parts.
std::string member_in_one_call(const std::string& text) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string member(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(member.data());
  stream.avail_out = static_cast<uInt>(member.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  member.resize(stream.total_out);
  deflateEnd(&stream);
  return member;
}

// Lines of hexadecimal noise (compressing to about half) or of one repeated
// record (compressing to almost nothing), about bytes long in all.
std::vector<std::string> piece_lines(std::size_t bytes, bool noisy, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> lines;
  for (std::size_t made = 0; made < bytes;) {
    std::string line = "{\"record\":" + std::to_string(lines.size()) + ",\"slot\":\"";
    for (int i = 0; i < 200; ++i) line += noisy ? "0123456789abcdef"[random() % 16] : 'a';
    line += "\"}\n";
    made += line.size();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PiecesCase {
  const char* what;
  std::vector<std::size_t> piece_bytes;  // none: an archive of no piece
  bool noisy;
  bool at_once;  // each piece's lines given in one text
};

TEST(ArchiveWriter, GivesEachPieceAsOneMemberInOrderWhateverItsParts) {
  const std::size_t big = 3 * ArchiveWriter::kPieceBytes;
  const PiecesCase cases[] = {
      {"no piece: one empty member", {}, false, false},
      {"one empty piece", {0}, false, false},
      {"one piece of many parts, compressed to much", {big}, true, false},
      {"one piece of many parts, compressed to little", {big}, false, false},
      {"more pieces than compressors", std::vector<std::size_t>(21, 100'000), true, false},
      {"large and small pieces by turns", {big, 10, big, 0, 70'000, big}, true, false},
      {"pieces given at once", {big, 500, big}, true, true},
  };
  const fs::path dir =
      fs::temp_directory_path() / ("krz-archive-writer-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const PiecesCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / "archive.jsonl.gz";
    fs::remove(path);
    std::string expected;
    std::vector<std::string> expected_lines;
    {
      ArchiveWriter writer(path.string(), 0600);
      unsigned seed = 1;
      for (std::size_t bytes : c.piece_bytes) {
        auto lines =
            std::make_shared<const std::vector<std::string>>(piece_lines(bytes, c.noisy, seed++));
        expected += member_in_one_call(joined(*lines));
        for (const std::string& line : *lines) expected_lines.push_back(line);
        if (c.at_once) {
          writer.add_piece(ArchiveWriter::MakeLines([lines] { return joined(*lines); }));
        } else {
          writer.add_piece(ArchiveWriter::WriteLines([lines](ArchiveWriter::PieceLines& out) {
            for (const std::string& line : *lines) {
              out.text() += line;
              out.lines_added();
            }
          }));
        }
      }
      if (c.piece_bytes.empty()) expected = member_in_one_call("");
      const ArchiveSeal seal = writer.finish();
      EXPECT_EQ(seal.size, static_cast<std::int64_t>(expected.size()));
    }
    EXPECT_TRUE(file_bytes(path) == expected);
    std::vector<std::string> read;
    read_archive_lines(path.string(),
                       [&](std::string_view line) { read.push_back(std::string(line) + "\n"); });
    EXPECT_TRUE(read == expected_lines);
  }
  fs::remove_all(dir);
}

// A writer given up with pieces still in its compressors (the caller met an
// error) waits for them and goes away; the partial file is the caller's.
TEST(ArchiveWriter, AbandonedWithPiecesInHandGoesAwayQuietly) {
  const fs::path dir =
      fs::temp_directory_path() / ("krz-archive-abandoned-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    ArchiveWriter writer((dir / "archive.jsonl.gz").string(), 0600);
    for (unsigned seed = 1; seed <= 12; ++seed) {
      auto lines = std::make_shared<const std::string>(
          joined(piece_lines(3 * ArchiveWriter::kPieceBytes, true, seed)));
      writer.add_piece(ArchiveWriter::MakeLines([lines] { return *lines; }));
    }
  }
  EXPECT_TRUE(fs::exists(dir / "archive.jsonl.gz"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace krz::testing
