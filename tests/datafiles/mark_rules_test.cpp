// The rules by which a patient's marks decide the purge, case by case in
// the order the rules take them: who is cleared, where the copy starts, and
// which marks take the new head.
#include "datafiles/mark_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace krz::mark_rules {
namespace {

constexpr const char* kNone = "0000000";

TEST(MarkRules, WhoIsCleared) {
  struct Case {
    const char *mode, *master, *dates;
    bool cleared;
  } cases[] = {
      {"0", "0000005", "0000006", true},  // no mark in force, whatever they hold
      {"1", kNone, "0000006", true},      // only the master mark is in force
      {"1", "0000005", kNone, false},    {"2", kNone, kNone, true},
      {"2", kNone, "0000006", false},    {"2", "0000005", kNone, false},
      {"7", kNone, kNone, false},  // an unknown mode clears nobody
      {"", kNone, kNone, false},         {"00", kNone, kNone, false},  // the mode is one character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.master + " " + c.dates);
    EXPECT_EQ(clears_patient(c.mode, c.master, c.dates), c.cleared);
  }
}

TEST(MarkRules, ModeOneLetsTheDatesMarkFollowTheMasterMark) {
  const Marks marks = marks_in_force("1", "0000005", "1000009");
  EXPECT_EQ(marks.mode, Mode::kMasterOnly);
  EXPECT_EQ(marks.dates, "0000005");
  EXPECT_EQ(marks_in_force("2", "0000005", "1000009").dates, "1000009");
  EXPECT_EQ(marks_in_force("x", "0000005", "1000009").mode, Mode::kUnknown);
}

TEST(MarkRules, TheFirstRuleThatAppliesChoosesTheStart) {
  struct Case {
    const char *what, *head, *master, *dates;
    Start start;
  } cases[] = {
      {"the head is the dates mark", "0000001", "0000005", "0000001", Start::kHead},
      {"the head is the master mark", "0000001", "0000001", "1000009", Start::kHead},
      {"the head is both marks: the first rule", "0000001", "0000001", "0000001", Start::kHead},
      {"the marks are equal", "0000001", "0000005", "0000005", Start::kMaster},
      {"both marks empty and equal", "0000001", kNone, kNone, Start::kMaster},
      {"only the dates mark", "0000001", kNone, "1000009", Start::kDates},
      {"only the master mark", "0000001", "0000005", kNone, Start::kMaster},
      {"two marks that differ: the walk decides", "0000001", "0000005", "1000009", Start::kWalk},
      // Texts are compared as they stand: another selector is another link.
      {"the same record under another selector", "1000005", "X000005", kNone, Start::kMaster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(start_without_walk(c.head, marks_in_force("2", c.master, c.dates)), c.start);
  }
}

TEST(MarkRules, TheStartsMarkTakesTheNewHeadAndTheOtherTheMovedLink) {
  struct Case {
    const char *what, *mode, *master, *dates, *start;
    NewMark master_becomes, dates_becomes;
  } cases[] = {
      {"equal marks both take the head", "2", "0000005", "0000005", "0000005", NewMark::kNewHead,
       NewMark::kNewHead},
      {"mode 1: both take the head", "1", "0000005", "1000009", "0000005", NewMark::kNewHead,
       NewMark::kNewHead},
      {"the copy starts at the master mark", "2", "0000005", "1000009", "0000005",
       NewMark::kNewHead, NewMark::kMoved},
      {"the copy starts at the dates mark", "2", "0000005", "1000009", "1000009", NewMark::kMoved,
       NewMark::kNewHead},
      {"the copy starts at the head", "2", "0000005", "1000009", "0000001", NewMark::kMoved,
       NewMark::kNewHead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NewMarks marks = new_marks(c.start, marks_in_force(c.mode, c.master, c.dates));
    EXPECT_EQ(marks.master, c.master_becomes);
    EXPECT_EQ(marks.dates, c.dates_becomes);
  }
}

}  // namespace
}  // namespace krz::mark_rules
