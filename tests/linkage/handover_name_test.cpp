// The hand-over file's name from QZCNUM and QZSTR.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "linkage/handover_name.hpp"
#include "tests/linkage/handover_fixture.hpp"

namespace krz {
namespace {

struct NameCase {
  std::optional<std::string> qzcnum;
  std::optional<std::string> qzstr;
  const char* path;
};

// Names the case in the test report by the path it should give.
void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.path;
}

class HandoverNameCases : public ::testing::TestWithParam<NameCase> {};

TEST_P(HandoverNameCases, BuildsThePathFromTheEnvironment) {
  HandoverName name(testing::environment(GetParam().qzcnum, GetParam().qzstr));
  EXPECT_EQ(name.path(), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandoverNameCases,
    ::testing::Values(NameCase{std::nullopt, std::nullopt, "qzcommon.$$$"},
                      NameCase{"07", "C:\\STATION\\", "C:\\STATION\\qzcommon.$07"},
                      NameCase{"07", "/station/", "/station/qzcommon.$07"},
                      NameCase{"123", std::nullopt, "qzcommon.$12"},  // only two characters count
                      NameCase{"7", std::nullopt, "qzcommon.$7"},
                      NameCase{"", std::nullopt, "qzcommon.$"},
                      NameCase{std::nullopt, "", "qzcommon.$$$"},
                      NameCase{std::nullopt, "/station",
                               "/stationqzcommon.$$$"}));  // used as it stands

TEST(HandoverNameDefault, ReadsTheProcessEnvironment) {
  ::setenv("QZCNUM", "42", 1);
  ::setenv("QZSTR", "/tmp/", 1);
  HandoverName name;
  ::unsetenv("QZCNUM");
  ::unsetenv("QZSTR");
  EXPECT_EQ(name.path(), "/tmp/qzcommon.$42");
  EXPECT_EQ(HandoverName().path(), "qzcommon.$$$");
}

}  // namespace
}  // namespace krz
