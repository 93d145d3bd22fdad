// A purge that loses power at any operation, on a disk that keeps only what
// was flushed (and at most one change ahead of it), leaves a station that
// reruns finish with exactly the files of an undisturbed purge; and what a
// run has done is on the disk when it starts the next program.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "station.hpp"
#include "tests/runtime/model_disk.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

// The run's record files cache 64 blocks each, whatever the program's own
// caches hold: PMAS and DATES (a record a block) write out every 64
// patients, ACCOUNTS (nine records a block) every 576. Every file the
// clearing writes then goes out in the middle of the pass as well as at its
// end, and the cleared patients' PMAS records, written after it, fill the
// cache of PMAS many times over, on a station of a thousand patients.
constexpr std::size_t kCacheBlocks = 64;
constexpr int kPatients = 1000;
constexpr int kTransactions = 1500;

// How many reordered cuts a sweep tries at most: every one the model offers
// on an ordinary build; a spread sample under the sanitizers, whose reruns
// take ten times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMostReorderedCuts = 40;
#else
constexpr std::size_t kMostReorderedCuts = 400;
#endif

enum class Purge { kFull, kQuick, kFullArchived, kFullInOneDirectory, kQuickInOneDirectory };

bool is_quick(Purge purge) {
  return purge == Purge::kQuick || purge == Purge::kQuickInOneDirectory;
}

std::string name_of(Purge purge) {
  switch (purge) {
    case Purge::kFull:
      return "full";
    case Purge::kQuick:
      return "quick";
    case Purge::kFullArchived:
      return "archived full";
    case Purge::kFullInOneDirectory:
      return "one-directory full";
    case Purge::kQuickInOneDirectory:
      return "one-directory quick";
  }
  return "";
}

// A full purge is due; a quick purge when the last one was two days ago;
// one full purge keeps an archive of what it drops. A station in one
// directory shares it with the hand-over file and the purge log, so that
// the run's directory flushes fall on one directory.
void write_station(Station& station, Purge purge) {
  station.one_directory =
      purge == Purge::kFullInOneDirectory || purge == Purge::kQuickInOneDirectory;
  write_interleaved_station(station, {.patients = kPatients, .transactions = kTransactions});
  if (is_quick(purge)) station.write_status("113092", 7);
  if (purge == Purge::kFullArchived) fs::create_directory(station.status_dir() / "krz-archive");
}

