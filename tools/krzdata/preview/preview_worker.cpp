// Starting the preview's worker process, watching it, and stopping it.
#include "preview_worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "runtime/descriptor.hpp"
#include "shared/tool_error.hpp"
#include "values/quoted.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

void report_failure(const std::string& text) {
  std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(text).c_str());
}

int status_of(const std::function<int()>& work) {
  try {
    return work();
  } catch (const ToolError& e) {
    report_failure(e.what());
  } catch (const krz::RuntimeError& e) {
    report_failure(e.text());
  } catch (const std::exception& e) {
    report_failure(e.what());
  }
  return exit_status::kFailure;
}

// The child ends with exit, never by returning: the objects up the stack
// (the scratch directory among them) are the parent's to clean up, never the
// child's.
[[noreturn]] void be_worker(DeferredSignals& signals, pid_t parent,
                            const std::function<int()>& work) {
  signals.release_in_child();
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) std::_Exit(exit_status::kFailure);  // died before the line above
#else
  (void)parent;
#endif
  std::exit(status_of(work));
}

// A pipe's reader that has gone shows as POLLERR on the writing end.
bool output_is_pipe() {
  struct stat output {};
  return ::fstat(STDOUT_FILENO, &output) == 0 && S_ISFIFO(output.st_mode);
}

// Waits until the worker ends, or until something calls for stopping it:
// the signal it is stopped for, none when it ended by itself. life is the
// read end of a pipe whose only writer is the worker: it shows the end.
std::optional<int> watch(const krz::Descriptor& life, const DeferredSignals& signals) {
  const bool watch_output = ends_the_command(SIGPIPE) && output_is_pipe();
  for (;;) {
    pollfd watched[] = {{signals.fd(), POLLIN, 0}, {life.get(), POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    if (::poll(watched, watch_output ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;  // cannot watch: wait for the worker to end
    }
    if (watched[0].revents != 0) {
      if (const std::optional<int> signal = signals.take()) return signal;
    }
    if ((watched[2].revents & POLLERR) != 0) return SIGPIPE;
    if (watched[1].revents != 0) return std::nullopt;
  }
}

// How the worker ended; a failure when it cannot be waited for.
WorkerEnd wait_for(pid_t worker) {
  int status = 0;
  while (::waitpid(worker, &status, 0) < 0) {
    if (errno != EINTR) return WorkerEnd{exit_status::kFailure, std::nullopt};
  }
  if (WIFSIGNALED(status)) return WorkerEnd{0, WTERMSIG(status)};
  return WorkerEnd{WIFEXITED(status) ? WEXITSTATUS(status) : exit_status::kFailure, std::nullopt};
}

}  // namespace

WorkerEnd run_in_worker(DeferredSignals& signals, const std::function<int()>& work) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw ToolError("cannot start the preview's run: pipe: " + krz::failure_reason(errno));
  }
  krz::Descriptor life(ends[0]);
  krz::Descriptor life_writer(ends[1]);
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t parent = ::getpid();
  const pid_t worker = ::fork();
  if (worker < 0) {
    throw ToolError("cannot start the preview's run: fork: " + krz::failure_reason(errno));
  }
  if (worker == 0) {
    life = krz::Descriptor();
    be_worker(signals, parent, work);  // holds the writer until it ends
  }
  life_writer = krz::Descriptor();

  const std::optional<int> stopped_for = watch(life, signals);
  if (stopped_for) ::kill(worker, SIGKILL);
  WorkerEnd end = wait_for(worker);
  if (stopped_for) end.signal = stopped_for;
  return end;
}

}  // namespace krzdata
