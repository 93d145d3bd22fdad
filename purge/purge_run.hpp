// The purge run's driver: the start-up, the mode decided and handed to the
// parts that do the work, the status rewrite, the hand-over and the error
// handlers; and the design notes of the whole run.
#pragma once

/*
** Design notes
** ============
**
** A run is one PurgeRun object, the driver: it decides the mode and hands
** it down, as a value (RunMode), to the parts that do the work. Each pass,
** the numbering and the resumption is a class with its own state and one
** entry; the archive, whose state (whether the station keeps one, the names
** the journal records, the name the log gives) spans the run, has an entry
** for each of its steps. Each part holds the program variables its
** statements need and no others; what every part uses and none owns (the
** run-time library, the station's paths, the screen, the patient in
** progress that an error report carries, the totals of the purge log) it
** receives as a RunContext. Every file is reached through the run-time
** library's channels with the fixed channel of the catalogue.
**
** Steps of a run, and the part and function that performs each:
**
**   step                                            part: entry
**   ----------------------------------------------  -------------------------
**   start-up, hand-over file, banner, general trap  PurgeRun: main, start_up
**   title screen (line 19)                          PurgeRun: prepare_run
**   station lock, mode decision (lines 153-155)     PurgeRun: decide_mode,
**     today's and IFKRZ's dates checked               giving a RunMode
**   no symbolic link among the replaced files       refuse_linked_replacements
**   no directory where a file is to be created      refuse_blocked_work_names
**   clearing, start links, numbering, POINTER       FirstPass: run
**     verify the station before any change            verify_station_first
**     the clearing's records before any change        verify_patient_files_first
**     the patients, once for each purpose: to note    visit_every_patient with
**       what the clearing empties, to work out the      note_for_clearing,
**       numbers ahead, to purge                         number_ahead,
**                                                       purge_patient
**     a cleared patient: at once, or noted in         clear_patient
**       POINTER for the second pass
**     a quick purge's patient on its cached slots     QuickClearing: visit
**     a full purge's patient on its cached slots      purged_on_slots
**     the marks' rules (datafiles/mark_rules.hpp)     retain_chain
**     number one chain for TRANS and TRANS2           ChainNumbering: copy_chain
**     the retained records, in file order             copy_in_file_order,
**                                                       FileOrderCopy
**     the cleared patients' PMAS records (quick)      write_cleared_patients
**   the archive of the clearing and of the dropped  PurgeArchive:
**     records (krz-archive)                           archive_clearing,
**                                                       archive_dropped_records
**   journal once the first pass is durable          write_first_pass_journal
**   the archives under their final names            PurgeArchive:
**                                                     put_archives_in_place
**   finishing an interrupted full purge             PurgeResumption: run
**   new links into PMAS and DATES, BILLING, header, SecondPass: run
**     a patient's links into PMAS and DATES           MasterRecords
**     a patient's links on its cached slots           patch_fixed_shape_records
**     replacement of the transaction files          replace_transaction_files
**   today's date into IFKRZ (lines 278-280)         PurgeRun: record_purge_date
**   hand-back to ZAMENU (line 285)                  PurgeRun: finish
**   error report to ZAFAIL (line 294)               PurgeRun: main_handler,
**     the work files of a purge begun again           WorkFiles: remove
**   line in the purge log before either hand-over   RunLog: write
**   report when ZAFAIL cannot be started            PurgeRun: fallback_handler
**
** Invariants of a full purge:
**
**  1. Every record of TRANS and TRANS2 is written under the number taken for
**     it from the numbering's next number of its file (NextNumbers), in the
**     order a copy chain by chain would append it, so the n-th number taken
**     is record n.
**  2. Every link written to a new transaction file names a record of the new
**     file its selector names, or is "END".
**  3. A number is taken only for the first record of a chain and for the
**     successor of a record on a retained chain (ChainNumbering::copy_chain).
**  4. A full purge writes its work files only once the station is verified
**     and the numbers are known to fit in six digits (the first pass creates
**     them only then, WorkFiles::may_be_written, asserted where POINTER is
**     written), and changes the station only once its journal stands (the
**     second pass, which alone writes the station in a full purge, runs
**     only after the journal is written or read).
**  5. Until the journal is durable, every file of the station is byte for
**     byte as it was: the first pass writes only TRANS, TRANS2, POINTER and
**     the archives' unfinished files. A patient it clears is noted in
**     POINTER, an entry with the four links empty, and cleared by the
**     second pass with the new links of the others; so a failure or kill
**     before the journal, a full disk or a power cut among them, leaves
**     nothing half cleared, and one after it only goes forward. What that
**     clearing reads and writes is judged before the journal too
**     (verify_patient_files_first): it cannot stop a purge that can no
**     longer go back.
**  6. A verified chain reaches "END" inside the files and shares no record,
**     and the copy of a kept chain starts at a record of the patient's own
**     chain. Where the marks' rules would start it elsewhere (a mark left on
**     another patient's chain, on a record no chain reaches or on one that
**     is not there; a walk to the first mark that meets the DATES mark off
**     the chain, leaves the files or never ends; an unknown mark mode with
**     no mark), the verification marks the patient (whole_chains) and the
**     copy starts at the head, both marks taking the new head
**     (keeps_whole_chain). Any other walk to the first mark that leaves the
**     chain reaches "END" without meeting the DATES mark, so the DATES mark
**     starts the copy: walks and the numbering through the table end, and a
**     walk that meets a chain already renumbered may stop there. The new
**     tail is the new link of the chain's last record. The table asserts
**     that no record is numbered twice, and that an entry is read as a
**     successor only until it is numbered and as a number only after.
**  7. No number above 999,999 is ever given: the run stops with "TF" before
**     anything is written.
**  8. IFKRZ changes only after the new transaction files bear their final
**     names; a run that fails earlier leaves the old date. The next run is a
**     full purge again: from the start while there is no journal, finishing
**     the interrupted one when there is.
**
** Crash safety of a full purge
** -----------------------------
**
** A full purge passes through these states. The journal KRZJRNL in the
** transaction directory separates the two halves: before it exists a failed
** or killed run is simply purged again; once it exists the purge only goes
** forward, and a rerun finishes it without a first pass.
**
**   S0  first pass under way: TRANS, TRANS2 and POINTER are partial; the
**       patients to clear are noted in POINTER, nothing of the station is
**       written. A station that keeps an archive has, before the first
**       patient is noted, the links and account values to be emptied in
**       krz-archive/NAME-full-cleared.jsonl.gz.part, flushed with the
**       directory (archive_clearing). Rerun: purges again from the start;
**       the unfinished archives are removed and written again.
**   S1  first pass complete (line 253): TRANS, TRANS2 and POINTER flushed.
**       Rerun: as S0.
**   S1a (a station that keeps an archive) every record of the old files that
**       the copy did not number written to krz-archive/NAME-full.jsonl.gz.part,
**       flushed, the directory flushed. Rerun: as S0.
**   S2  journal written (write_first_pass_journal): the sizes of TRANS, TRANS2 and
**       POINTER and the next record numbers, and each archive's name, size
**       and checksum. Each name was free, under both its names, when it was
**       chosen: a name another run took in the same second gets "-2", "-3".
**       Rerun: PurgeResumption, the second pass again from POINTER.
**   S2a the archives renamed to their final names, the directory flushed.
**       Rerun: as S2; a rerun from S2 finds each unfinished archive whole and
**       renames it, and stops with "JR", before it renames any, when neither
**       name holds a file the journal recorded.
**   S3  the patients noted cleared, the new links patched, header written,
**       PMAS, DATES, ACCOUNTS and BILLING flushed, BILLING's name too (line
**       273). Rerun: the second pass again; clearing a patient or rewriting
**       its links from POINTER twice gives the same records.
**   S4  old TRANSREC and TRANSRC2 deleted, the directory flushed, then
**       POINTER deleted (line 274). Rerun: only the deletions and renames
**       still to do.
**   S5  TRANS and TRANS2 renamed (lines 275, 276), directory flushed.
**       Rerun: no renames; the status rewrite and the journal's removal.
**   S6  IFKRZ replaced (lines 278-280): IFKRZ.new flushed and renamed over
**       IFKRZ in one step, directory flushed. Rerun: the status is written
**       again.
**   S7  journal removed: the purge is complete once the directory is
**       flushed, which is left to the flush after the hand-over file's rename
**       (OwedDirectoryFlushes), with the purge log's name when the log is
**       new: nothing waits on the removal but the next program, so a station
**       whose files and hand-over share a directory flushes it once for the
**       three. Until then a power cut leaves S6 (the hand-over to ZAMENU
**       perhaps already there, which a rerun writes anew). Rerun: an
**       ordinary run.
**
** Each step of the replacement is taken only when it is still to do: an old
** file is deleted only while its new file still bears the work name, and a
** new file is renamed only while the work name exists. A rerun that finds a
** journal whose files do not fit any of these states (missing, of another
** size than recorded, or holding other bytes than its checksums say) stops
** with "JR" before changing anything.
**
** The state is worked out in one place (purgefiles/interrupted_purge.hpp):
** observe_purge_files tells S2-S3, S4 and S5-S6 apart by the names there,
** journal_mismatches lists what keeps the files from being those the journal
** recorded. PurgeResumption, replace_transaction_files and krzdata check
** ask it; the "DC" refusal asks journal_seems_lost whether the files show a
** second pass whose journal is gone.
**
** A quick purge has only S0, and changes the station as it goes: a
** verification of every record it reads or writes comes first
** (verify_patient_files_first, datafiles/patient_files_judgement.hpp: the
** header, each counted patient record, the DATES record of each patient not
** skipped and the ACCOUNTS record of each one cleared, judged by the checks
** of the reads and writes themselves, runtime/record_checks.hpp), so a
** damaged station is refused before the first change with the report the
** clearing would have given at that record, but a kill or power cut in
** the middle of the clearing leaves some patients cleared and the others
** not, and the rerun clears the rest. The clearing reaches the disk in the
** order ACCOUNTS and DATES, then PMAS: the cleared patients' PMAS records,
** whose empty head marks a patient as done, are written once, after the
** last patient, when ACCOUNTS and DATES are flushed to disk
** (write_cleared_patients; any write-out of PMAS before then flushes them
** first too), so neither a killed process nor a power cut leaves a patient
** cleared in PMAS alone. All of it is flushed before ZAMENU starts, so
** what the menu reports done is done; then the purge log's line, and the
** hand-over file, whose directory flush makes a new log's name durable
** too. A patient whose records hold exactly their layout is visited on
** the channels' cached slots (QuickClearing:
** the same reads and writes of the same records in the same order, the
** same source lines, the same bytes); any other record goes through the
** statements, which remain the definition. A station that keeps an
** archive has, before the first patient is cleared, the links and account
** values to be emptied in the archive under its final name, flushed with
** its directory (archive_clearing).
**
** Durability means power loss: what is not flushed may be lost, and the disk
** may keep the rest in any order. Every state above is reached through
** flushes (a file's fsync, its directory's flush for names), never through
** the order of writes alone.
**
** One purge at a time: the run holds an exclusive lock on KRZLOCK in the
** transaction directory from before IFKRZ is read to its end ("SU").
**
** Refusals: what the run cannot do safely it refuses before it changes a
** file. Without a hand-over file it ends at once on the error output; a
** date that is no calendar date MMDDYY, a FIFO, device or directory where a
** file is opened, and (full purge) a symbolic link in place of TRANSREC,
** TRANSRC2 or IFKRZ go to ZAFAIL. A link is refused rather than followed:
** replacing its target in the target's directory would put the purge's
** work files and renames where the station's own checks never look.
**
** The error path writes nothing that could fail again: the channels are
** freed first (release_after_error), written out only while no write-out
** has failed, so a full disk leaves the station as a kill at that moment
** would, and the hand-over to ZAFAIL still goes through.
**
** Source lines: before each numbered statement the run stores its number in
** the source line register (line()); a run-time error reports the number
** stored last, and ZAFAIL receives it. The steps the program writes once
** for each transaction file keep a line for each file
** (purge/transaction_file_steps.hpp), and go over the catalogue's table of
** the two files like every other step on them.
**
** Verification and speed of a full purge
** ----------------------------------------
**
** Before a full purge changes anything it verifies the whole station
** (verify_station_first): TRANSREC and TRANSRC2 are read once each, front to
** back, into the ChainTable, four bytes a transaction; every patient's chain
** is then followed through the table. Any defect that would harm the purge
** stops it with "DC" before TRANS, TRANS2 or POINTER exist: a chain that
** loops, shares a record, breaks off or holds a record that cannot be
** read, which krzdata repair mends. The start of each kept chain is worked
** out as the marks' rules choose it (datafiles/mark_rules.hpp); a patient
** whose marks would start the copy off the patient's own chain (the rules
** would copy another patient's records and drop this one's) or give no
** start is not refused: the verification notes one bit for the patient,
** and the first pass keeps that whole chain (invariant 6). The purge log
** counts these patients (patients_kept_whole), and krzdata check and
** preview name each. The first pass then reads no transaction: the walk to
** the first mark and the numbering of each retained chain (copy_chain) go
** through the table, by the one walk of a chain (datafiles/chain_walk.hpp),
** and the table keeps each numbered record's new number in place of its
** successor. The numbering keeps the next numbers of TRANS and TRANS2 as
** integers: a record whose link is the plain text of its successor's place
** takes the next number of its file, and a mark met there moves to the new
** link, as the statements would find; a link of any other text, and a
** number that would not fit in six digits, go through the statements,
** which remain the definition (copy_chain_by_statements) and report the
** error. A patient whose PMAS and DATES records hold exactly their layout
** is visited on the channels' cached slots (purge/first_pass_on_slots.cpp):
** the marks' rules, the walk and the numbering on the texts where the
** records hold them, POINTER's line formed in place, the same source lines
** and totals; no program variable is assigned, as every visit reads its
** patient afresh. Any other patient goes through the statements. After
** the last patient, copy_in_file_order reads each old file
** front to back once and writes every numbered record under its new number,
** its link naming its successor's new number. A
** record that holds exactly the values of its layout is written as its slot
** with the new link in place of the old: the bytes the values would encode
** to. Any other record is read and written as its values.
**
** The second pass takes a POINTER line as the first pass writes it as
** plain fields, into no variable (take_plain_entry; any other line is
** read), and patches a patient whose PMAS and DATES records hold
** exactly their layout on the channels' cached slots
** (patch_fixed_shape_records): its links (a cleared patient's the empty
** link) put into the slots in place when the rewrite keeps both texts'
** lengths, else its new texts joined from the slots and written; the same
** records read and written in the same order, the same source lines, the
** same bytes. Any other patient goes through the statements, which remain
** the definition and report what is wrong.
**
** The table is larger than the processor's cache at a million
** transactions, and a walk waits on the memory at every step. The
** verification and the numbering therefore warm the chains of 64 patients
** at a time first (datafiles/chain_warming.hpp): their entries are read
** side by side, one step of each chain in turn, so that the waits overlap,
** and the walks that follow find them in the cache.
**
** FileOrderCopy makes each new file in two passes, both past the channel's
** cache. The new file is cut into windows of consecutive numbers; a window
** takes what the table leaves of 10 MiB, and never less than 3 MiB
** (window_for_table). The first pass reads the old file once and appends
** each numbered record, with its new link, to its window's bucket (the
** window's memory shared out among the buckets); a full bucket is written
** into its window's part of the new file. Each part then holds its
** window's records in the old file's order, and where the window keeps its
** 3 MiB beside a number a record (taken out of its memory), the first pass
** notes each record's number at its place in the part; otherwise the table
** tells them again. The second pass reads each part back, puts its records
** in their places in the window, and writes the window over the part with
** one write. The old
** file is read once whatever the number of windows; until the journal is
** written, the new files are work files that a rerun makes again.
**
** The checksums the journal records are taken as the bytes go by: those of
** the old files by the scan, a read run at a time, and those of TRANS and
** TRANS2 of each window as its last write goes out; no file is read again
** for them.
**
** A station that keeps an archive (the directory krz-archive beside IFKRZ)
** has archive_dropped_records, once the copy has run, walk every patient's
** chain from its head up to the first record the copy numbered, leaving the
** patient in the table's entry of each record it passes (no successor is
** needed any more); it then reads the old files front to back a third time
** and archives every record the copy did not number: a
** record of a cleared patient ("patient cleared"), one before its chain's
** start ("before the chain's start"), or one no chain reaches
** ("unreached", with no patient). Without the directory nothing of this
** happens and every file the run writes is as it was.
**
** Memory stays bounded whatever the size of the station: the table (8 MB at
** 1,999,998 transactions), the link texts that are not plain selector and
** six digits, one bit a patient for the cleared ones and one for the
** chains kept whole, the copy's window and read run (neither larger than
** what its file holds, one run's memory lent to the copy's four readers in
** turn), and the caches of the open files. The verification and the copy
** read the old files past their channels' caches, and the patients' files
** give their caches' memory back while the copy's window is in use.
*/

