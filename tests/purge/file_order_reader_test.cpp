// The file-order reader's runs sized by what the file holds: every whole
// record served as it lies, passes started again from a smaller number, a
// record cut short at the end and one past the end refused, whether the run
// is the reader's own or one memory lent to reader after reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "purge/file_order_reader.hpp"
#include "tests/runtime/expect_error.hpp"
#include "tests/runtime/station_dir.hpp"

namespace krz::testing {
namespace {

constexpr std::size_t kLength = 65;

std::string file_of(std::size_t bytes) {
  std::string text(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 65) % 26);
  return text;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each whole record from 1 on in increasing steps of `step`, then again from
// the first: the bytes the file holds at each.
void expect_records(FileOrderReader& reader, const std::string& text, std::int64_t step) {
  const auto whole = static_cast<std::int64_t>(text.size() / kLength);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t record = 1; record <= whole; record += step) {
      const std::span<const std::uint8_t> slot = reader.slot(record);
      ASSERT_EQ(slot.size(), kLength);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(slot.data()), kLength),
                text.substr(static_cast<std::size_t>(record - 1) * kLength, kLength))
          << "record " << record << " pass " << pass;
    }
  }
}

struct Case {
  const char* what;
  std::size_t file_bytes;
  std::size_t run_bytes;
};

TEST(FileOrderReader, ServesEveryWholeRecordWhateverTheFileAndRunSizes) {
  const Case cases[] = {
      {"one record, a long run", kLength, 256u << 10},
      {"a record and a cut one, a long run", kLength + 30, 256u << 10},
      {"runs shorter than a record", 5 * kLength, 10},
      {"the file one run exactly", 16 * kLength, 16 * kLength},
      {"the file a record past the run", 17 * kLength, 16 * kLength},
      {"many runs, the last cut short", 100 * kLength + 64, 7 * kLength},
      {"a file shorter than the run", 40 * kLength, 256u << 10},
  };
  for (const bool lent : {false, true}) {
    ReadRunMemory memory;
    for (const Case& c : cases) {
      for (const std::int64_t step : {1, 3, 17}) {
        SCOPED_TRACE(std::string(c.what) + (lent ? ", lent memory" : ", its own run") + ", step " +
                     std::to_string(step));
        const StationDir dir;
        const std::string path = dir.path("TRANSREC");
        const std::string text = file_of(c.file_bytes);
        write_file(path, text);
        FileOrderReader reader(path, kLength, c.run_bytes, lent ? &memory : nullptr);
        expect_records(reader, text, step);
        const std::int64_t past = static_cast<std::int64_t>(c.file_bytes / kLength) + 1;
        expect_error([&] { reader.slot(past); }, codes::kRecordRange,
                     {"read of " + path + " record " + std::to_string(past), "beyond the end"});
        reader.close();
      }
    }
  }
}

TEST(FileOrderReader, AnEmptyFileHasNoRecord) {
  const StationDir dir;
  const std::string path = dir.path("TRANSRC2");
  write_file(path, "");
  FileOrderReader reader(path, kLength, 256u << 10);
  expect_error([&] { reader.slot(1); }, codes::kRecordRange, {"record 1", "beyond the end"});
}

}  // namespace
}  // namespace krz::testing
