// The driver of the purge run: start-up, the mode decision on IFKRZ, the two
// passes, the status rewrite, the hand-back to the menu and the error handlers.
#include <cstdio>

#include "datafiles/catalogue.hpp"
#include "linkage/trap.hpp"
#include "purge/first_pass.hpp"
#include "purge/purge_run.hpp"
#include "purge/resumption.hpp"
#include "purge/second_pass.hpp"
#include "purge/statements.hpp"
#include "purgefiles/calendar.hpp"
#include "purgefiles/error_codes.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/file_status.hpp"
#include "values/quoted.hpp"

namespace krz {
namespace {

using namespace statements;

constexpr int kErrorExitStatus = 1;

}  // namespace

PurgeRun::PurgeRun(Runtime& runtime, HandoverName handover_name)
    : rt(runtime), handover(std::move(handover_name)) {}

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

void PurgeRun::main() {
  start_up();
  with_error_trap(
      [&] {
        prepare_run();
        const RunMode mode = decide_mode();
        log.note_mode(mode);
        if (mode.full) {
          refuse_linked_replacements();
          refuse_blocked_work_names();
        }
        RunContext run{rt, paths, screen, pmas_record, log.totals()};
        if (mode.resuming()) {
          PurgeResumption(run, *mode.journal, archive).run();
        } else {
          purge(run, mode);
        }
        if (mode.full) record_purge_date(mode);
        finish();
      },
      [&](const RuntimeError& error) { main_handler(error); });
}

// The first pass, and in a full purge the archive of what it dropped, the
// journal, the archives in place and the second pass.
void PurgeRun::purge(RunContext& run, const RunMode& mode) {
  log.totals().begin_first_pass();
  FirstPass first(run, mode, archive, work_files, highest_link_number, copy_sizes);
  first.run();
  if (!mode.full) return;
  archive.archive_dropped_records(rt.channels, first.table(), first.cleared_patients());
  write_first_pass_journal(paths, first.next_numbers(), first.copied_checksums(), first.verified(),
                           archive);
  work_files.note_journal();
  archive.put_archives_in_place();
  SecondPass(run, first.header(), first.next_numbers()).run();
}

// Before the general trap: an error here ends the run through the library's
// default handling (a malformed hand-over file, for instance).
void PurgeRun::start_up() {
  rt.start(0);
  register_program(rt);
  handover_read =
      load_common(rt, common, handover, MissingHandover::kRefuse).value_or(owner_only());
  paths = {std::string(common.status_dir().view()), std::string(common.data_dir().view()),
           std::string(common.trans_dir().view()), std::string(common.program_dir().view())};
  screen.use_terminal(common.terminal_settings());
  screen.show(kBanner);
}

void PurgeRun::prepare_run() {
  rt.apply_option(str_to_int(common.runtime_option()));

  // Line 19 set up the working arrays of a copy that went chain by chain;
  // the copy in file order reads one record's values at a time, by its
  // file's layout, but an error on the title screen still reports this line.
  line(19);
  screen.clear();
  screen.show(kTitle);
  screen.show(kTitleUnderline);
}

// A full purge is due once the days from the last full purge to today,
// counting both days, reach the interval; an interrupted full purge is
// finished whatever the date says. The station is locked first.
RunMode PurgeRun::decide_mode() {
  station_lock.acquire(paths.trans);
  StringVar last_purge_date;
  RunMode mode;
  read_status_file(rt.channels, paths.status_file(catalogue::kStatus.name), last_purge_date,
                   mode.interval);
  ModeDecision& decision = run_outcome.decision.emplace();
  decision.last_full_purge = last_purge_date.view();
  decision.interval = mode.interval;
  check_dates(last_purge_date);
  const std::int16_t days = days_counted(last_purge_date, common.today_date());
  decision.days_counted = days;

  mode.journal = read_journal(paths.trans);
  decision.journal = mode.resuming();
  mode.full = mode.resuming() || full_purge_due(days, mode.interval);
  screen.show(mode.full ? kFullPurgeMessage : kQuickPurgeMessage);
  return mode;
}

// Days counted from a damaged date decide the mode on nonsense (a full
// purge that never comes again), and a damaged today's date would be written
// into IFKRZ as the date of the last full purge.
void PurgeRun::check_dates(const StringVar& last_purge_date) {
  const std::string status_path = paths.status_file(catalogue::kStatus.name);
  for (const std::optional<RunRefusal>& refusal :
       {today_date_refusal(common.today_date().view(), handover.path()),
        last_purge_date_refusal(last_purge_date.view(), status_path)}) {
    if (refusal) rt_raise(refusal->code, refusal->text);
  }
}

// A full purge deletes TRANSREC and TRANSRC2 and renames the new files onto
// their names, and puts a new IFKRZ in place of the old one: a symbolic link
// there would be replaced by a plain file while its target, which other
// programs may open, kept the old contents. The run refuses before it changes
// anything rather than writing into the target's directory.
void PurgeRun::refuse_linked_replacements() {
  const auto refusal =
      linked_replacement_refusal(files_a_full_purge_replaces(paths.status, paths.trans));
  if (refusal) rt_raise(refusal->code, refusal->text);
}

// Whatever a failed run left at these names is removed when the file is
// created, but a directory is never removed: a full purge that could not
// create its file there would stop half-way. It stops before it begins.
// BILLING is refused where it is created, in the second pass: the journal
// is written by then, and the next run finishes the purge once the
// directory is gone.
void PurgeRun::refuse_blocked_work_names() {
  const auto refusal =
      blocked_work_name_refusal(names_a_full_purge_creates(paths.status, paths.trans));
  if (refusal) rt_raise(refusal->code, refusal->text);
}

// IFKRZ must still exist (it is opened as for reading); the new values are
// written beside it and put in its place in one step, so that a run that
// dies here leaves either the old status or the new one, never an empty file.
void PurgeRun::record_purge_date(const RunMode& mode) {
  using catalogue::kStatus;
  const std::string status_path = paths.status_file(kStatus.name);
  const std::string new_status_path = status_path + kReplacementSuffix;
  line(278);
  rt.channels.open(make_temp(status_path), kStatus.record_length, kStatus.channel);
  rt.channels.close(kStatus.channel);
  rt.channels.open_new(make_temp(new_status_path), kStatus.record_length, kStatus.channel,
                       status_path);
  line(279);
  rt.channels.write(kStatus.channel, catalogue::kStatusLayout,
                    {common.today_date(), mode.interval});
  line(280);
  rt.channels.close_replacing(kStatus.channel, status_path);
  // The last step of a full purge: from here on a rerun purges afresh.
  remove_journal(paths.trans, owed_flushes);
}

void PurgeRun::finish() {
  screen.clear();
  screen.show(kReturningMessage);
  line(285);
  log_run("ZAMENU", nullptr);
  chain_to("ZAMENU");
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

// Hands the error, its line and the PMAS record in progress to ZAFAIL. The
// channels are freed first, so that a file whose write-out failed is not
// written out again on the way (and cannot keep ZAFAIL from starting), and
// the work files of a purge that must begin again make room for the hand-over.
void PurgeRun::main_handler(const RuntimeError& error) {
  rt.channels.release_after_error();
  work_files.remove();
  with_error_trap(
      [&] {
        rt_let(common.error_text(), make_temp(error.what()));
        rt_let(common.error_detail_1(), decimal_to_text(pmas_record));
        rt_let(common.error_detail_2(), decimal_to_text(decimal_from_integer(0)));
        common.error_line() = error.line();
        line(294);
        log_run("ZAFAIL", &error);
        chain_to("ZAFAIL");
      },
      [&](const RuntimeError& chain_failure) { fallback_handler(error, chain_failure); });
}

// ZAFAIL cannot be started: the first error's text and line, where the
// cursor stands, and on the error output with the reason ZAFAIL did not
// start; the run ends with a failure status.
void PurgeRun::fallback_handler(const RuntimeError& error, const RuntimeError& chain_failure) {
  std::fprintf(stderr, "krz: %s ERROR IN LINE %d; ZAFAIL was not started: %s\n", error.what(),
               error.line(), chain_failure.what());
  rt.screen.new_line();
  rt.screen.print("sci", {common.error_text(), " ERROR IN LINE ", common.error_line()});
  // The operator's Enter ends the run; what the query answers is not kept.
  rt.screen.closing_query();
  rt.end(kErrorExitStatus);
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// The hand-over keeps the mode and group of the one read, and is never more
// readable than PMAS, whose patient in progress it may carry to ZAFAIL.
void PurgeRun::chain_to(std::string_view program) {
  const std::string patients = paths.data_file(catalogue::kPatients.name);
  rt_chain(rt, common, handover, make_temp(paths.program_file(program)),
           handover_permissions(handover_read, mode_or_owner_only(patients)), &owed_flushes);
}

// The hand-over file's directory is flushed after it is renamed into place,
// whatever the log: a log created there leaves its name to that flush.
void PurgeRun::log_run(std::string_view next, const RuntimeError* error) noexcept {
  try {
    owed_flushes.owe_parent_of(handover.path());
  } catch (const std::exception&) {
    // Without the note the log flushes its own directory.
  }
  log.write(paths, common.today_date().view(), next, error, pmas_record, archive.logged_name(),
            owed_flushes, run_outcome);
}

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

int run_purge(Runtime& runtime, const HandoverName& handover) {
  PurgeRun run(runtime, handover);
  return run_purge(run, runtime);
}

int run_purge(PurgeRun& run, Runtime& runtime) {
  try {
    run.main();
    return 0;
  } catch (const ProgramExit& exit) {
    return exit.status;
  } catch (...) {
    // Raised before the general trap was armed: the library's default handling.
    const RuntimeError error = current_exception_as_runtime_error();
    runtime.screen.flush();
    std::fprintf(stderr, "krz: run-time error %s: %s (line %d)\n",
                 error_code_letters(error.code()).c_str(), error.text().c_str(), error.line());
    return 2;
  }
}

}  // namespace krz