// The directories the purge changes, each once, the archive's among them
// when the station keeps one.
std::vector<fs::path> station_dirs(const Station& station) {
  std::vector<fs::path> dirs;
  for (const fs::path& dir :
       {station.root(), station.status_dir(), station.data_dir(), station.trans_dir()}) {
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  if (fs::is_directory(station.status_dir() / "krz-archive")) {
    dirs.push_back(station.status_dir() / "krz-archive");
  }
  return dirs;
}

// The names of the files in which two stations differ.
std::string differences(const Snapshot& got, const Snapshot& expected) {
  std::set<std::string> names;
  for (const auto& [path, bytes] : expected) {
    auto found = got.find(path);
    if (found == got.end() || found->second != bytes) names.insert(fs::path(path).filename());
  }
  for (const auto& [path, bytes] : got) {
    if (!expected.count(path)) names.insert(fs::path(path).filename().string() + " (extra)");
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::size_t hash_of(const DiskImage& image) {
  std::size_t h = 0;
  for (const auto& [path, bytes] : image) {
    h = h * 1000003u ^ std::hash<std::string>{}(path);
    h = h * 1000003u ^ std::hash<std::string>{}(bytes);
  }
  return h;
}

class PowerLoss : public ::testing::TestWithParam<Purge> {
 protected:
  void SetUp() override {
    station.cache_blocks = kCacheBlocks;
    write_station(station, GetParam());
    station.write_handover();
    initial = files_of_station();
    ASSERT_EQ(station.run_in_process([](PurgeRun&) {}).started, "ZAMENU");
    expected = snapshot(station);
    ASSERT_FALSE(expected.count((station.trans_dir() / "KRZJRNL").string()));

    restore(initial);
    disk.emplace(station_dirs(station));
    station.on_program_start = [this] {
      handover_at_start = station.file_bytes(station.root() / "qzcommon.$$$");
      disk->stop();
    };
    // The chain read-ahead only reads; without it the operations come in
    // one order.
    RunResult traced = station.run_in_process([](PurgeRun&) {});
    station.on_program_start = nullptr;
    disk->stop();
    ASSERT_EQ(traced.started, "ZAMENU");
    ASSERT_EQ(snapshot(station), expected);
  }

  DiskImage files_of_station() const {
    DiskImage files;
    for (const fs::path& dir : station_dirs(station)) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) files[entry.path()] = station.file_bytes(entry.path());
      }
    }
    return files;
  }
  void restore(const DiskImage& files) {
    for (const fs::path& dir : station_dirs(station)) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) fs::remove(entry.path());
      }
    }
    for (const auto& [path, bytes] : files) std::ofstream(path, std::ios::binary) << bytes;
  }

  // Runs the purge as the operator would after the power came back, again
  // while an interrupted full purge's journal remains; "" when the station
  // ends as a clean run left it, else what went wrong.
  std::string rerun_to_the_end() {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      station.write_handover();
      RunResult result = station.run_in_process([](PurgeRun&) {});
      if (result.started != "ZAMENU") {
        return "rerun " + std::to_string(attempt) + " started '" + result.started + "'" +
               (result.received ? ": " + std::string(result.received->error_text().view()) : "");
      }
      if (!fs::exists(station.trans_dir() / "KRZJRNL")) break;
    }
    const std::string differ = differences(snapshot(station), expected);
    return differ.empty() ? "" : "differs in " + differ;
  }

  // Before its journal is on the disk a full purge has changed nothing of
  // the station there: "" or the files it changed. The hand-over file, the
  // lock and the log say how runs went; the work files and unfinished
  // archives are the purge's own. A disk without the journal whose IFKRZ
  // is new holds a purge that went past its journal to the end.
  std::string changed_before_the_journal(const DiskImage& image) const {
    if (is_quick(GetParam())) return "";
    if (image.count((station.trans_dir() / "KRZJRNL").string())) return "";
    const std::string status = (station.status_dir() / "IFKRZ").string();
    const auto found = image.find(status);
    if (found == image.end() || found->second != initial.at(status)) return "";
    auto own = [&](const fs::path& path) {
      static const std::set<std::string> kOwn = {"TRANS",   "TRANS2",      "POINTER",
                                                 "KRZLOCK", "KRZJRNL.new", "IFKRZ.new"};
      const std::string name = path.filename().string();
      return name.starts_with("qzcommon.$$$") || kOwn.count(name) || name.starts_with("KRZLOG") ||
             name.ends_with(".jsonl.gz.part");
    };
    std::string changed;
    for (const auto& [path, bytes] : initial) {
      const auto found = image.find(path);
      if (own(path) || (found != image.end() && found->second == bytes)) continue;
      changed.append(" ").append(fs::path(path).filename().string());
    }
    for (const auto& [path, bytes] : image) {
      if (!initial.count(path) && !own(path)) {
        changed.append(" ").append(fs::path(path).filename().string());
      }
    }
    return changed.empty() ? "" : std::string("changed before its journal:").append(changed);
  }

  std::string describe(long n, std::optional<std::size_t> kept) const {
    std::string text = "cut at operation " + std::to_string(n);
    if (!kept) return text;
    const DiskChange& c = disk->changes()[*kept];
    static const char* const kinds[] = {"write", "resize", "creation", "deletion", "rename"};
    return text + " with the " + kinds[static_cast<int>(c.kind)] + " of operation " +
           std::to_string(c.made_at) + (c.name.empty() ? "" : " (" + c.name + ")") + " ahead";
  }

  Station station;
  DiskImage initial;
  Snapshot expected;
  std::optional<ModelDisk> disk;
  std::string handover_at_start;
};

