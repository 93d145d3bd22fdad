// Program control: start-up, the start-up setting, chaining to the next
// program of the suite, and the end of a run.
#include "runtime/program_control.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "runtime/file_handle.hpp"
#include "values/runtime_error.hpp"

namespace krz {

void exec_program(const std::string& path) {
  std::fflush(stdout);
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // An ignored signal stays ignored across exec: the next program gets the
  // default action for a closed pipe back, whatever this one chose.
  const auto own_pipe_action = std::signal(SIGPIPE, SIG_DFL);
  ::execv(path.c_str(), argv);  // returns only when the program cannot start
  const int error = errno;
  std::signal(SIGPIPE, own_pipe_action);
  rt_raise(codes::kChainFailed, "cannot start " + file_display_name(path) + ": " +
                                    std::strerror(error) + " (" + path + ")");
}

Runtime::Runtime(Screen::Sink screen_sink, ProgramStarter starter)
    : screen(std::move(screen_sink)), starter_(std::move(starter)) {}

// Nothing to prepare: the channels are closed and the screen buffer is
// empty from construction on.
void Runtime::start(int) {}

void Runtime::apply_option(std::int16_t value) {
  option = value;
}

void Runtime::register_program(std::int16_t mode, const void* cell, const void*) {
  registered_mode = mode;
  registered_cell = cell;
}

void Runtime::start_program(const std::string& path) {
  // The next program reads the files this one wrote: nothing may stay buffered.
  screen.flush();
  channels.flush_all();
  starter_(path);
  rt_raise(codes::kChainFailed,
           "cannot start " + file_display_name(path) + ": the program did not start");
}

void Runtime::end(int status) {
  screen.flush();
  throw ProgramExit{status, {}};
}

}  // namespace krz