#include <cstdint>
#include <string_view>

#include "datafiles/catalogue.hpp"
#include "linkage/common_area.hpp"
#include "linkage/handover_file.hpp"
#include "linkage/handover_name.hpp"
#include "linkage/next_program.hpp"
#include "purge/file_order_copy.hpp"
#include "purge/program_slots.hpp"
#include "purge/purge_archive.hpp"
#include "purge/run_context.hpp"
#include "purge/run_log.hpp"
#include "purge/run_mode.hpp"
#include "purge/run_refusals.hpp"
#include "purge/work_files.hpp"
#include "purgefiles/station_lock.hpp"
#include "purgefiles/station_paths.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/program_control.hpp"
#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz {

class PurgeRun {
 public:
  PurgeRun(Runtime& runtime, HandoverName handover);
  PurgeRun(const PurgeRun&) = delete;
  PurgeRun& operator=(const PurgeRun&) = delete;

  // The highest record number a six-digit link can name; lowered only by
  // tests that fill a new transaction file without writing a million records.
  void set_highest_link_number(std::int32_t highest) { highest_link_number = highest; }
  // The sizes the copy in file order works in; made small only by tests, so
  // that a small station crosses every boundary of the copy.
  void set_copy_sizes(FileOrderCopySizes sizes) { copy_sizes = sizes; }

