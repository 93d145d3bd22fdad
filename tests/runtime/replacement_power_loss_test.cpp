// A file replaced durably survives a power cut at any step: the disk holds
// the old file or the whole new one, and the new one once the call returned.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model_disk.hpp"
#include "runtime/channels.hpp"
#include "runtime/durable_replacement.hpp"
#include "station_dir.hpp"

namespace krz::testing {
namespace {

struct Replacement {
  const char* what;
  std::function<void(const StationDir&)> replace;  // IFKRZ from "old" to "new" bytes
};

std::string new_bytes_of(const Replacement& r) {
  StationDir dir;
  dir.write("IFKRZ", "old");
  r.replace(dir);
  return dir.read("IFKRZ");
}

class ReplacementUnderPowerLoss : public ::testing::TestWithParam<Replacement> {};

TEST_P(ReplacementUnderPowerLoss, EveryCutKeepsTheOldFileOrTheWholeNewOne) {
  const Replacement& r = GetParam();
  const std::string new_bytes = new_bytes_of(r);
  StationDir dir;
  dir.write("IFKRZ", "old");
  ModelDisk disk({dir.path("")});
  r.replace(dir);
  disk.stop();

  const std::string target = dir.path("IFKRZ");
  for_every_cut(disk, [&](long n, std::optional<std::size_t> kept, const DiskImage& image) {
    const std::string held = image.count(target) ? image.at(target) : "(none)";
    EXPECT_TRUE(held == "old" || held == new_bytes)
        << r.what << ": cut at " << n << (kept ? " with one change ahead" : "") << ": " << held;
    return true;
  });
  ModelDisk::Cuts cuts(disk);
  cuts.advance_to(disk.operations() + 1);
  // Once the call has returned the disk holds the new file, and nothing beside it.
  EXPECT_EQ(cuts.image(), (DiskImage{{target, new_bytes}})) << r.what;
}

const Replacement kReplacements[] = {
    {"bytes written durably",
     [](const StationDir& dir) {
       write_durably(dir.path("IFKRZ"), dir.path("IFKRZ.new"), "new", 0644);
     }},
    {"a channel's file put in place",
     [](const StationDir& dir) {
       Channels channels;
       channels.open_new(make_temp(dir.path("IFKRZ.new")), 0, 1);
       channels.write(1, "si", {make_temp("120192"), std::int16_t{7}});
       channels.close_replacing(1, dir.path("IFKRZ"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Replacements, ReplacementUnderPowerLoss,
                         ::testing::ValuesIn(kReplacements), [](const auto& info) {
                           return std::string(info.index == 0 ? "Bytes" : "Channel");
                         });

}  // namespace
}  // namespace krz::testing
