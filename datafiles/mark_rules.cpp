// The mark rules on link texts.
#include "datafiles/mark_rules.hpp"

#include "datafiles/catalogue.hpp"
#include "datafiles/link.hpp"

namespace krz::mark_rules {

// A text that is not exactly one character long, the empty one included, is unknown, so mode[0] is
// read only when it exists.
Mode mode_of(std::string_view mode) {
  if (mode.size() != 1) return Mode::kUnknown;
  switch (mode[0]) {
    case '0':
      return Mode::kNone;
    case '1':
      return Mode::kMasterOnly;
    case '2':
      return Mode::kBoth;
    default:
      return Mode::kUnknown;
  }
}

// The result holds views, not copies: the texts passed in must outlive it.
Marks marks_in_force(std::string_view mode, std::string_view master, std::string_view dates) {
  Marks marks{mode_of(mode), master, dates};
  // With both marks equal, start_without_walk can answer only kHead or kMaster, never a walk.
  if (marks.mode == Mode::kMasterOnly) marks.dates = master;
  return marks;
}

bool clears_patient(std::string_view mode, std::string_view master, std::string_view dates) {
  switch (mode_of(mode)) {
    case Mode::kNone:
      return true;
    case Mode::kMasterOnly:
      return same_link_text(master, catalogue::kNoLink);
    case Mode::kBoth:
      return same_link_text(master, catalogue::kNoLink) &&
             same_link_text(dates, catalogue::kNoLink);
    case Mode::kUnknown:
      break;
  }
  return false;
}

Start start_without_walk(std::string_view head, const Marks& marks) {
  // The head is compared first, so a mark equal to it decides before the other mark is looked at.
  if (same_link_text(head, marks.dates) || same_link_text(head, marks.master)) {
    return Start::kHead;
  }
  // Two empty marks also end here, as kMaster; below, at most one is "0000000".
  if (same_link_text(marks.master, marks.dates)) return Start::kMaster;
  const bool master_empty = same_link_text(marks.master, catalogue::kNoLink);
  const bool dates_empty = same_link_text(marks.dates, catalogue::kNoLink);
  if (!dates_empty && master_empty) return Start::kDates;
  if (!master_empty && dates_empty) return Start::kMaster;
  return Start::kWalk;
}

NewMarks new_marks(std::string_view start_link, const Marks& marks) {
  if (same_link_text(marks.master, marks.dates) || marks.mode == Mode::kMasterOnly) {
    return {NewMark::kNewHead, NewMark::kNewHead};
  }
  // A start link equal to neither mark falls through to the last return, as if the copy had
  // started from the dates mark.
  if (same_link_text(start_link, marks.master)) return {NewMark::kNewHead, NewMark::kMoved};
  return {NewMark::kMoved, NewMark::kNewHead};
}

}  // namespace krz::mark_rules
