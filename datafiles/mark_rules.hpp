// The rules by which a patient's marks decide the purge: which marks are in
// force, when a patient is cleared, and which link a full purge copies the
// chain from. The rules compare link texts exactly, as the purge does; what
// record a link names is a separate question (place_of_link). Defined here:
// the verification and the numbering ask them of every patient.
#pragma once

#include <string_view>

#include "datafiles/link.hpp"

namespace krz::mark_rules {

// The mark mode, PMAS character 116: "0" no mark in force, "1" only the
// master mark, "2" both. Any other character clears nobody and lets both
// marks choose the start, as "2" does.
enum class Mode { kNone, kMasterOnly, kBoth, kUnknown };
inline Mode mode_of(std::string_view mode);

// The marks of one patient as the rules take them: for mode "1" the dates
// mark follows the master mark before the start is chosen.
struct Marks {
  Mode mode = Mode::kBoth;
  std::string_view master, dates;
};
inline Marks marks_in_force(std::string_view mode, std::string_view master, std::string_view dates);

// No mark in force holds a link: the patient's links are emptied and the
// chain is not copied.
inline bool clears_patient(std::string_view mode, std::string_view master, std::string_view dates);

// Which link the copy starts from. kWalk: neither mark is empty or the
// head, and they differ; the chain is walked from the master mark, which is
// the start when the walk meets the dates mark and the dates mark when it
// reaches "END".
enum class Start { kHead, kMaster, kDates, kWalk };
inline Start start_without_walk(std::string_view head, const Marks& marks);

// The marks a full purge writes back, by which mark the copy started from:
// the start's mark takes the new head, the other the new link of the record
// it named when the copy met it (the "moved" mark), else "0000000".
enum class NewMark { kNewHead, kMoved };
struct NewMarks {
  NewMark master, dates;
};
inline NewMarks new_marks(std::string_view start_link, const Marks& marks);

// ---------------------------------------------------------------------------
// The rules
// ---------------------------------------------------------------------------
inline Mode mode_of(std::string_view mode) {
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

inline Marks marks_in_force(std::string_view mode, std::string_view master,
                            std::string_view dates) {
  Marks marks{mode_of(mode), master, dates};
  if (marks.mode == Mode::kMasterOnly) marks.dates = master;
  return marks;
}

inline bool clears_patient(std::string_view mode, std::string_view master, std::string_view dates) {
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

inline Start start_without_walk(std::string_view head, const Marks& marks) {
  if (same_link_text(head, marks.dates) || same_link_text(head, marks.master)) {
    return Start::kHead;
  }
  if (same_link_text(marks.master, marks.dates)) return Start::kMaster;
  const bool master_empty = same_link_text(marks.master, catalogue::kNoLink);
  const bool dates_empty = same_link_text(marks.dates, catalogue::kNoLink);
  if (!dates_empty && master_empty) return Start::kDates;
  if (!master_empty && dates_empty) return Start::kMaster;
  return Start::kWalk;
}

inline NewMarks new_marks(std::string_view start_link, const Marks& marks) {
  if (same_link_text(marks.master, marks.dates) || marks.mode == Mode::kMasterOnly) {
    return {NewMark::kNewHead, NewMark::kNewHead};
  }
  if (same_link_text(start_link, marks.master)) return {NewMark::kNewHead, NewMark::kMoved};
  return {NewMark::kMoved, NewMark::kNewHead};
}

}  // namespace krz::mark_rules
