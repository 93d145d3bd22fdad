// A quick purge's patient visited on the cached slots of PMAS, DATES and
// ACCOUNTS when each record holds exactly its layout: the first pass's
// statements of lines 183 to 190 and the clearing's writes in a few
// comparisons and copies, with the same reads and writes of the same
// records in the same order, the same source line stored before each, and
// the same bytes written. Any other record is left to the statements, which
// stay the definition and report whatever is wrong.
#pragma once

#include <cstdint>

#include "runtime/channels.hpp"

namespace krz {

class QuickClearing {
 public:
  enum class Visit {
    kStatements,  // a record not as above: nothing written, the statements visit the patient
    kSkipped,     // deleted or chainless: DATES and ACCOUNTS untouched
    kKept,
    kCleared,  // its account value zeroed and its DATES mark emptied
  };

  explicit QuickClearing(Channels& channels) : channels_(channels) {}

  // The patient of PMAS record `record`.
  Visit visit(std::int32_t record);
  // A cleared patient's PMAS record with its head, tail and master mark
  // emptied in place; false, nothing changed, unless it holds exactly a text
  // whose rewrite keeps its length.
  bool empty_patient_links(std::int32_t record);

  // Tests: every patient left to the statements, to compare the two.
  static bool& statements_only() {
    static bool only = false;
    return only;
  }

 private:
  void empty_account(std::int32_t record);

  Channels& channels_;
};

}  // namespace krz
