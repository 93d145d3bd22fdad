// Regression cases of krzdata's readers of outside data, one for each fault
// that fuzzing brought up.
#include <gtest/gtest.h>

#include "tool_run.hpp"

namespace krz::testing {
namespace {

// A JSON number too large for the parser escaped as a library exception
// instead of a message naming the line and keeping the file.
TEST(KrzdataLoadFuzzRegression, NumberBeyondJsonRangeIsABadLine) {
  TempDir dir;
  const fs::path file = dir / "IFKRZ";
  write_bytes(file, "\"010192\",30\n");
  const ToolResult r = krzdata({"load", file.string()},
                               "{\"values\":[{\"s\":\"010192\"},{\"i\":30}]}\n"
                               "{\"values\":[{\"i\":9e999999999}]}\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("standard input, line 2: not JSON"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is left as it was"), std::string::npos) << r.err;
  EXPECT_EQ(read_bytes(file), "\"010192\",30\n");
}

}  // namespace
}  // namespace krz::testing
