// The catalogue's record lengths and channels by bare file name.
#include "datafiles/catalogue.hpp"

#include <gtest/gtest.h>

namespace krz::catalogue {
namespace {

TEST(Catalogue, FindsRecordLengthsByBareName) {
  EXPECT_EQ(find_file("PMAS")->record_length, 210);
  EXPECT_EQ(find_file("TRANS2")->record_length, 112);
  EXPECT_EQ(find_file("POINTER")->record_length, 0);
  EXPECT_EQ(find_file("BILLING")->channel, 15);
  EXPECT_FALSE(find_file("pmas").has_value());
}

}  // namespace
}  // namespace krz::catalogue
