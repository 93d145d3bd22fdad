// krzdata never writes through a link left at a name it creates or opens
// for writing: the station lock and the backups' folder are refused, and a
// file it replaces is replaced by a file of its own, the link's target kept.
#include <gtest/gtest.h>
#include <string>

#include "tool_run.hpp"

namespace krz::testing {
namespace {

struct LinkCase {
  const char* name;   // the link, in the station
  bool to_directory;  // its target outside the station is a directory
  bool refused;       // else the command replaces the link with a file
};

const LinkCase kLinks[] = {
    {"KRZLOCK", false, true},
    {"krzdata-backup", true, true},
    {"PMAS", false, false},
};

TEST(KrzdataLinks, NothingIsWrittenThroughALinkAtANameKrzdataWrites) {
  for (const LinkCase& c : kLinks) {
    TempDir dir;
    const fs::path station = dir / "s";
    generate(station, 8, 4);
    const std::string pmas = read_bytes(station / "PMAS");
    const fs::path outside = dir / "outside" / c.name;
    fs::create_directories(outside.parent_path());
    if (c.to_directory) {
      fs::create_directory(outside);
    } else if (fs::exists(station / c.name)) {
      fs::rename(station / c.name, outside);
    } else {
      write_bytes(outside, "not the station's");
    }
    const std::string outside_bytes = c.to_directory ? "" : read_bytes(outside);
    fs::create_symlink(outside, station / c.name);

    const std::string dump = krzdata({"dump", (station / "PMAS").string()}).out;
    const ToolResult load = krzdata({"load", (station / "PMAS").string()}, dump);
    if (c.refused) {
      EXPECT_NE(load.status, 0) << c.name;
      EXPECT_NE(load.err.find(c.name), std::string::npos) << load.err;
      EXPECT_EQ(read_bytes(station / "PMAS"), pmas) << c.name;
      EXPECT_TRUE(fs::is_symlink(station / c.name)) << c.name;
    } else {
      ASSERT_EQ(load.status, 0) << load.err;
      EXPECT_FALSE(fs::is_symlink(station / c.name)) << c.name;
      EXPECT_EQ(read_bytes(station / c.name), outside_bytes) << c.name;
    }
    if (c.to_directory) {
      EXPECT_TRUE(fs::is_empty(outside)) << c.name;
    } else {
      EXPECT_EQ(read_bytes(outside), outside_bytes) << c.name;
    }
  }
}

}  // namespace
}  // namespace krz::testing
