// One purge of a station for comparing two ways of running it (a fast path
// against the statements or the general way that defines it): what the run
// returned, the files it left, and its error's text and line. The fault
// fails the system calls it names until the next program starts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "same_files.hpp"
#include "station.hpp"
#include "tests/runtime/counting_system_calls.hpp"

namespace krz::testing {

struct ComparedRun {
  RunResult result;
  Snapshot files;
  std::string error_text;
  int error_line = 0;
};

using Fault = CountingSystemCalls::Rule;

// configure sets the run up (PurgeRun&) before it starts.
template <typename Configure>
ComparedRun run_compared(Station& station, const Fault& fault, Configure configure) {
  station.write_handover();
  RunResult result;
  {
    CountingSystemCalls seam(fault);
    station.on_program_start = [&seam] { seam.stop(); };
    result = station.run_in_process(configure);
    station.on_program_start = nullptr;
  }
  ComparedRun run{std::move(result), relative_snapshot(station), {}, 0};
  if (run.result.received) {
    run.error_text = run.result.received->error_text().view();
    run.error_line = run.result.received->error_line();
  }
  return run;
}

inline void expect_alike(const ComparedRun& fast, const ComparedRun& general) {
  EXPECT_EQ(fast.result.status, general.result.status);
  EXPECT_EQ(fast.result.started, general.result.started);
  EXPECT_EQ(fast.result.screen, general.result.screen);
  EXPECT_EQ(fast.result.error_output, general.result.error_output);
  EXPECT_EQ(fast.error_text, general.error_text);
  EXPECT_EQ(fast.error_line, general.error_line);
  expect_same_files(fast.files, general.files);
}

}  // namespace krz::testing
