// The write order of two channels kept through a power cut: a change of the
// later file is never on the disk without the earlier file's changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model_disk.hpp"
#include "runtime/channels.hpp"
#include "station_dir.hpp"

namespace krz::testing {
namespace {

constexpr int kLater = 1;  // written out first by flush_all, so the order must hold it back
constexpr int kEarlier = 2;

struct Order {
  const char* what;
  bool durable;
};

class WriteOrder : public ::testing::TestWithParam<Order> {};

// The files' bytes after each round of writes, round 0 the start.
struct Rounds {
  std::vector<std::string> later, earlier;
  static int round_of(const std::vector<std::string>& rounds, const std::string& bytes) {
    return static_cast<int>(std::find(rounds.begin(), rounds.end(), bytes) - rounds.begin());
  }
};

// Whether the disk after some cut of the run holds a later round of the
// later file than of the earlier one.
bool some_cut_breaks_the_order(const ModelDisk& disk, const std::string& later,
                               const std::string& earlier, const Rounds& rounds) {
  bool broken = false;
  for_every_cut(disk, [&](long, std::optional<std::size_t>, const DiskImage& image) {
    broken = Rounds::round_of(rounds.later, image.at(later)) >
             Rounds::round_of(rounds.earlier, image.at(earlier));
    return !broken;
  });
  return broken;
}

TEST_P(WriteOrder, TheLaterFileNeverReachesTheDiskAlone) {
  StationDir dir;
  const std::string later = dir.path("LATER"), earlier = dir.path("EARLIER");
  {
    Channels channels;
    channels.open_new(make_temp(later), 14, kLater);
    channels.open_new(make_temp(earlier), 14, kEarlier);
    channels.write_record(kLater, 1, "i", {std::int16_t{1}});
    channels.write_record(kEarlier, 1, "i", {std::int16_t{1}});
  }
  Rounds rounds{{dir.read("LATER")}, {dir.read("EARLIER")}};
  ModelDisk disk({dir.path("")});
  {
    Channels channels;
    channels.open(make_temp(later), 14, kLater);
    channels.open(make_temp(earlier), 14, kEarlier);
    if (GetParam().durable) {
      channels.write_after_durably(kLater, {kEarlier});
    } else {
      channels.write_after(kLater, kEarlier);
    }
    for (std::int16_t round = 2; round <= 3; ++round) {
      channels.write_record(kEarlier, 1, "i", {round});
      channels.write_record(kLater, 1, "i", {round});
      channels.flush_all();
      rounds.later.push_back(dir.read("LATER"));
      rounds.earlier.push_back(dir.read("EARLIER"));
    }
  }
  disk.stop();
  // Only the durable order holds through a power cut; the other is an order
  // of writes, which a killed process keeps and the disk need not.
  EXPECT_EQ(some_cut_breaks_the_order(disk, later, earlier, rounds), !GetParam().durable)
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Orders, WriteOrder,
                         ::testing::Values(Order{"written out after", false},
                                           Order{"written out after a flush to disk", true}),
                         [](const auto& info) {
                           return std::string(info.param.durable ? "Durable" : "WrittenOut");
                         });

}  // namespace
}  // namespace krz::testing
