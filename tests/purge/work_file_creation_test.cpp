// Whatever stands at a name where a full purge creates or opens a file for
// writing (a link to a file outside the station, a FIFO, a directory) is
// never written through: the purge either finishes as a clean run does or
// refuses with nothing changed, and the outside file keeps its bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

void write_station(Station& station) {
  write_interleaved_station(station, {});
  station.write_handover();
}

// The paths whose bytes differ, or that only one side holds: a station's
// bytes are too many to print.
std::string differences(const Snapshot& got, const Snapshot& expected) {
  std::string paths;
  for (const auto& [path, bytes] : got) {
    const auto other = expected.find(path);
    if (other == expected.end() || other->second != bytes) paths += path + " ";
  }
  for (const auto& [path, bytes] : expected) {
    if (!got.contains(path)) paths += path + " (missing) ";
  }
  return paths;
}

// What a clean full purge leaves, by the paths inside the station.
const Snapshot& clean_run() {
  static const Snapshot files = [] {
    Station station;
    write_station(station);
    EXPECT_EQ(station.run_in_process([](PurgeRun&) {}).started, "ZAMENU");
    return relative_snapshot(station);
  }();
  return files;
}

enum class Leftover { kLink, kFifo, kDirectory };

const char* leftover_name(Leftover leftover) {
  switch (leftover) {
    case Leftover::kLink:
      return "a link";
    case Leftover::kFifo:
      return "a FIFO";
    case Leftover::kDirectory:
      return "a directory";
  }
  return "";
}

// What the run does with the leftover.
enum class Outcome {
  kFinishes,        // removes it and finishes as a clean run
  kFinishesAround,  // leaves it (the log is not written) and finishes
  kRefuses,         // ZAFAIL naming the file, nothing changed
  kInterrupts,      // ZAFAIL naming the file after the journal: once it is
                    // gone, the next run finishes as a clean run
};

struct NameCase {
  const char* name;
  fs::path (Station::*dir)() const;
  Outcome link_or_fifo;
  Outcome directory;
};

const NameCase kNames[] = {
    {"TRANS", &Station::trans_dir, Outcome::kFinishes, Outcome::kRefuses},
    {"TRANS2", &Station::trans_dir, Outcome::kFinishes, Outcome::kRefuses},
    {"POINTER", &Station::trans_dir, Outcome::kFinishes, Outcome::kRefuses},
    {"KRZJRNL.new", &Station::trans_dir, Outcome::kFinishes, Outcome::kRefuses},
    {"IFKRZ.new", &Station::status_dir, Outcome::kFinishes, Outcome::kRefuses},
    {"BILLING", &Station::data_dir, Outcome::kFinishes, Outcome::kInterrupts},
    {"KRZLOCK", &Station::trans_dir, Outcome::kRefuses, Outcome::kRefuses},
    {"KRZLOG", &Station::status_dir, Outcome::kFinishesAround, Outcome::kFinishesAround},
};

// A FIFO's open does not wait; a FIFO is refused like a link where the file
// is kept from run to run.
fs::path put_leftover(const Station& station, const fs::path& at, Leftover leftover) {
  const fs::path outside = station.root() / "outside" / at.filename();
  fs::create_directories(outside.parent_path());
  std::ofstream(outside, std::ios::binary) << "outside the station";
  std::error_code gone;
  fs::remove(at, gone);
  switch (leftover) {
    case Leftover::kLink:
      fs::create_symlink(outside, at);
      break;
    case Leftover::kFifo:
      EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0);
      break;
    case Leftover::kDirectory:
      fs::create_directory(at);
      break;
  }
  return outside;
}

TEST(WorkFileCreation, NothingIsWrittenThroughWhatAFailedRunLeftAtAName) {
  for (const NameCase& c : kNames) {
    for (Leftover leftover : {Leftover::kLink, Leftover::kFifo, Leftover::kDirectory}) {
      const std::string what = std::string(leftover_name(leftover)) + " at " + c.name;
      const Outcome expected = leftover == Leftover::kDirectory ? c.directory : c.link_or_fifo;
      Station station;
      write_station(station);
      const fs::path at = (station.*c.dir)() / c.name;
      const fs::path outside = put_leftover(station, at, leftover);
      const Snapshot before = snapshot(station);
      const RunResult result = station.run_in_process([](PurgeRun&) {});

      EXPECT_EQ(station.file_bytes(outside), "outside the station") << what;
      if (expected == Outcome::kRefuses || expected == Outcome::kInterrupts) {
        ASSERT_EQ(result.started, "ZAFAIL") << what << result.error_output;
        const std::string text(result.received->error_text().view());
        EXPECT_NE(text.find(c.name), std::string::npos) << what << ": " << text;
        EXPECT_NE(text.find(at.string()), std::string::npos) << what << ": " << text;
        if (expected == Outcome::kRefuses) {
          EXPECT_EQ(differences(snapshot(station), before), "") << what;
          continue;
        }
        fs::remove(at);
        station.write_handover();
        ASSERT_EQ(station.run_in_process([](PurgeRun&) {}).started, "ZAMENU") << what;
        EXPECT_EQ(differences(relative_snapshot(station), clean_run()), "") << what;
        continue;
      }
      ASSERT_EQ(result.started, "ZAMENU") << what << result.error_output;
      EXPECT_EQ(differences(relative_snapshot(station), clean_run()), "") << what;
      if (expected == Outcome::kFinishes) {
        EXPECT_TRUE(!fs::exists(fs::symlink_status(at)) ||
                    fs::is_regular_file(fs::symlink_status(at)))
            << what;
      }
    }
  }
}

// A quick purge writes PMAS, DATES and ACCOUNTS in place: a link there is
// refused rather than written through, and its target keeps its bytes.
TEST(WorkFileCreation, AStationFileOpenedForWritingIsNeverALink) {
  for (const char* name : {"PMAS", "DATES"}) {
    Station station;
    write_interleaved_station(station, {});
    station.write_status("113092", 7);
    station.write_handover();
    const fs::path file = station.data_dir() / name;
    const fs::path outside = station.root() / "outside" / name;
    fs::create_directories(outside.parent_path());
    fs::rename(file, outside);
    fs::create_symlink(outside, file);
    const std::string outside_bytes = station.file_bytes(outside);
    const Snapshot before = snapshot(station);
    const RunResult result = station.run_in_process([](PurgeRun&) {});
    ASSERT_EQ(result.started, "ZAFAIL") << name;
    const std::string text(result.received->error_text().view());
    EXPECT_NE(text.find(std::string(name) + ": a symbolic link"), std::string::npos) << text;
    EXPECT_EQ(station.file_bytes(outside), outside_bytes) << name;
    EXPECT_EQ(differences(snapshot(station), before), "") << name;
  }
}

}  // namespace
}  // namespace krz::testing
