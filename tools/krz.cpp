// The krz program: the purge step of the suite, started by the menu without
// arguments. Anything else on the command line is refused, because a purge
// is destructive and a mistyped command must never start one.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts(krz::kVersionText);
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "krz: unexpected argument '%s'\n%s", argv[1], kUsage);
    return 64;
  }
  krz::Runtime runtime;
  return krz::run_purge(runtime, krz::HandoverName());
}
