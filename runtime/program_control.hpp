// Program control: start-up, the start-up setting, how the next program of
// the suite is started, and the end of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/channels.hpp"
#include "runtime/screen.hpp"

namespace krz {

// Thrown to leave a run without a run-time error: rt_end, or a test's
// stand-in for starting the next program. Caught only by the program's entry.
struct ProgramExit {
  int status = 0;               // exit status of the process
  std::string started_program;  // path of the program started, if any
};

// Starts the program at path in place of this one (exec, same environment,
// standard output flushed first). Returns only by raising "CP" with a text
// naming the program and the reason.
using ProgramStarter = std::function<void(const std::string& path)>;
void exec_program(const std::string& path);

// The run-time library's state for one program: channels, screen, the
// start-up setting, the registration values and how chaining starts a program.
class Runtime {
 public:
  Runtime() = default;
  explicit Runtime(Screen::Sink screen_sink, ProgramStarter starter = exec_program);

  void start(int argument);                // rt_start
  void apply_option(std::int16_t option);  // rt_apply_option
  // register_program: the mode value, one cell of the program's data, null.
  void register_program(std::int16_t mode, const void* cell, const void* unused);
  void start_program(const std::string& path);  // flushes, then the starter
  // rt_end: writes out the screen and ends the run with the status.
  [[noreturn]] void end(int status);

  Channels channels;
  Screen screen;
  std::int16_t option = 0;
  std::int16_t registered_mode = 0;
  const void* registered_cell = nullptr;

 private:
  ProgramStarter starter_ = exec_program;
};

}  // namespace krz
