// The place a link names as the purge reads it: six digits after the
// selector taken directly, any other link through the value of its text.
#include "datafiles/chain_table.hpp"

#include <gtest/gtest.h>

namespace krz {
namespace {

TEST(ChainTable, PlaceOfLinkTakesSixDigitsDirectlyAndAnyOtherTextByItsValue) {
  const struct {
    const char* link;
    RecordPlace place;
  } cases[] = {
      {"0000042", {0, 42}},
      {"1999999", {1, 999999}},
      {"X123456", {1, 123456}},
      {"0100000", {0, 100000}},
      {"0000000", {0, 0}},
      {"000/042", {0, 0}},
      {"000:042", {0, 0}},
      {"1:00000", {1, 0}},
      {"0 12345", {0, 12345}},
      {"00000042", {0, 42}},
      {"000042", {0, 42}},
      {"END", {1, 0}},
      {"1\xff"
       "00001",
       {1, 0}},
      {"000004:", {0, 4}},
      {"100000/", {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(place_of_link(c.link), c.place);
  }
}

}  // namespace
}  // namespace krz
