// The handler of the signals that end a command, and what it reads: the
// temporary files registered, and the pipe a command deferring the signals
// is waiting on. Everything the handler touches is a lock-free atomic set
// before the handler can need it, so it never sees half a change.
#include "signal_cleanup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "tool_error.hpp"

namespace krzdata {
namespace {

constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Enough for every file a command writes at once (generate's whole station).
constexpr std::size_t kSlots = 32;
std::array<std::atomic<const char*>, kSlots> g_removed{};
std::atomic<int> g_deferring_fd{-1};
std::array<bool, kEndingSignals.size()> g_ignored_at_start{};

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

std::size_t index_of(int signal) {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal) return i;
  }
  return kEndingSignals.size();
}

// Only async-signal-safe calls: unlink, write, signal, raise.
extern "C" void on_ending_signal(int signal) {
  const int saved_errno = errno;
  for (const std::atomic<const char*>& slot : g_removed) {
    if (const char* path = slot.load()) ::unlink(path);
  }
  if (const int fd = g_deferring_fd.load(); fd >= 0) {
    const auto noted = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(fd, &noted, 1);
  } else {
    // Blocked while the handler runs: the default action comes on return.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
  errno = saved_errno;
}

}  // namespace

void install_signal_cleanup() {
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction before {};
    ::sigaction(kEndingSignals[i], nullptr, &before);
    g_ignored_at_start[i] = before.sa_handler == SIG_IGN;
    if (!g_ignored_at_start[i]) ::sigaction(kEndingSignals[i], &action, nullptr);
  }
}

bool ends_the_command(int signal) {
  const std::size_t i = index_of(signal);
  return i < kEndingSignals.size() && !g_ignored_at_start[i];
}

void end_as_signalled(int signal) {
  g_deferring_fd.store(-1);
  if (ends_the_command(signal)) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
  }
  std::_Exit(128 + signal);
}

RemovedOnSignal::RemovedOnSignal(std::string path) : path_(std::move(path)) {
  for (slot_ = 0; slot_ < kSlots; ++slot_) {
    const char* expected = nullptr;
    if (g_removed[slot_].compare_exchange_strong(expected, path_.c_str())) return;
  }
  throw ToolError("internal: more than " + std::to_string(kSlots) + " temporary files at once; " +
                  path_ + " would outlive a signal");
}

RemovedOnSignal::~RemovedOnSignal() {
  g_removed[slot_].store(nullptr);
}

DeferredSignals::DeferredSignals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw ToolError(std::string("cannot make a pipe for signals: ") + krz::failure_reason(errno));
  }
  read_end_ = krz::Descriptor(ends[0]);
  write_end_ = krz::Descriptor(ends[1]);
  g_deferring_fd.store(write_end_.get());
}

DeferredSignals::~DeferredSignals() {
  g_deferring_fd.store(-1);
}

std::optional<int> DeferredSignals::take() const {
  unsigned char noted = 0;
  if (::read(read_end_.get(), &noted, 1) != 1) return std::nullopt;
  return noted;
}

void DeferredSignals::release_in_child() {
  g_deferring_fd.store(-1);
  read_end_ = krz::Descriptor();
  write_end_ = krz::Descriptor();
}

}  // namespace krzdata
