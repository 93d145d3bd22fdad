// A small station in a temporary directory for end-to-end runs of krz: the
// hand-over file, IFKRZ, PMAS, DATES, ACCOUNTS, the two transaction files,
// and stand-in ZAMENU and ZAFAIL programs that keep what they received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linkage/common_area.hpp"
#include "purge/program_slots.hpp"
#include "purge/purge_run.hpp"
#include "values/decimal.hpp"

namespace krz::testing {

// A patient as the fixture writes it: the PMAS text fields and the DATES mark.
struct Patient {
  std::string head = "0000000";
  std::string tail = "0000000";
  std::string master_mark = "0000000";
  std::string dates_mark = "0000000";
  char mark_mode = '2';
  bool deleted = false;
};

// A patient of the mark mode with its links and marks, in PMAS's order.
inline Patient patient(char mode, std::string head, std::string tail, std::string master,
                       std::string dates) {
  Patient p;
  p.mark_mode = mode;
  p.head = std::move(head);
  p.tail = std::move(tail);
  p.master_mark = std::move(master);
  p.dates_mark = std::move(dates);
  return p;
}

// A transaction as the fixture writes it; its payload names it ("T1.5" for
// record 5 of TRANSREC) so a test can follow where it went.
struct Transaction {
  std::string payload;
  std::string link;
};

// What the run left: the exit status, the screen bytes, which stand-in was
// started and the common area it received.
struct RunResult {
  int status = -1;
  std::string screen;
  std::string error_output;
  std::string started;                        // "ZAMENU", "ZAFAIL" or empty
  std::shared_ptr<PurgeCommonArea> received;  // null when nothing was handed over
};

class Station {
 public:
  Station();
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path status_dir() const { return in_one_directory(root_ / "status"); }
  std::filesystem::path data_dir() const { return in_one_directory(root_ / "data"); }
  std::filesystem::path trans_dir() const { return in_one_directory(root_ / "trans"); }
  std::filesystem::path program_dir() const { return root_ / "programs"; }
  // The station's files beside the hand-over file, as most stations keep
  // them, instead of a directory each; set before anything is written.
  bool one_directory = false;

  // Today's date handed over by the menu, and the terminal it describes.
  std::string today = "120192";
  std::string terminal_type = "ANSI";
  std::int16_t col_offset = 1, row_offset = 1, swap = 0;
  std::string clear_sequence = "\x1b[2J";

  void write_status(const std::string& last_purge_date, std::int16_t interval);
  // PMAS with its header (next free record = patients + 2), DATES and ACCOUNTS.
  void write_patients(const std::vector<Patient>& patients);
  // header values 4 and 5 as given (the number of records + 1 by default).
  void write_transactions(const std::vector<Transaction>& first,
                          const std::vector<Transaction>& second);
  void write_handover();
  void remove_program(const std::string& name);

  // Runs the krz binary on the station.
  RunResult run_krz(const std::vector<std::string>& arguments = {});
  // How run_krz starts it: these standard descriptors closed (no screen or
  // error output is kept for a closed one), and standard output a pipe whose
  // reading end is closed.
  std::vector<int> closed_descriptors;
  bool screen_to_closed_pipe = false;
  // Called when an in-process run starts its next program.
  std::function<void()> on_program_start;
  // The slots of each record file's cache in an in-process run; 0: the
  // cache's own number.
  std::size_t cache_blocks = 0;
  // Runs the purge inside the test process, after setup has adjusted it.
  RunResult run_in_process(const std::function<void(PurgeRun&)>& setup);

  // Reading back.
  std::string patient_text(int patient) const;  // PMAS record patient + 1
  std::string dates_text(int patient) const;
  std::vector<Decimal> header() const;  // values 3..16
  std::vector<Transaction> read_transactions(const std::string& bare_name, bool second) const;
  std::vector<Decimal> billing() const;
  std::vector<std::string> status_values() const;  // date, interval as text
  std::string file_bytes(const std::filesystem::path& path) const;

  static std::string make_patient_text(const Patient& p, int number);
  static std::string make_dates_text(const Patient& p, int number);

 private:
  std::filesystem::path in_one_directory(std::filesystem::path own) const {
    return one_directory ? root_ : own;
  }
  void write_stand_in(const std::string& name);
  std::shared_ptr<PurgeCommonArea> take_received(const std::string& directory) const;
  std::filesystem::path root_;
};

// A station whose chains are interleaved over both transaction files, as
// transactions appended over time for patients chosen at random: every
// mark mode, deleted and chainless patients, marks before and after each
// other. The last full purge was long ago.
struct InterleavedPlan {
  int patients = 36;
  int transactions = 200;
  unsigned seed = 12345;
  bool marks_anywhere = false;  // else the PMAS mark before the DATES mark
};
void write_interleaved_station(Station& station, const InterleavedPlan& plan);

// Every file of the station by path, with its bytes (the lock file, the
// purge log and the hand-over file apart).
using Snapshot = std::map<std::string, std::string>;
// A station that keeps an archive (krz-archive beside IFKRZ) has it summed
// up under the directory's path (archive_summary).
Snapshot snapshot(const Station& station);
std::string archive_summary(const std::filesystem::path& dir);
// The same, by the path inside the station ("trans/TRANSREC"), so that two
// stations built alike compare equal.
Snapshot relative_snapshot(const Station& station);

// Runs krzdata's command (with its options) on the station's directories:
// the exit status and what it printed, error output included.
struct KrzdataResult {
  int status = -1;
  std::string output;
};
KrzdataResult run_krzdata(const Station& station, const std::string& command);

// The fields of a patient as read back from PMAS and DATES.
struct PatientLinks {
  std::string head, tail, master_mark, dates_mark;
};
PatientLinks links_of(const Station& station, int patient);

}  // namespace krz::testing
