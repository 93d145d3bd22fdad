// Tests of program control: chaining through a stand-in starter, a program
// that cannot start, and the end of a run.
#include "runtime/program_control.hpp"

#include <gtest/gtest.h>

#include "expect_error.hpp"
#include "station_dir.hpp"

namespace krz {
namespace {

using testing::expect_error;
using testing::StationDir;

// Runs a Runtime against lambdas: one collects the screen's bytes, and in the chaining tests a
// second takes the place of the program starter, so the test process is not replaced. A starter
// that throws ProgramExit hands its path back to the test, while one that returns is reported as a
// failed start. Ending a run leaves by the same exception, with the status set and no program
// name.
TEST(ProgramControl, StartProgramWritesOutScreenAndChannelsBeforeStarting) {
  StationDir dir;
  std::string shown;
  std::string seen_on_disk;
  std::string shown_at_start;
  Runtime runtime([&](std::string_view bytes) { shown.append(bytes); },
                  [&](const std::string& path) {
                    // The file is read inside the starter because a check made after start_program
                    // could not tell whether the write-out came before the start.
                    seen_on_disk = dir.read("POINTER");
                    shown_at_start = shown;
                    throw ProgramExit{0, path};
                  });
  // Length 0 opens a file without record slots, so the integer 4 reaches the disk as the text line
  // "4\n".
  runtime.channels.open_new(ConstString(dir.path("POINTER")), 0, 14);
  runtime.channels.write(14, "i", {std::int16_t{4}});
  runtime.screen.print_text("Returning");
  try {
    runtime.start_program("/suite/ZAMENU");
    FAIL() << "the starter was not called";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.started_program, "/suite/ZAMENU");
  }
  EXPECT_EQ(seen_on_disk, "4\n");
  EXPECT_EQ(shown_at_start, "Returning");
}

TEST(ProgramControl, StarterThatReturnsIsAFailedStart) {
  Runtime runtime([](std::string_view) {}, [](const std::string&) {});
  expect_error([&] { runtime.start_program("/suite/ZAFAIL"); }, codes::kChainFailed,
               {"cannot start ZAFAIL"});
}

TEST(ProgramControl, ExecOfMissingProgramRaisesCpWithNameAndReason) {
  StationDir dir;
  const std::string path = dir.path("ZAMENU");
  expect_error([&] { exec_program(path); }, codes::kChainFailed,
               {"cannot start ZAMENU: No such file or directory (" + path + ")"});
}

TEST(ProgramControl, EndWritesOutTheScreenAndLeavesWithTheStatus) {
  std::string shown;
  Runtime runtime([&](std::string_view bytes) { shown.append(bytes); });
  runtime.start(0);
  runtime.apply_option(3);
  EXPECT_EQ(runtime.option, 3);
  runtime.screen.print_text("done");
  try {
    runtime.end(2);
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 2);
    EXPECT_TRUE(exit.started_program.empty());
  }
  EXPECT_EQ(shown, "done");
}

}  // namespace
}  // namespace krz
