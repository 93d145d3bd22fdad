// The purge log file and its lines: appending, rotation past the limit, a
// line cut short, and texts that come back as the bytes they were.
#include <fstream>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "purgefiles/json_object.hpp"
#include "purgefiles/purge_log.hpp"
#include "purgefiles/purge_log_file.hpp"
#include "purgefiles/purge_log_format.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/system_calls.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------------------------
// Appending and rotation
// ---------------------------------------------------------------------------

constexpr std::size_t kLimit = purge_log::kRotateAboveBytes;
const std::string kLine = "{\"run\":2}\n";

// Lines of a log of the given size, the last ending in a line end.
std::string lines_of_size(std::size_t size) {
  return std::string(size - 1, 'x') + "\n";
}

struct AppendCase {
  const char* what;
  std::optional<std::string> log, rotated;  // before; none: no such file
  std::string log_after;
  std::optional<std::string> rotated_after;
};

TEST(PurgeLogFile, AppendsOrRotatesOnceBeforeTheLimit) {
  const std::string full = lines_of_size(kLimit - kLine.size() + 1);
  const std::string just_fits = lines_of_size(kLimit - kLine.size());
  const AppendCase cases[] = {
      {"no log yet", std::nullopt, std::nullopt, kLine, std::nullopt},
      {"room left", "{\"run\":1}\n", std::nullopt, "{\"run\":1}\n" + kLine, std::nullopt},
      {"the line just fits", just_fits, std::nullopt, just_fits + kLine, std::nullopt},
      {"the line would pass the limit", full, std::nullopt, kLine, full},
      {"an older rotated log is replaced", full, "older\n", kLine, full},
      // A line cut short by a full disk or a power loss stays the one
      // damaged line: the next begins on a line of its own.
      {"a line cut short", "{\"run\":1}\n{\"ru", std::nullopt, "{\"run\":1}\n{\"ru\n" + kLine,
       std::nullopt},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.what);
    Station station;
    const fs::path log = station.status_dir() / "KRZLOG";
    const fs::path rotated = station.status_dir() / "KRZLOG.1";
    if (c.log) std::ofstream(log, std::ios::binary) << *c.log;
    if (c.rotated) std::ofstream(rotated, std::ios::binary) << *c.rotated;

    EXPECT_TRUE(append_to_purge_log(station.status_dir().string() + "/", kLine));
    EXPECT_EQ(station.file_bytes(log), c.log_after);
    EXPECT_EQ(fs::exists(rotated) ? std::optional(station.file_bytes(rotated)) : std::nullopt,
              c.rotated_after);
  }
}

// The disk fills in the middle of the line: what was written of it is taken
// back, and a log this append created is not left empty.
TEST(PurgeLogFile, ADiskThatFillsMidLineLeavesNoPartOfIt) {
  for (const std::optional<std::string>& before :
       {std::optional<std::string>("{\"run\":1}\n"), std::optional<std::string>()}) {
    Station station;
    const fs::path log = station.status_dir() / "KRZLOG";
    if (before) std::ofstream(log, std::ios::binary) << *before;
    {
      ScopedSystemCalls saved;
      system_calls().pwrite = [](int fd, const void* buffer, std::size_t size, off_t offset) {
        if (size < 2) {
          errno = ENOSPC;
          return ssize_t{-1};
        }
        return posix_system_calls().pwrite(fd, buffer, size / 2, offset);
      };
      EXPECT_FALSE(append_to_purge_log(station.status_dir().string() + "/", kLine));
    }
    EXPECT_EQ(fs::exists(log) ? std::optional(station.file_bytes(log)) : std::nullopt, before);
  }
}