TEST_P(PowerLoss, EveryPowerCutLeavesAStationThatRerunsFinishAsACleanRun) {
  const long cut_points = disk->operations() + 1;
  // First the distinct cuts: the plain cut changes only when something
  // becomes durable, and a reordered one is that state and one change.
  std::set<std::pair<long, long>> seen;
  std::size_t reordered = 0;
  {
    ModelDisk::Cuts cuts(*disk);
    for (long n = 1; n <= cut_points; ++n) {
      cuts.advance_to(n);
      for (std::size_t index : cuts.pending()) {
        if (seen.insert({cuts.durable_version(), static_cast<long>(index)}).second) ++reordered;
      }
    }
  }
  const std::size_t stride =
      std::max<std::size_t>(1, (reordered + kMostReorderedCuts - 1) / kMostReorderedCuts);

  seen.clear();
  std::set<std::size_t> states;
  std::size_t plain_tried = 0, reordered_tried = 0, reordered_offered = 0;
  std::vector<std::string> failures;
  auto try_cut = [&](ModelDisk::Cuts& cuts, long n, std::optional<std::size_t> kept) {
    DiskImage image = cuts.image(kept);
    if (!states.insert(hash_of(image)).second) return;
    (kept ? reordered_tried : plain_tried)++;
    const std::string changed = changed_before_the_journal(image);
    if (!changed.empty()) failures.push_back(describe(n, kept).append(": ").append(changed));
    disk->materialise(image);
    const std::string failure = rerun_to_the_end();
    if (!failure.empty()) failures.push_back(describe(n, kept) + ": " + failure);
  };
  ModelDisk::Cuts cuts(*disk);
  for (long n = 1; n <= cut_points; ++n) {
    cuts.advance_to(n);
    if (seen.insert({cuts.durable_version(), -1}).second) try_cut(cuts, n, std::nullopt);
    for (std::size_t index : cuts.pending()) {
      if (!seen.insert({cuts.durable_version(), static_cast<long>(index)}).second) continue;
      if (reordered_offered++ % stride == 0) try_cut(cuts, n, index);
    }
  }
  std::printf(
      "power loss, %s purge of %d patients: %ld cut points, %zu distinct plain states, "
      "%zu reordered cuts offered, %zu distinct reordered states tried, %zu failed\n",
      name_of(GetParam()).c_str(), kPatients, cut_points, plain_tried, reordered, reordered_tried,
      failures.size());
  EXPECT_GT(plain_tried, 1u);
  EXPECT_GT(reordered_tried, 1u);
  std::ostringstream shown;
  for (std::size_t i = 0; i < failures.size() && i < 8; ++i) shown << "\n  " << failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size() << " cuts ended otherwise:" << shown.str();
}

// The operator is told the purge is done when the menu comes back: by then
// the station's files and the hand-over to the menu are on the disk.
TEST_P(PowerLoss, WhatTheRunDidIsOnTheDiskWhenTheNextProgramStarts) {
  ModelDisk::Cuts cuts(*disk);
  cuts.advance_to(disk->operations() + 1);
  DiskImage image = cuts.image();
  EXPECT_EQ(image[(station.root() / "qzcommon.$$$").string()], handover_at_start);
  // The station as the disk holds it; an archive is compared by its records.
  disk->materialise(image);
  EXPECT_EQ(differences(snapshot(station), expected), "");
}

INSTANTIATE_TEST_SUITE_P(Purges, PowerLoss,
                         ::testing::Values(Purge::kFull, Purge::kQuick, Purge::kFullArchived,
                                           Purge::kFullInOneDirectory, Purge::kQuickInOneDirectory),
                         [](const auto& info) {
                           switch (info.param) {
                             case Purge::kFull:
                               return "FullPurge";
                             case Purge::kQuick:
                               return "QuickPurge";
                             case Purge::kFullArchived:
                               return "FullPurgeWithArchive";
                             case Purge::kFullInOneDirectory:
                               return "FullPurgeInOneDirectory";
                             case Purge::kQuickInOneDirectory:
                               return "QuickPurgeInOneDirectory";
                           }
                           return "";
                         });

}  // namespace
}  // namespace krz::testing
