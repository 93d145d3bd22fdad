// What a krzdata command leaves when a signal ends it: no copy of patient
// data. SIGINT, SIGTERM, SIGHUP and SIGPIPE (a closed pipe on the output)
// first remove the temporary files the command registered, then end the
// command as the signal would have, so its exit status stays the usual
// 128 + the signal's number.
//
// Only a file can be removed from inside a signal handler: unlink() is safe
// there, walking a directory tree is not. A command with a whole scratch
// directory (preview) defers the signals instead: the handler only notes
// the signal in a pipe, the command's own code stops what writes into the
// directory, removes it and then ends as the signal would.
#pragma once

#include <optional>
#include <string>

#include "runtime/descriptor.hpp"

namespace krzdata {

// Installs the handler for the four signals, each unless it was ignored when
// the command started (nohup, a background job): an ignored signal stays
// ignored. Called once, at the start.
void install_signal_cleanup();

// Whether the signal is one of the four and ends the command: false for one
// that was ignored when the command started.
bool ends_the_command(int signal);

// Ends the command as the signal does by default (the handler is put back
// to the default first) when it ends the command; otherwise with the exit
// status 128 + signal, as a shell reports a program the signal ended.
[[noreturn]] void end_as_signalled(int signal);

// A file the handler removes while this lives: a temporary file holding
// patient data that is not yet in place. The name may not exist yet, or no
// longer (once renamed into place); removing it then does nothing.
class RemovedOnSignal {
 public:
  // ToolError when too many files are registered at once.
  explicit RemovedOnSignal(std::string path);
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  ~RemovedOnSignal();

 private:
  std::string path_;  // its bytes are what the handler reads
  std::size_t slot_;
};

// While this lives the four signals do not end the command: each is noted in
// a pipe whose read end fd() becomes readable. The owner cleans up and then
// calls end_as_signalled(). One at a time.
class DeferredSignals {
 public:
  DeferredSignals();
  DeferredSignals(const DeferredSignals&) = delete;
  DeferredSignals& operator=(const DeferredSignals&) = delete;
  ~DeferredSignals();

  int fd() const { return read_end_.get(); }
  // The first signal noted and not yet taken; never waits.
  std::optional<int> take() const;
  // In a child process just forked: the signals end the child again as
  // they would without this, and the child holds no end of the pipe.
  void release_in_child();

 private:
  krz::Descriptor read_end_;
  krz::Descriptor write_end_;
};

}  // namespace krzdata
