// What krz cannot run safely it refuses, before it changes anything: no
// hand-over file, dates that are no dates, files that are no regular files,
// symbolic links in place of the files a full purge replaces.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

// A station whose next run is a full purge (the last one long ago).
void write_station(Station& station) {
  // The empty plan takes the fixture's defaults. The station is complete and able to purge, so a
  // refusal in these tests comes from the one thing each test then puts wrong.
  write_interleaved_station(station, {});
  station.write_handover();
}

std::string handover_path(const Station& station) {
  return (station.root() / "qzcommon.$$$").string();
}

// Nothing of the station changed, and no run left a trace of having begun.
void expect_untouched(const Station& station, const Snapshot& before, const std::string& what) {
  // The snapshot has to be taken after the test has damaged the station and before the run, or the
  // damage itself would count as a change.
  EXPECT_EQ(snapshot(station), before) << what;
  // This check is absolute: the comparison alone would also pass with a TRANS that already stood
  // there before the run.
  EXPECT_FALSE(fs::exists(station.trans_dir() / "TRANS")) << what;
}

// The parts may stand anywhere in the error text and in any order, so the wording between them is
// free to change. The assertion on ZAFAIL comes first because the error text is read from what the
// run handed over to that program.
void expect_zafail_with(const RunResult& result, const std::vector<std::string>& parts,
                        const std::string& what) {
  ASSERT_EQ(result.started, "ZAFAIL") << what << result.error_output;
  const std::string text(result.received->error_text().view());
  for (const std::string& part : parts) {
    EXPECT_NE(text.find(part), std::string::npos) << what << ": \"" << part << "\" not in " << text;
  }
}

// ---------------------------------------------------------------------------
// The hand-over file
// ---------------------------------------------------------------------------

struct MissingHandoverCase {
  const char* what;
  // Called with the path where a regular hand-over file already stands. Each entry removes that
  // file first, since a link, directory or FIFO cannot be created under a name in use.
  void (*put_in_place)(const std::string& path);
};

const MissingHandoverCase kMissingHandovers[] = {
    {"no file", [](const std::string& path) { fs::remove(path); }},
    {"a dangling link",
     [](const std::string& path) {
       fs::remove(path);
       // Nothing creates the ".gone" file, so the name exists as a link but opening it fails as
       // for a missing file.
       fs::create_symlink(path + ".gone", path);
     }},
    {"a directory",
     [](const std::string& path) {
       fs::remove(path);
       fs::create_directory(path);
     }},
    // Opening a FIFO for reading waits for a writer: the run would hang.
    {"a FIFO",
     [](const std::string& path) {
       fs::remove(path);
       ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
     }},
};

