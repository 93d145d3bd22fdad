// What stands where an old transaction file should be and cannot be read
// as one (nothing, a FIFO, a directory): the checksum and the file-order
// reader name the reason as every other open does, never as a number the
// system does not know.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "purge/file_order_reader.hpp"
#include "runtime/checksum.hpp"
#include "tests/runtime/expect_error.hpp"
#include "tests/runtime/station_dir.hpp"

namespace krz::testing {
namespace {

struct Reader {
  const char* what;
  std::function<void(const std::string&)> open;
};

struct Stand {
  const char* what;
  std::function<void(const std::string&)> make;
  const char* reason;
};

TEST(FileRefusalReason, ChecksumAndFileOrderReaderNameWhatStandsThere) {
  const Reader readers[] = {
      {"checksum", [](const std::string& path) { file_crc32c(path); }},
      {"file-order reader",
       [](const std::string& path) { FileOrderReader(path, 65, 65 * 16).close(); }},
  };
  const Stand stands[] = {
      {"nothing", [](const std::string&) {}, "no such file"},
      {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "not a regular file"},
      {"directory", [](const std::string& path) { std::filesystem::create_directory(path); },
       "not a regular file"},
  };
  for (const Reader& reader : readers) {
    for (const Stand& stand : stands) {
      SCOPED_TRACE(std::string(reader.what) + " of " + stand.what);
      const StationDir dir;
      const std::string path = dir.path("TRANSREC");
      stand.make(path);
      expect_error([&] { reader.open(path); }, codes::kFileIo,
                   {"cannot open " + path, stand.reason});
    }
  }
}

}  // namespace
}  // namespace krz::testing
