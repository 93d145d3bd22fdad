// The process a preview does its work in. The preview's own process only
// watches it: it makes the scratch directory before and removes it after,
// once nothing writes there any more.
//
// Why a process of its own: the purge writes into the scratch for as long as
// it runs and cannot be asked to stop at a signal, and removing a directory
// tree is not something a signal handler may do. A process can be stopped
// at once (SIGKILL) wherever it is; the watching process, whose signals are
// deferred (DeferredSignals), then removes the scratch with ordinary code and
// ends as the signal would have ended it.
#pragma once

#include <functional>
#include <optional>

#include "shared/signal_cleanup.hpp"

namespace krzdata {

// How the work ended: its exit status, or the signal that ended the
// preview (one the worker died of, or one that came while it ran, for
// which it was stopped).
struct WorkerEnd {
  int status = 0;
  std::optional<int> signal;
};

// Runs work in a child process, its failures reported on standard error as
// main reports them, and waits for it. The child is stopped (SIGKILL) when a
// deferred signal comes, and when standard output is a pipe whose reader has
// gone (the child would die of SIGPIPE at its next write; SIGPIPE is then
// the signal); on Linux it is also stopped when this process dies. ToolError
// when the child cannot be started.
WorkerEnd run_in_worker(DeferredSignals& signals, const std::function<int()>& work);

}  // namespace krzdata
