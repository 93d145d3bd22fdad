// krz on the command line: help and version touch nothing, and anything else
// is refused, because a mistyped command must never start a purge.
#include <gtest/gtest.h>

#include "station.hpp"

namespace krz::testing {
namespace {

struct CommandCase {
  std::vector<std::string> arguments;
  bool accepted;
  const char* output;
};

TEST(CommandLine, OnlyHelpAndVersionAreAccepted) {
  const CommandCase cases[] = {
      {{"--help"}, true, "usage: krz"},
      {{"--version"}, true, "krz 3.5.0 (KRZ-3.5:11/24/92)"},
      {{"--purge"}, false, "usage: krz"},
      {{"-h"}, false, "usage: krz"},
      {{"--help", "--version"}, false, "usage: krz"},
      {{""}, false, "usage: krz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    Station station;
    station.write_status("010192", 7);
    station.write_patients({});
    station.write_transactions({}, {});
    station.write_handover();
    std::string handover = station.file_bytes(station.root() / "qzcommon.$$$");

    RunResult result = station.run_krz(c.arguments);

    EXPECT_EQ(result.status == 0, c.accepted);
    const std::string& shown = c.accepted ? result.screen : result.error_output;
    EXPECT_NE(shown.find(c.output), std::string::npos) << shown;
    EXPECT_EQ(result.started, "");
    // Nothing was read or changed: the hand-over file is still there.
    EXPECT_EQ(station.file_bytes(station.root() / "qzcommon.$$$"), handover);
    EXPECT_EQ(station.status_values()[0], "010192");
  }
}

}  // namespace
}  // namespace krz::testing