// The line is flushed in every case; the name of a log created anew by a
// flush of its directory, unless the run owes that directory a flush before
// the next program starts (the hand-over file's), which then makes it
// durable.
TEST(PurgeLogFile, ANewLogsNameIsFlushedWithItsDirectoryOrLeftToTheFlushOwed) {
  struct Case {
    const char* what;
    bool log_before;
    const char* owed_beside;  // a file whose directory is owed a flush, "" for none
    int file_flushes, directory_flushes;
  };
  const Case cases[] = {
      {"a new log", false, "", 1, 1},
      {"a new log beside the hand-over file", false, "qzcommon.$$$", 1, 0},
      {"a new log, another directory owed", false, "../trans/KRZJRNL", 1, 1},
      {"a log already there", true, "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station station;
    const std::string prefix = station.status_dir().string() + "/";
    if (c.log_before) std::ofstream(prefix + "KRZLOG", std::ios::binary) << "{\"run\":1}\n";
    OwedDirectoryFlushes owed;
    if (*c.owed_beside) owed.owe_parent_of(prefix + c.owed_beside);
    static int file_flushes, directory_flushes;
    file_flushes = directory_flushes = 0;
    {
      ScopedSystemCalls saved;
      system_calls().fsync = [](int fd) {
        ++file_flushes;
        return posix_system_calls().fsync(fd);
      };
      system_calls().sync_directory = [](const char* path) {
        ++directory_flushes;
        return posix_system_calls().sync_directory(path);
      };
      EXPECT_TRUE(append_to_purge_log(prefix, kLine, {}, &owed));
    }
    EXPECT_EQ(file_flushes, c.file_flushes);
    EXPECT_EQ(directory_flushes, c.directory_flushes);
  }
}

TEST(PurgeLogFile, MissingDirectoryIsReportedNotRaised) {
  Station station;
  EXPECT_FALSE(append_to_purge_log((station.root() / "nowhere").string() + "/", kLine));
  EXPECT_FALSE(fs::exists(station.root() / "nowhere"));
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

// Station texts are bytes: each comes back from the JSON as the code point
// of its number, whatever it is.
TEST(PurgeLogLine, TextsComeBackAsTheirBytes) {
  const std::string bytes[] = {
      "plain text",
      "quote \" and backslash \\",
      "line\nend\ttab\r\x01\x1f\x7f",
      std::string("zero \0 byte", 11),
      "high \x80\xe4\xff bytes",
  };
  for (const std::string& text : bytes) {
    const std::string quoted = json_quoted(text);
    for (char c : quoted) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << quoted;
    const std::string utf8 = json::parse(quoted).get<std::string>();
    std::string back;  // each code point, all below U+0100, as one byte
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const auto lead = static_cast<unsigned char>(utf8[i]);
      back += lead < 0x80 ? utf8[i] : static_cast<char>(((lead & 0x03) << 6) | (utf8[++i] & 0x3F));
    }
    EXPECT_EQ(back, text) << quoted;
  }
}

TEST(PurgeLogLine, HoldsEveryFieldInItsOrderWithNullForWhatWasNotCounted) {
  PurgeLogEntry entry;
  entry.end = entry.start.steady_time + std::chrono::milliseconds(1234);
  entry.today = "120192";
  entry.version = "KRZ-3.5:11/24/92";
  entry.next = "ZAFAIL";
  entry.error = LoggedError{"DC", "patient 1: the chain does not reach END", 96, "2"};
  entry.totals.patients_visited = 1;
  const std::string text = purge_log_line(entry);
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1);

  const auto line = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"started_at", "today", "version", "mode", "next",
                                            "error", "totals", "wall_seconds", "directories"}));
  EXPECT_TRUE(line["mode"].is_null());
  EXPECT_EQ(line["error"], nlohmann::ordered_json::parse(
                               R"({"code":"DC","text":"patient 1: the chain does not reach END",
                            "line":96,"record":"2"})"));
  EXPECT_EQ(line["totals"]["patients_visited"], 1);
  for (const PurgeTotalName& total : kPurgeTotalNames) {
    if (total.name != "patients_visited") {
      EXPECT_TRUE(line["totals"][total.name].is_null()) << total.name;
    }
  }
  EXPECT_EQ(line["wall_seconds"], 1.234);
}

}  // namespace
}  // namespace krz::testing
