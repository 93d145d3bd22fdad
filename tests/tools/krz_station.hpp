// A generated station that krz itself runs on, with stand-ins for the
// programs krz starts next, for the tests that need a real purge.
#pragma once

#include <string>

#include "tool_run.hpp"

namespace krz::testing {

// A shell script standing in for ZAMENU or ZAFAIL: it writes its name into note.
inline void write_stand_in(const fs::path& programs, const std::string& name,
                           const fs::path& note) {
  const fs::path script = programs / name;
  write_bytes(script, "#!/bin/sh\necho " + name + " > '" + note.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
}

// A station under root/station whose hand-over sends krz on to stand-ins
// under root/programs; run() runs krz on it and says which program it
// started ("ZAMENU\n" or "ZAFAIL\n").
class KrzStation {
 public:
  KrzStation(const fs::path& root, int patients, int seed = 3,
             const std::vector<std::string>& more = {})
      : root_(root), station_(root / "station") {
    fs::create_directories(root / "programs");
    write_stand_in(root / "programs", "ZAMENU", root / "started");
    write_stand_in(root / "programs", "ZAFAIL", root / "started");
    // The last full purge lies far back, so a run is a full purge.
    std::vector<std::string> args = {"--program-dir", (root / "programs").string() + "/"};
    args.insert(args.end(), more.begin(), more.end());
    generate(station_, patients, seed, args);
  }
  const fs::path& dir() const { return station_; }
  fs::path operator/(const std::string& name) const { return station_ / name; }

  std::string run() const {
    std::error_code ignored;
    fs::remove(root_ / "started", ignored);
    last_ = run_program(KRZ_BINARY, {}, "", {"QZSTR=" + station_.string() + "/", "QZCNUM"});
    return read_bytes(root_ / "started");
  }
  const ToolResult& last_run() const { return last_; }

 private:
  fs::path root_, station_;
  mutable ToolResult last_;
};

}  // namespace krz::testing
