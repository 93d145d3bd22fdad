// Test helper: the counting seam. Every entry of the system-call table is
// wrapped by name, every call counted, and any call (the n-th of all, or the
// n-th of one entry) can be made to fail or to end the process there: the
// one seam of every sweep that cuts a run at each of its file operations.
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/system_calls.hpp"

namespace krz::testing {

// Every entry of the table, once: the wrappers, the names and the count all
// come from this list. An entry added to the table and not here stops the
// build at the static_assert below.
#define KRZ_EVERY_SYSTEM_CALL(entry)                                                    \
  entry(open) entry(pread) entry(pwrite) entry(fsync) entry(fdatasync) entry(ftruncate) \
      entry(file_size) entry(fstat) entry(stat) entry(lstat) entry(flock) entry(close)  \
          entry(unlink) entry(link) entry(rename_noreplace) entry(rename_replace)       \
              entry(sync_directory) entry(fchmod) entry(fchown)

enum class SystemCall {
#define KRZ_ENUMERATOR(name) name,
  KRZ_EVERY_SYSTEM_CALL(KRZ_ENUMERATOR)
#undef KRZ_ENUMERATOR
};

inline constexpr std::array kSystemCallNames = {
#define KRZ_NAME(name) std::string_view(#name),
    KRZ_EVERY_SYSTEM_CALL(KRZ_NAME)
#undef KRZ_NAME
};

// Every entry is a pointer to a function, and the table holds nothing else.
static_assert(sizeof(SystemCalls) == kSystemCallNames.size() * sizeof(void (*)()),
              "an entry of the system-call table is missing from KRZ_EVERY_SYSTEM_CALL");

constexpr std::string_view name_of(SystemCall call) {
  return kSystemCallNames[static_cast<std::size_t>(call)];
}

// One call, as the seam sees it before making it.
struct SeamCall {
  SystemCall entry;
  long number = 0;    // among all calls counted, from 1
  long of_entry = 0;  // among the calls of its entry, from 1
  // The file or directory it concerns (a rename's source), "" for a
  // descriptor the seam did not see opened.
  std::string path;

  std::string_view name() const { return name_of(entry); }
  // A flush of a directory's names rather than a file's bytes.
  bool of_directory() const { return entry == SystemCall::sync_directory; }
};

// The process ends with this status when a cut kills it.
inline constexpr int kKilledStatus = 77;

// Where to cut a run: the at-th call counted, or the at-th call of `entry`
// when one is named; the call fails with `error`, or the process ends there
// with nothing cleaned up. at 0 cuts nowhere.
struct SeamCut {
  long at = 0;
  bool kill = false;
  std::optional<SystemCall> entry = std::nullopt;
  int error = EIO;
};

class CountingSystemCalls {
 public:
  // Decides each call before it is made: 0 lets it through, an errno value
  // fails it (-1 returned, errno set). It may also end the process or throw.
  using Rule = std::function<int(const SeamCall&)>;

  // Installs itself over the table in force, which its calls go on to.
  explicit CountingSystemCalls(Rule rule = {}) : beneath_(system_calls()), rule_(std::move(rule)) {
    active_ = this;
    install();
  }
  explicit CountingSystemCalls(SeamCut cut) : CountingSystemCalls(rule_for(cut)) {}
  CountingSystemCalls(const CountingSystemCalls&) = delete;
  CountingSystemCalls& operator=(const CountingSystemCalls&) = delete;
  ~CountingSystemCalls() {
    system_calls() = beneath_;
    active_ = nullptr;
  }

  // From here on the calls go through uncounted and never fail: the next
  // program has started, and what it does is not the run's.
  void stop() { stopped_ = true; }

  long calls() const { return calls_; }
  long calls_of(SystemCall entry) const { return of_entry_[static_cast<std::size_t>(entry)]; }

  // The rule of a cut.
  static Rule rule_for(SeamCut cut) {
    return [cut](const SeamCall& call) {
      const long number = cut.entry ? (call.entry == *cut.entry ? call.of_entry : 0) : call.number;
      if (cut.at == 0 || number != cut.at) return 0;
      if (cut.kill) ::_exit(kKilledStatus);
      return cut.error;
    };
  }

 private:
  template <SystemCall Entry, auto Member, class Call>
  struct Wrapped;
  template <SystemCall Entry, auto Member, class Result, class First, class... Rest>
  struct Wrapped<Entry, Member, Result (*)(First, Rest...)> {
    static Result call(First first, Rest... rest) {
      CountingSystemCalls& seam = *active_;
      const auto beneath = seam.beneath_.*Member;
      if (seam.stopped_) return beneath(first, rest...);
      const int error = seam.decide(Entry, subject(seam, first));
      if constexpr (Entry == SystemCall::close) {
        // A close that fails still releases the descriptor.
        seam.open_paths_.erase(first);
        const Result result = beneath(first, rest...);
        if (error == 0) return result;
      } else if (error == 0) {
        const Result result = beneath(first, rest...);
        if constexpr (Entry == SystemCall::open) {
          if (result >= 0) seam.open_paths_[result] = first;
        }
        return result;
      }
      errno = error;
      return static_cast<Result>(-1);
    }
    static std::string subject(const CountingSystemCalls& seam, First first) {
      if constexpr (std::is_same_v<First, const char*>) {
        return first;
      } else {
        static_assert(std::is_same_v<First, int>, "an entry takes a path or a descriptor first");
        const auto found = seam.open_paths_.find(first);
        return found == seam.open_paths_.end() ? std::string() : found->second;
      }
    }
  };

  void install() {
    SystemCalls& table = system_calls();
#define KRZ_WRAP(name)                                        \
  table.name = &Wrapped<SystemCall::name, &SystemCalls::name, \
                        std::remove_reference_t<decltype(table.name)>>::call;
    KRZ_EVERY_SYSTEM_CALL(KRZ_WRAP)
#undef KRZ_WRAP
  }

  int decide(SystemCall entry, std::string path) {
    const SeamCall call{entry, ++calls_, ++of_entry_[static_cast<std::size_t>(entry)],
                        std::move(path)};
    // KRZ_TRACE_OPERATIONS=1 lists the calls of each run, to place a cut.
    if (std::getenv("KRZ_TRACE_OPERATIONS")) {
      std::fprintf(stderr, "%ld %s %s\n", call.number, name_of(entry).data(), call.path.c_str());
    }
    return rule_ ? rule_(call) : 0;
  }

  static inline CountingSystemCalls* active_ = nullptr;
  SystemCalls beneath_;
  Rule rule_;
  bool stopped_ = false;
  long calls_ = 0;
  std::array<long, kSystemCallNames.size()> of_entry_{};
  std::map<int, std::string> open_paths_;
};

}  // namespace krz::testing
