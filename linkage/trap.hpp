// The error traps of the run: a run-time error, or the end of the data on one
// channel, abandons the statements in progress and continues at a handler.
#pragma once

#include <utility>

#include "linkage/registration.hpp"
#include "runtime/channels.hpp"
#include "runtime/program_control.hpp"
#include "values/runtime_error.hpp"

namespace krz {

// Arming a trap is entering one of these calls; the armed stretch is body.
// The condition is thrown as a RuntimeError from wherever it arises, which
// ends every statement between there and the trap; the run never returns to
// them. The handler runs after the body has been left, so an error raised in
// the handler is not trapped again by the same trap: it goes to the trap
// outside (the main handler arms its fallback trap this way, around the
// hand-over to the error program).

// The exception being handled as a run-time error with a readable text: "OM"
// "out of memory" for a failed allocation, "IO" with the file system's
// message and paths for a std::filesystem error, "XF" with the text of any
// other exception. Called only inside a catch clause.
RuntimeError current_exception_as_runtime_error();

// Trap channel 0: any run-time error raised in body continues at
// handler(const RuntimeError&), and so does every other exception, turned
// into one; only leaving the program (ProgramExit) passes through.
template <class Body, class Handler>
void with_error_trap(Body&& body, Handler&& handler) {
  try {
    std::forward<Body>(body)();
  } catch (const RuntimeError& error) {
    std::forward<Handler>(handler)(error);
  } catch (const ProgramExit&) {
    throw;
  } catch (...) {
    std::forward<Handler>(handler)(current_exception_as_runtime_error());
  }
}

// Trap channel n: the end of the data on channel n continues at
// handler(const EndOfData&); every other error, the end of the data on any
// other channel included, goes on to the trap outside.
template <class Body, class Handler>
void with_end_of_data_trap(int channel, Body&& body, Handler&& handler) {
  try {
    std::forward<Body>(body)();
  } catch (const EndOfData& end) {
    if (end.channel() != channel) throw;
    std::forward<Handler>(handler)(end);
  }
}

}  // namespace krz