// With no hand-over file the refusal cannot go to ZAFAIL as the others do. It shows as a non-zero
// status and a message on the error output, with no program started and an empty screen.
TEST(HandoverRefusal, WithoutAReadableHandoverFileNothingIsOpenedOrChanged) {
  for (const MissingHandoverCase& c : kMissingHandovers) {
    Station station;
    write_station(station);
    const std::string path = handover_path(station);
    c.put_in_place(path);
    const Snapshot before = snapshot(station);
    RunResult result = station.run_krz();
    EXPECT_NE(result.status, 0) << c.what;
    EXPECT_EQ(result.started, "") << c.what;
    EXPECT_EQ(result.screen, "") << c.what;
    EXPECT_NE(result.error_output.find("no hand-over file: cannot open " + path), std::string::npos)
        << c.what << ": " << result.error_output;
    EXPECT_NE(result.error_output.find("QZSTR"), std::string::npos) << c.what;
    expect_untouched(station, before, c.what);
    // KRZLOCK and KRZLOG must not appear either: the run has to stop before it creates them.
    EXPECT_FALSE(fs::exists(station.trans_dir() / "KRZLOCK")) << c.what;
    EXPECT_FALSE(fs::exists(station.status_dir() / "KRZLOG")) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

struct DateCase {
  const char* date;
  // True expects the purge to go through to ZAMENU, false expects the refusal. February 29 is
  // taken for 92 and refused for 93; it is also taken for 00, which fits 2000, a leap year, and
  // not 1900.
  bool is_date;
};

// Each as today's date and as IFKRZ's date of the last full purge.
const DateCase kDates[] = {
    {"", false},        {"ABCDEF", false}, {"000000", false}, {"999999", false}, {"12019", false},
    {"1201920", false}, {"12 192", false}, {"-10192", false}, {"130192", false}, {"000192", false},
    {"120092", false},  {"123292", false}, {"043092", true},  {"043192", false}, {"022992", true},
    {"022993", false},  {"022900", true},  {"023092", false}, {"123199", true},  {"010100", true},
};

// A station with the date where it stands: today's in the hand-over file,
// or the last full purge's in IFKRZ. The texts its refusal must hold.
std::vector<std::string> write_station_with_date(Station& station, bool in_status_file,
                                                 const std::string& date) {
  write_interleaved_station(station, {});
  std::vector<std::string> refusal;
  if (in_status_file) {
    // Written after the fixture's station so that this date replaces the one the fixture put in
    // IFKRZ. Today's date stays good, which leaves one bad date at most.
    station.write_status(date, 7);
    refusal = {"DT: IFKRZ: the date of the last full purge must be a date MMDDYY",
               "the file holds \"" + date + "\"", (station.status_dir() / "IFKRZ").string()};
  } else {
    // Must be set before write_handover below, which puts today's date into the file.
    station.today = date;
    refusal = {"DT: hand-over file " + handover_path(station), "today's date must be a date MMDDYY",
               "holds \"" + date + "\""};
  }
  station.write_handover();
  return refusal;
}

TEST(DateRefusal, TodaysAndTheLastFullPurgesDatesMustBeCalendarDates) {
  // Each of the 20 dates runs in both places, each time on a fresh station, so 40 runs in all.
  for (bool in_status_file : {false, true}) {
    for (const DateCase& c : kDates) {
      const std::string what =
          std::string(in_status_file ? "IFKRZ" : "today") + " \"" + c.date + "\"";
      Station station;
      const auto refusal = write_station_with_date(station, in_status_file, c.date);
      const Snapshot before = snapshot(station);
      RunResult result = station.run_in_process([](PurgeRun&) {});
      if (c.is_date) {
        EXPECT_EQ(result.started, "ZAMENU") << what;
        continue;
      }
      expect_zafail_with(result, refusal, what);
      // Both dates are judged at 155, whichever file they came from; a status file whose contents
      // cannot be read at all is reported at 154.
      EXPECT_EQ(result.received->error_line(), 155) << what;
      expect_untouched(station, before, what);
    }
  }
}

// A damaged byte shows as what it is, not as a terminal control character.
TEST(DateRefusal, ADamagedByteIsShownEscaped) {
  Station station;
  write_interleaved_station(station, {});
  // The literal is split because a hex escape takes every hex digit after it and would swallow the
  // 192. The text is six characters long, as a date should be, so only the escape byte makes it
  // wrong.
  station.today = std::string(
      "12\x1b"
      "192",
      6);
  station.write_handover();
  RunResult result = station.run_in_process([](PurgeRun&) {});
  expect_zafail_with(result, {"holds \"12\\x1B192\""}, "escape in today's date");
}

// ---------------------------------------------------------------------------
// The status file's texts
// ---------------------------------------------------------------------------

TEST(StatusFileTexts, NameTheFileAndWhatItShouldHold) {
  struct Case {
    const char* what;
    std::string contents;
    std::vector<std::string> parts;
  };
  // Both long strings exceed the 16383 characters the last case names. For the 1 MB one only the
  // file and the line are required; for the 20,000 one the length and the limit must be told too.
  const Case cases[] = {
      {"empty", "", {"IFKRZ: a date MMDDYY and an interval were expected, the file is empty"}},
      {"a 1 MB string", "\"" + std::string(1024 * 1024, 'A') + "\",7\n", {"IFKRZ", "line 1"}},
      {"a string of 20,000 characters",
       "\"" + std::string(20000, 'A') + "\",7\n",
       {"IFKRZ", "line 1", "a string of 20000 characters", "at most 16383"}},
  };
  for (const Case& c : cases) {
    Station station;
    write_station(station);
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the snapshot and the run read them.
    std::ofstream(station.status_dir() / "IFKRZ", std::ios::binary | std::ios::trunc) << c.contents;
    const Snapshot before = snapshot(station);
    RunResult result = station.run_in_process([](PurgeRun&) {});
    expect_zafail_with(result, c.parts, c.what);
    EXPECT_EQ(result.received->error_line(), 154) << c.what;
    expect_untouched(station, before, c.what);
  }
}

// ---------------------------------------------------------------------------
// Files that are no regular files
// ---------------------------------------------------------------------------

TEST(IrregularFileRefusal, AFifoOrDirectoryInPlaceOfAFileIsAnErrorNamingIt) {
  struct Case {
    const char* name;
    // A member function rather than a path, because the table is built before any station exists
    // and each case has its own.
    fs::path (Station::*dir)() const;
    bool fifo;
    const char* reason;
  };
  const Case cases[] = {
      {"KRZJRNL", &Station::trans_dir, true, "not a regular file"},  // would hang the run
      {"IFKRZ", &Station::status_dir, true, "not a regular file"},
      {"TRANSREC", &Station::trans_dir, false, "Is a directory"},
      {"TRANSRC2", &Station::trans_dir, true, "not a regular file"},
  };
  for (const Case& c : cases) {
    Station station;
    write_station(station);
    const fs::path path = (station.*c.dir)() / c.name;
    // Removing a name that is not there is no error, so this serves whether or not the fixture
    // wrote the file.
    fs::remove(path);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      fs::create_directory(path);
    }
    const Snapshot before = snapshot(station);
    RunResult result = station.run_in_process([](PurgeRun&) {});
    expect_zafail_with(result, {c.name, c.reason, path.string()}, c.name);
    expect_untouched(station, before, c.name);
  }
}

// ---------------------------------------------------------------------------
// Symbolic links
// ---------------------------------------------------------------------------

// The file moves to a directory of its own and a link takes its place.
fs::path link_in_place_of(const Station& station, const fs::path& file) {
  // The root has to be an absolute path: a relative link target would be looked up from the link's
  // own directory.
  const fs::path target = station.root() / "elsewhere" / file.filename();
  fs::create_directories(target.parent_path());
  fs::rename(file, target);
  fs::create_symlink(target, file);
  return target;
}

TEST(LinkRefusal, AFullPurgeRefusesToReplaceALinkedFile) {
  for (const char* name : {"IFKRZ", "TRANSREC", "TRANSRC2"}) {
    Station station;
    write_station(station);
    const fs::path file =
        (std::string(name) == "IFKRZ" ? station.status_dir() : station.trans_dir()) / name;
    const fs::path target = link_in_place_of(station, file);
    const Snapshot before = snapshot(station);
    // Read through the target's own path, so that a write going through the link is caught even if
    // the snapshot does not cover that directory.
    const std::string target_bytes = station.file_bytes(target);
    RunResult result = station.run_in_process([](PurgeRun&) {});
    expect_zafail_with(result, {std::string("SY: ") + name + " is a symbolic link", file.string()},
                       name);
    expect_untouched(station, before, name);
    // Renaming a new file over the link would leave a regular file here and the target untouched,
    // which the bytes alone would not show.
    EXPECT_TRUE(fs::is_symlink(file)) << name;
    EXPECT_EQ(station.file_bytes(target), target_bytes) << name;
  }
}

// A quick purge replaces nothing: through links it runs as ever.
TEST(LinkRefusal, AQuickPurgeRunsThroughLinks) {
  Station station;
  write_interleaved_station(station, {});
  // One day before the fixture's today, well within the interval of 7, so the run is a quick
  // purge.
  station.write_status("113092", 7);
  station.write_handover();
  for (const char* name : {"TRANSREC", "TRANSRC2"}) {
    link_in_place_of(station, station.trans_dir() / name);
  }
  // Linked only after write_status has written the file, since the helper moves an existing file.
  // The three share one directory without clashing because their names differ.
  link_in_place_of(station, station.status_dir() / "IFKRZ");
  RunResult result = station.run_in_process([](PurgeRun&) {});
  EXPECT_EQ(result.started, "ZAMENU");
}

}  // namespace
}  // namespace krz::testing
