// The common area of this program: its named slots and the terminal
// description taken from them.
#include <gtest/gtest.h>

#include "purge/program_slots.hpp"

namespace krz {
namespace {

TEST(CommonArea, EverySlotStartsEmptyOrZero) {
  PurgeCommonArea area;
  EXPECT_EQ(area.slot_count(), 50u);
  EXPECT_TRUE(area.today_date().empty());
  EXPECT_TRUE(area.terminal_type().empty());
  EXPECT_EQ(area.error_line(), 0);
  EXPECT_EQ(area.cursor_swap(), 0);
  EXPECT_TRUE(area.decimal(50).is_zero());
  // Named slots are the numbered ones.
  area.trans_dir() = StringVar("D:\\TRANS\\");
  EXPECT_EQ(area.string(19).view(), "D:\\TRANS\\");
  area.cursor_row_offset() = 31;
  EXPECT_EQ(area.integer(33), 31);
}

TEST(TerminalSettings, AreTakenFromTheCommonArea) {
  PurgeCommonArea area;
  area.clear_screen_seq() = StringVar("\x0C");
  area.terminal_type() = StringVar("\x1B=");
  area.cursor_col_offset() = 32;
  area.cursor_row_offset() = 31;
  area.cursor_swap() = 1;
  TerminalSettings settings = area.terminal_settings();
  EXPECT_EQ(settings.clear_screen_seq.view(), "\x0C");
  EXPECT_EQ(settings.terminal_type.view(), "\x1B=");
  EXPECT_EQ(settings.cursor_col_offset, 32);
  EXPECT_EQ(settings.cursor_row_offset, 31);
  EXPECT_EQ(settings.cursor_swap, 1);
}

}  // namespace
}  // namespace krz