  // The driver. Never returns normally: it ends by starting the next program
  // (ZAMENU, or ZAFAIL after an error), or through rt_end.
  void main();
  const RunOutcome& outcome() const { return run_outcome; }

 private:
  void start_up();
  void prepare_run();
  RunMode decide_mode();
  void check_dates(const StringVar& last_purge_date);
  void refuse_linked_replacements();
  void refuse_blocked_work_names();
  void purge(RunContext& run, const RunMode& mode);
  void record_purge_date(const RunMode& mode);
  void finish();
  void main_handler(const RuntimeError& error);
  void fallback_handler(const RuntimeError& error, const RuntimeError& chain_failure);
  void chain_to(std::string_view program);
  void log_run(std::string_view next, const RuntimeError* error) noexcept;

  Runtime& rt;
  HandoverName handover;
  // Those of the hand-over file read at start: the one written for the next
  // program follows it (handover_permissions).
  FilePermissions handover_read = owner_only();
  PurgeCommonArea common;
  // The hand-over's directory prefixes, as start-up read them.
  StationPaths paths;
  RunScreen screen{rt};
  // The patient in progress, which an error report carries.
  Decimal pmas_record;
  // A link holds six digits.
  std::int32_t highest_link_number = catalogue::kHighestLinkNumber;
  FileOrderCopySizes copy_sizes;

  // One purge at a time (see the design notes).
  StationLock station_lock;
  // The purge log: what the run did, written before the next program starts.
  RunLog log;
  // Directory flushes nothing waits on but the next program, done once each
  // with the hand-over file's (the journal's removal, a log created anew).
  OwedDirectoryFlushes owed_flushes;
  PurgeArchive archive{paths, log.start().clock_time};
  WorkFiles work_files{paths, archive};
  RunOutcome run_outcome;
};

// Runs the purge with a PurgeRun set up by the caller (tests).
int run_purge(PurgeRun& run, Runtime& runtime);

// The program's entry, after its arguments have been checked: runs the purge
// and gives the exit status (an exec'd next program never returns here).
int run_purge(Runtime& runtime, const HandoverName& handover);

}  // namespace krz
