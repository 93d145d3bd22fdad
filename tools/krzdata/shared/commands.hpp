// The commands of krzdata, each returning the exit status; failures that end
// a command early are thrown as ToolError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "purgefiles/station_paths.hpp"
#include "tool_error.hpp"

namespace krzdata {

// by_fields: the fields form, each value under its name in the catalogue.
int dump_command(const std::string& path, std::optional<int> record_length, bool by_fields);

struct LoadOptions {
  std::string path;
  std::optional<int> record_length;
  bool by_fields = false;
  // Input with fewer records (lines of a sequential file) than the file holds
  // is refused unless this is set: a pipe that broke off would lose the rest.
  bool allow_fewer = false;
  std::string trans_dir;  // where the station's lock is; empty: the file's directory
};
int load_command(const LoadOptions& options);
int handover_show_command(const std::string& path);
int handover_write_command(const std::string& path);
// Points the hand-over file in dir at dir: each directory slot whose value
// lies under from (empty: the file's status directory) is moved to lie under
// dir, the others are left as they are. The way to make a working copy of a
// station whose hand-over file names the original's directories.
int handover_move_to_command(const std::string& dir, const std::string& from);

struct CheckOptions {
  std::string data_dir;
  std::string trans_dir;
  std::string status_dir;  // of IFKRZ
  // The station's files as the directories name them: each directory and a
  // slash before a file's name.
  krz::StationPaths paths() const {
    return {status_dir + "/", data_dir + "/", trans_dir + "/", {}};
  }
  // Today's date as krz would take it: given (--today), else from the
  // hand-over file at handover; neither: the dates are judged without it.
  std::string today;
  std::string handover;
  bool as_json = false;  // the findings and the verdict as JSON lines
};
int check_command(const CheckOptions& options);
// The check of a station this command holds the lock of itself: the same
// verdict, without the note that krz may be running on it.
int check_locked_station(const CheckOptions& options);

struct RepairOptions {
  CheckOptions station;
  bool dry_run = false;
  // Patients whose chains keep a record that two chains reach.
  std::vector<std::size_t> keep_shared;
  bool as_json = false;  // the plan as JSON lines (with dry_run)
};
int repair_command(const RepairOptions& options);

// How far a generated station looks like years of the suite's other
// programs: the share, in percent, of patients with a chain given a mark
// that does not decide the purge's start (a master mark of mode "2" beside
// a dates mark, or a dates mark of mode "1", left on another patient's
// record), marks and tail naming TRANSRC2 with another selector than "1",
// and a tail naming another record of the last record's file. Each such
// station still purges soundly. Stale marks do decide the start: a master
// mark of mode "1", or a dates mark of mode "2" whose master mark is not
// the head, left on another patient's record; the full purge keeps such a
// patient's whole chain.
struct StationWear {
  std::uint32_t stray_marks = 0;
  std::uint32_t other_selectors = 0;
  std::uint32_t wrong_tails = 0;
  std::uint32_t stale_marks = 0;
};

struct GenerateOptions {
  std::string dir;
  std::uint32_t patients = 0;
  std::uint64_t seed = 1;
  std::string today = "120192";
  std::string last_purge = "010192";
  int interval = 30;
  std::uint32_t transactions_per_patient = 10;
  std::string program_dir;  // empty: dir + "/"
  bool force = false;
  // A last full purge after today, which krz counts oddly, made on purpose.
  bool last_purge_after_today = false;
  StationWear wear;
};
int generate_command(const GenerateOptions& options);

// What the next krz run would do to the station: the purge run on a scratch
// copy under scratch_dir (empty: the system's temporary directory). Fails
// when the purge would refuse the station.
struct PreviewOptions {
  // The directories and --today as check takes them. The hand-over file at
  // station.handover, when it is there, names the directories and the date
  // instead (today, given, still replaces its date), as it does for krz.
  CheckOptions station;
  bool handover_given = false;  // --handover: the file must be there
  std::string scratch_dir;
  bool as_json = false;
  bool per_patient = false;  // the table has a line per patient
};
int preview_command(const PreviewOptions& options);
// What the command line leaves out for the preview to know its station (a
// hand-over file, or the directories and --today); empty when nothing.
std::string preview_station_fault(const PreviewOptions& options);

// The purge log KRZLOG (and KRZLOG.1) of the directory.
int log_command(const std::string& dir, bool as_json);
// The last run's line alone; the status says how it ended: 0 it started
// ZAMENU, 1 it was refused or failed (ZAFAIL), 2 no log, or its last line
// is damaged or cannot be read.
int log_last_command(const std::string& dir, bool as_json);

// The archives in the station directory's krz-archive, one line each: when,
// mode, records, patients; as_json: one JSON object each.
int archive_list_command(const std::string& station, bool as_json);
// The records of one archive file, all or one patient's, as a table or as
// the JSON lines they are kept as; or, given a station's directory, what
// each of its archives holds of one patient, newest first.
struct ArchiveShowOptions {
  std::string file;  // an archive file, or the directory of IFKRZ and krz-archive
  std::optional<std::int64_t> patient;
  bool as_json = false;
};
int archive_show_command(const ArchiveShowOptions& options);
// Puts a patient back from the station's archives: the links, marks and
// account value a clearing emptied, and the records a full purge dropped,
// appended to the transaction files under new numbers. Refused, with
// nothing changed, when the archives or the station no longer fit together.
struct ArchiveRestoreOptions {
  CheckOptions station;  // the archive lies beside IFKRZ, in status_dir
  std::int64_t patient = 0;
  std::string from;  // an archive's file name; empty: the newest that holds the patient
  bool dry_run = false;
  std::string mark_mode;  // "1" or "2": the mode a patient of mode "0" takes
};
int archive_restore_command(const ArchiveRestoreOptions& options);

}  // namespace krzdata
