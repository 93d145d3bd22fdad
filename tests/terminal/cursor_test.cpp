// Cursor addressing sequences, screen clearing and the screen layout.
#include <gtest/gtest.h>

#include <string>

#include "terminal/cursor.hpp"
#include "terminal/screen_layout.hpp"
#include "terminal/terminal_settings.hpp"

namespace krz {
namespace {

using namespace std::string_literals;

// The column offset comes before the row offset, the reverse of Cursor, which is {row, column}.
// With ansi(0, -1) and the cursor {0, 5} the row becomes -1 and the column stays 5.
TerminalSettings ansi(std::int16_t col_offset, std::int16_t row_offset) {
  return TerminalSettings{StringVar("\x1B[2J"), StringVar("ANSI"), col_offset, row_offset, 0};
}

// The offsets 32 and 31 differ so that the tests can tell which one was added to which coordinate.
TerminalSettings lead_in(std::int16_t swap) {
  return TerminalSettings{StringVar(), StringVar("\x1B="), 32, 31, swap};
}

// The bytes one call sends to the screen.
template <class Send>
std::string sent(Send&& send) {
  std::string bytes;
  {
    // Collects what the screen passes on. The inner block matters: bytes is complete only after
    // the screen has ended, so it must not be returned from inside.
    Screen screen([&](std::string_view out) { bytes += out; });
    send(screen);
  }  // the screen writes out its buffer when it ends
  return bytes;
}

// settings is a function pointer, so the settings are built when the test runs; the lambdas in the
// cases convert to it because they capture nothing.
struct AddressCase {
  const char* what;
  TerminalSettings (*settings)();
  Cursor cursor;
  std::string bytes;
};

class CursorAddressing : public ::testing::TestWithParam<AddressCase> {};

TEST_P(CursorAddressing, SendsTheSequenceAndKeepsTheCursor) {
  const AddressCase& c = GetParam();
  TerminalSettings settings = c.settings();
  // A copy, since position_cursor could change its argument; the case keeps the values to compare
  // with.
  Cursor cursor = c.cursor;
  EXPECT_EQ(sent([&](Screen& screen) { position_cursor(screen, settings, cursor); }), c.bytes);
  EXPECT_EQ(cursor.row, c.cursor.row);
  EXPECT_EQ(cursor.column, c.cursor.column);
}

// For the cursor {12, 52} without swap the column goes first: 52 + 32 = 0x54, then 12 + 31 = 0x2B.
// With swap 1 the row goes first, but the offsets keep their places: 12 + 32 = 0x2C, then 52 + 31
// = 0x53. The names must be unique and use only letters, digits and underscores, as they become
// test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, CursorAddressing,
    ::testing::Values(
        AddressCase{"ansi_top_left", [] { return ansi(1, 1); }, {0, 0}, "\x1B[1;1f"},
        AddressCase{"ansi_banner", [] { return ansi(1, 1); }, {22, 0}, "\x1B[23;1f"},
        AddressCase{"ansi_patient_number", [] { return ansi(1, 1); }, {12, 52}, "\x1B[13;53f"},
        AddressCase{"ansi_no_offsets", [] { return ansi(0, 0); }, {0, 24}, "\x1B[0;24f"},
        AddressCase{"ansi_negative_row", [] { return ansi(0, -1); }, {0, 5}, "\x1B[-1;5f"},
        // The widest coordinates, the sum wrapping as 16-bit numbers do.
        AddressCase{
            "ansi_widest", [] { return ansi(-32767, 2); }, {32766, -2}, "\x1B[-32768;32767f"},
        AddressCase{"lead_in_column_first", [] { return lead_in(0); }, {12, 52}, "\x1B=\x54\x2B"},
        AddressCase{"lead_in_row_first", [] { return lead_in(1); }, {12, 52}, "\x1B=\x2C\x53"},
        AddressCase{"lead_in_swap_2_as_0", [] { return lead_in(2); }, {12, 52}, "\x1B=\x54\x2B"},
        // An empty type is a lead-in terminal with an empty lead-in.
        AddressCase{"empty_type",
                    [] {
                      return TerminalSettings{StringVar(), StringVar(), 32, 31, 0};
                    },
                    {0, 0},
                    "\x20\x1F"},
        // "ANSI" is compared exactly.
        AddressCase{"ansi_lower_case",
                    [] {
                      // Any type but the exact "ANSI" is sent as the lead-in itself, followed by
                      // the two bytes, here column 2 and row 1.
                      return TerminalSettings{StringVar(), StringVar("ansi"), 0, 0, 0};
                    },
                    {1, 2},
                    "ansi\x02\x01"},
        // The byte is the low 8 bits of coordinate plus offset.
        AddressCase{"lead_in_low_byte",
                    [] {
                      // Column 10 + 250 = 260 = 0x104 is sent as 0x04. The row byte is 0, so the
                      // expected text needs the s suffix to keep its last NUL.
                      return TerminalSettings{StringVar(), StringVar("L"), 250, 0, 0};
                    },
                    {0, 10},
                    "L\x04\x00"s}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.what; });

TEST(ClearScreen, SendsTheSequenceUnchanged) {
  TerminalSettings settings = ansi(1, 1);
  EXPECT_EQ(sent([&](Screen& screen) { clear_screen(screen, settings); }), "\x1B[2J");
  TerminalSettings none = lead_in(0);
  EXPECT_EQ(sent([&](Screen& screen) { clear_screen(screen, none); }), "");
}

TEST(ScreenLayout, ShowTextMovesTheCursorThenPrints) {
  constexpr ScreenText kPass1Heading{{12, 27}, "PASS 1        PATIENT# "};
  TerminalSettings settings = ansi(1, 1);
  Cursor cursor;
  EXPECT_EQ(sent([&](Screen& screen) { show_text(screen, settings, cursor, kPass1Heading); }),
            "\x1B[13;28fPASS 1        PATIENT# ");
  // The cursor is left where the text begins, not moved past its end.
  EXPECT_EQ(cursor.row, 12);
  EXPECT_EQ(cursor.column, 27);
}

}  // namespace
}  // namespace krz
