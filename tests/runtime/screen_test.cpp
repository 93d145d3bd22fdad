// Tests of the screen: the bytes of each print, the buffer's write-out and
// the closing query.
#include "runtime/screen.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "expect_error.hpp"

namespace krz {
namespace {

using testing::expect_error;

// Prints to a Screen whose sink appends to a string, so the tests can compare the exact bytes
// sent. Output is buffered: the short prints are compared after a flush, while the later tests
// show what goes out without one, because there is much of it, the screen is destroyed or the
// closing query is asked. The sink refers to the string, which must therefore outlive the screen.
class ScreenTest : public ::testing::Test {
 protected:
  std::string shown;
  Screen screen{[this](std::string_view bytes) { shown.append(bytes); }};
};

TEST_F(ScreenTest, PrintsValuesInTheirTextForms) {
  screen.print_text("PASS 1        PATIENT# ");
  screen.print("b.", {decimal_from_integer(1)});
  screen.print("s", {StringVar(" x")});
  // Values are printed without separators, so "|", -12, 41.5 and 7 run together as "|-1241.57".
  // The line end comes from new_line alone.
  screen.print("cibb.", {"|", std::int16_t{-12}, text_to_decimal("41.5"), text_to_decimal("7")});
  screen.new_line();
  screen.flush();
  EXPECT_EQ(shown, "PASS 1        PATIENT# 1 x|-1241.57\n");
}

TEST_F(ScreenTest, PrintRawSendsBytesUnchanged) {
  const std::string sequence("\x1b[13;53H\0\x1b=,\x80", 11);
  screen.print_raw(make_temp(sequence));
  screen.flush();
  EXPECT_EQ(shown, sequence);
}

TEST_F(ScreenTest, DescriptorMustMatchTheValues) {
  expect_error([&] { screen.print("i", {decimal_from_integer(1)}); }, codes::kRecordLayout,
               {"does not match"});
  expect_error([&] { screen.print("ss", {StringVar("a")}); }, codes::kRecordLayout,
               {"too few values"});
  expect_error(
      [&] {
        screen.print("s", {StringVar("a"), "b"});
      },
      codes::kRecordLayout, {"too many values"});
}

TEST(Screen, LargeOutputGoesOutWithoutFlushAndTheRestAtDestruction) {
  std::string shown;
  {
    Screen screen([&](std::string_view bytes) { shown.append(bytes); });
    const std::string line(5000, 'x');
    screen.print_text(line.c_str());
    EXPECT_EQ(shown.size(), 5000u);
    // These three bytes stay in the buffer until the block ends and the destructor sends them,
    // which brings 5000 to 5003.
    screen.print_text("end");
  }
  EXPECT_EQ(shown.size(), 5003u);
}

// Pieces of every kind across many write-outs, the buffer grown by long
// ones in between and empty ones among them: every byte goes out once and in order, and a write-out
// made for the buffer's size ends with the piece that brought it to 4096
// bytes. (A write-out for the time passed may come anywhere between pieces.)
TEST(Screen, WritesOutEveryPieceWholeWhenTheBufferReachesItsSize) {
  std::vector<std::string> writes;
  std::vector<std::size_t> piece_ends;  // in all bytes printed
  std::string printed;
  {
    Screen screen([&](std::string_view bytes) { writes.emplace_back(bytes); });
    const auto note = [&](std::string_view piece) {
      printed.append(piece);
      piece_ends.push_back(printed.size());
    };
    std::array<char, Screen::kShortPiece> block{};
    for (int i = 0; i < 3000; ++i) {
      const std::size_t size = static_cast<std::size_t>(i) % (Screen::kShortPiece + 1);
      block.fill('#');  // beyond the piece: must never be shown
      for (std::size_t k = 0; k < size; ++k) block[k] = static_cast<char>('a' + (i + k) % 26);
      screen.print_short(block.data(), size);
      note({block.data(), size});
      const std::string text(static_cast<std::size_t>(i % 7 == 0 ? 9000 + i : i % 50), 'x');
      if (i % 3 == 0) {
        screen.print_text(text.c_str());
        note(text);
      } else if (i % 3 == 1) {
        screen.print_bytes(text);
        note(text);
      } else {
        screen.new_line();
        note("\n");
      }
      if (i % 11 == 0) {
        screen.print_bytes({});  // no bytes, and no pointer to them
        note({});
      }
    }
  }
  std::string shown;
  for (const std::string& write : writes) {
    shown += write;
    ASSERT_TRUE(std::binary_search(piece_ends.begin(), piece_ends.end(), shown.size()));
    if (write.size() >= 4096) {
      const auto last = std::lower_bound(piece_ends.begin(), piece_ends.end(), shown.size());
      const std::size_t before = last == piece_ends.begin() ? 0 : *std::prev(last);
      EXPECT_LT(write.size() - (shown.size() - before), 4096u) << "written out late";
    }
  }
  EXPECT_EQ(shown, printed);
}

TEST(Screen, ClosingQueryDoesNotWaitWithoutATerminal) {
  if (::isatty(STDIN_FILENO) == 1) GTEST_SKIP() << "standard input is a terminal";
  std::string shown;
  Screen screen([&](std::string_view bytes) { shown.append(bytes); });
  screen.print_text("bye");
  EXPECT_EQ(screen.closing_query(), 0);
  EXPECT_EQ(shown, "bye");  // written out before the query
}

}  // namespace
}  // namespace krz
