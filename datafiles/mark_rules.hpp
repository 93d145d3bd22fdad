// The rules by which a patient's marks decide the purge: which marks are in
// force, when a patient is cleared, and which link a full purge copies the
// chain from. The rules compare link texts exactly, as the purge does; what
// record a link names is a separate question (place_of_link).
#pragma once

#include <string_view>

namespace krz::mark_rules {

// The mark mode, PMAS character 116: "0" no mark in force, "1" only the
// master mark, "2" both. Any other character clears nobody and lets both
// marks choose the start, as "2" does.
enum class Mode { kNone, kMasterOnly, kBoth, kUnknown };
Mode mode_of(std::string_view mode);

// The marks of one patient as the rules take them: for mode "1" the dates
// mark follows the master mark before the start is chosen.
struct Marks {
  Mode mode = Mode::kBoth;
  std::string_view master, dates;
};
Marks marks_in_force(std::string_view mode, std::string_view master, std::string_view dates);

// No mark in force holds a link: the patient's links are emptied and the
// chain is not copied.
bool clears_patient(std::string_view mode, std::string_view master, std::string_view dates);

// Which link the copy starts from. kWalk: neither mark is empty or the
// head, and they differ; the chain is walked from the master mark, which is
// the start when the walk meets the dates mark and the dates mark when it
// reaches "END".
enum class Start { kHead, kMaster, kDates, kWalk };
Start start_without_walk(std::string_view head, const Marks& marks);

// The marks a full purge writes back, by which mark the copy started from:
// the start's mark takes the new head, the other the new link of the record
// it named when the copy met it (the "moved" mark), else "0000000".
enum class NewMark { kNewHead, kMoved };
struct NewMarks {
  NewMark master, dates;
};
NewMarks new_marks(std::string_view start_link, const Marks& marks);

}  // namespace krz::mark_rules
