// What every part of a purge run works with and none of them owns: the
// run-time library, the station's paths, the screen, the patient in
// progress that an error report carries to ZAFAIL, and the totals the purge
// log writes.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "purge/screen_texts.hpp"
#include "purge/statements.hpp"
#include "purgefiles/purge_totals.hpp"
#include "purgefiles/station_paths.hpp"
#include "runtime/program_control.hpp"
#include "terminal/cursor.hpp"
#include "terminal/number_line.hpp"
#include "terminal/screen_layout.hpp"
#include "terminal/terminal_settings.hpp"
#include "values/decimal.hpp"
#include "values/decimal_whole.hpp"

namespace krz {

// The purge's screen: the terminal of the hand-over and where its cursor is.
class RunScreen {
 public:
  explicit RunScreen(Runtime& rt) : rt_(rt) {}
  void use_terminal(TerminalSettings terminal) {
    terminal_ = std::move(terminal);
    patient_number_.emplace(terminal_, kPatientNumberPosition);
  }

  void show(const ScreenText& text) { show_text(rt_.screen, terminal_, cursor_, text); }
  void clear() { clear_screen(rt_.screen, terminal_); }
  // The number of the patient in progress (its PMAS record less one).
  // Shown for every patient: a whole record number takes the line built
  // once; anything else goes through the decimal arithmetic and the print.
  void show_patient_number(const Decimal& pmas_record) {
    const std::optional<std::int64_t> record = whole::normalised_value_of(pmas_record);
    if (patient_number_ && record && *record > -NumberLine::kLargest) {
      cursor_ = Cursor{kPatientNumberPosition.row, kPatientNumberPosition.column};
      patient_number_->show(rt_.screen, *record - 1);
      return;
    }
    move_cursor(rt_.screen, terminal_, cursor_, kPatientNumberPosition);
    rt_.screen.print("b.", {decimal_subtract(pmas_record, statements::one())});
  }
  // The same for a PMAS record that is the one Decimal of a whole number
  // of at most ten digits, told by its value.
  void show_patient_number(std::int32_t pmas_record) {
    if (patient_number_) {
      cursor_ = Cursor{kPatientNumberPosition.row, kPatientNumberPosition.column};
      patient_number_->show(rt_.screen, std::int64_t{pmas_record} - 1);
      return;
    }
    show_patient_number(whole::from_value(pmas_record));
  }

 private:
  Runtime& rt_;
  TerminalSettings terminal_;
  Cursor cursor_;
  std::optional<NumberLine> patient_number_;
};

struct RunContext {
  Runtime& rt;
  const StationPaths& paths;
  RunScreen& screen;
  // The PMAS record of the patient in progress: the passes' loop variable,
  // and what ZAFAIL and the purge log receive with an error.
  Decimal& pmas_record;
  PurgeTotals& totals;
};

}  // namespace krz
