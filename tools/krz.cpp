// The krz program: the purge step of the suite, started by the menu without
// arguments. Anything else on the command line is refused, because a purge
// is destructive and a mistyped command must never start one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "linkage/common_area.hpp"
#include "purge/purge_run.hpp"
#include "purge/version.hpp"
#include "runtime/program_control.hpp"

namespace {

constexpr const char* kUsage =
    "usage: krz [--help | --version]\n"
    "\n"
    "Purges the station's patient and transaction files. Started without\n"
    "arguments, as the selection list starts it, it reads the hand-over file\n"
    "(QZSTR + qzcommon.$$$ with the suffix from QZCNUM), decides between a\n"
    "quick and a full purge from the status file IFKRZ, and ends by starting\n"
    "ZAMENU, or ZAFAIL with the error.\n";

constexpr int kNoStandardDescriptors = 71;

// A scheduler or a detached service may start krz with standard input,
// output or error closed. The first files opened would then get those
// numbers and the screen would be written into a station file: each closed
// one is opened on /dev/null before anything else is opened.
bool open_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself: those below it are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_closed_standard_descriptors()) return kNoStandardDescriptors;
  // A screen that went away (krz | head) must not end a purge half way:
  // the screen drops what it cannot write (Screen), and nothing else here
  // writes to a pipe.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("krz %s (%s)\n", krz::kPackageVersion, krz::kVersionText);
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "krz: unexpected argument '%s'\n%s", argv[1], kUsage);
    return 64;
  }
  krz::Runtime runtime;
  return krz::run_purge(runtime, krz::HandoverName());
}
