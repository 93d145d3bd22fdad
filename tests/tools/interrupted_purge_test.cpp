// A station whose full purge was interrupted after its first pass: check
// says so and judges what the next run needs instead of the half-rewritten
// links, and generate --force leaves nothing of it behind.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "krz_station.hpp"
#include "shared/commands.hpp"
#include "tests/runtime/model_disk.hpp"

namespace krz::testing {
namespace {

// A full purge stopped in its second pass: BILLING, which the second pass
// creates, cannot be created while a directory bears its name.
void interrupt_a_full_purge(const KrzStation& station) {
  fs::create_directories(station / "BILLING");
  ASSERT_EQ(station.run(), "ZAFAIL\n") << station.last_run().err;
  ASSERT_TRUE(fs::exists(station / "KRZJRNL"));
}

TEST(KrzdataCheckInterrupted, ReportsTheInterruptionFirstAndTheResumeFinishesIt) {
  TempDir dir;
  const KrzStation station(dir.path(), 40);
  interrupt_a_full_purge(station);
  const ToolResult check = krzdata({"check", station.dir().string()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(after_station_heading(check.out),
            "a full purge was interrupted after its first pass; the next krz run finishes it\n"
            "the files the next krz run needs are there\n");
  fs::remove(station / "BILLING");
  ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
  const ToolResult after = krzdata({"check", station.dir().string()});
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_NE(after.out.find(": sound"), std::string::npos) << after.out;
}

TEST(KrzdataCheckInterrupted, WhatTheResumeLacksIsADefect) {
  struct Case {
    const char* what;
    std::function<void(const KrzStation&)> damage;
    std::string line;
  } cases[] = {
      // The next run compares checksums too: a file of the recorded size
      // that holds other bytes stops it with "JR", so check must say so.
      {"one byte of TRANS changed",
       [](const KrzStation& s) {
         std::fstream trans(s / "TRANS", std::ios::in | std::ios::out | std::ios::binary);
         trans.seekg(3);
         const char was = static_cast<char>(trans.get());
         trans.seekp(3);
         trans.put(was == 'x' ? 'y' : 'x');
       },
       "KRZJRNL: TRANS has changed since the first pass wrote it"},
      {"a new file of another size",
       [](const KrzStation& s) { fs::resize_file(s / "TRANS", fs::file_size(s / "TRANS") - 65); },
       "KRZJRNL: TRANS has "},
      {"POINTER gone before the old files", [](const KrzStation& s) { fs::remove(s / "POINTER"); },
       "KRZJRNL: POINTER is missing while old transaction files are still there"},
      {"ACCOUNTS missing", [](const KrzStation& s) { fs::remove(s / "ACCOUNTS"); },
       "KRZJRNL: ACCOUNTS: missing ("},
      {"a journal that is not one", [](const KrzStation& s) { write_bytes(s / "KRZJRNL", "x"); },
       "KRZJRNL: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const KrzStation station(dir.path(), 20);
    interrupt_a_full_purge(station);
    c.damage(station);
    const ToolResult check = krzdata({"check", station.dir().string()});
    EXPECT_EQ(check.status, 1) << check.out;
    const auto lines = lines_of(after_station_heading(check.out));
    ASSERT_EQ(lines.size(), 3u) << check.out;
    EXPECT_EQ(lines[1].rfind(c.line, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "the next krz run cannot finish it: 1 defect");
  }
}

// A station that every run needs but that is not there is a defect of an
// ordinary station too.
TEST(KrzdataCheck, MissingStatusDatesOrAccountsIsADefect) {
  for (const char* name : {"IFKRZ", "DATES", "ACCOUNTS"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    generate(dir / "s", 5);
    fs::remove(dir / "s" / name);
    const ToolResult check = krzdata({"check", (dir / "s").string()});
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_EQ(after_station_heading(check.out).rfind(std::string(name) + ": missing (", 0), 0u)
        << check.out;
  }
}

TEST(KrzdataGenerate, ForceOverAnInterruptedPurgeLeavesOnlyTheNewStation) {
  TempDir dir;
  const KrzStation station(dir.path(), 40);
  interrupt_a_full_purge(station);
  fs::remove(station / "BILLING");
  const ToolResult r =
      krzdata({"generate", station.dir().string(), "--patients", "25", "--seed", "9",
               "--program-dir", (dir / "programs").string() + "/", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name :
       {"KRZJRNL", "TRANS", "TRANS2", "POINTER", "BILLING", "KRZLOCK", "KRZLOG"}) {
    EXPECT_FALSE(fs::exists(station / name)) << name;
  }
  EXPECT_NE(r.err.find("the old KRZJRNL is kept as "), std::string::npos) << r.err;
  ASSERT_EQ(krzdata({"check", station.dir().string()}).status, 0);
  // The next run purges the new station from the start.
  ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
  const ToolResult check = krzdata({"check", station.dir().string()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("25 patients"), std::string::npos) << check.out;
}

// Cut by a power loss anywhere, generate --force never leaves the journal
// of the interrupted purge beside a file of the new station: every krz run
// would take the station for the interrupted one and stop on it ("JR": the
// file has changed since the first pass), until an operator stepped in.
TEST(KrzdataGenerate, ForceOverAnInterruptedPurgeNeverLeavesItsJournalBesideANewFile) {
  TempDir dir;
  const KrzStation station(dir.path(), 40);
  interrupt_a_full_purge(station);
  fs::remove(station / "BILLING");
  const char* const written[] = {"PMAS",     "DATES", "ACCOUNTS",    "TRANSREC",
                                 "TRANSRC2", "IFKRZ", "qzcommon.$$$"};
  std::map<std::string, std::string> old_files;
  for (const char* name : written)
    old_files[(station / name).string()] = read_bytes(station / name);
  krzdata::GenerateOptions options;
  options.dir = station.dir().string();
  options.patients = 25;
  options.program_dir = (dir / "programs").string() + "/";
  options.force = true;
  ModelDisk disk({station.dir()});
  ASSERT_EQ(krzdata::generate_command(options), 0);
  disk.stop();
  ASSERT_FALSE(fs::exists(station / "KRZJRNL"));

  const std::string journal = (station / "KRZJRNL").string();
  long journal_kept = 0;
  for_every_cut(disk, [&](long n, std::optional<std::size_t> kept, const DiskImage& image) {
    if (!image.contains(journal)) return true;
    ++journal_kept;
    for (const auto& [path, bytes] : old_files) {
      const auto held = image.find(path);
      EXPECT_TRUE(held != image.end() && held->second == bytes)
          << "cut at operation " << n << (kept ? " with one change ahead" : "")
          << ": the journal stands beside a new " << fs::path(path).filename();
      if (held == image.end() || held->second != bytes) return false;
    }
    return true;
  });
  EXPECT_GT(journal_kept, 0);
}

// krz takes the hand-over's directories as they stand, from wherever it runs.
TEST(KrzdataGenerate, HandoverNamesAbsoluteDirectories) {
  TempDir dir;
  const fs::path relative = fs::relative(dir / "s", fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  generate(relative, 5, 7,
           {"--program-dir", fs::relative(dir.path(), fs::current_path()).string() + "/"});
  const auto area = nlohmann::json::parse(
      krzdata({"handover", "show", (dir / "s" / "qzcommon.$$$").string()}).out);
  int directories = 0;
  for (const auto& slot : area["slots"]) {
    const std::string name = slot.value("name", "");
    if (name.size() < 4 || name.substr(name.size() - 4) != "_dir") continue;
    ++directories;
    EXPECT_EQ(slot["s"].get<std::string>().front(), '/') << slot;
  }
  EXPECT_EQ(directories, 4);
}

}  // namespace
}  // namespace krz::testing
