// The driver of the purge run: start-up, the mode decision on IFKRZ, the two
// passes, the status rewrite, the hand-back to the menu and the error handlers.
#include <cstdio>

#include "datafiles/catalogue.hpp"
#include "linkage/trap.hpp"
#include "purge/purge_run.hpp"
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
        decide_mode();
        mode_decided = true;
        if (is_full_purge()) {
          refuse_linked_replacements();
          refuse_blocked_work_names();
        }
        if (resuming) {
          resume_full_purge();
        } else {
          totals.begin_first_pass();
          first_pass();
          if (is_full_purge()) {
            archive_dropped_records();
            begin_second_pass();
            put_archives_in_place();
            second_pass();
          }
        }
        if (is_full_purge()) record_purge_date();
        finish();
      },
      [&](const RuntimeError& error) { main_handler(error); });
}

// Before the general trap: an error here ends the run through the library's
// default handling (a malformed hand-over file, for instance).
void PurgeRun::start_up() {
  rt.start(0);
  register_program(rt);
  handover_read =
      load_common(rt, common, handover, MissingHandover::kRefuse).value_or(owner_only());
  terminal = common.terminal_settings();
  show(kBanner);
}

void PurgeRun::prepare_run() {
  rt.apply_option(str_to_int(common.runtime_option()));

  line(19);
  batch_text_1.dim(kBatchUpperBound);
  batch_int_1.dim(kBatchUpperBound);
  batch_text_2.dim(kBatchUpperBound);
  batch_text_3.dim(kBatchUpperBound);
  batch_number_1.dim(kBatchUpperBound);
  batch_text_4.dim(kBatchUpperBound);
  batch_number_2.dim(kBatchUpperBound);
  batch_number_3.dim(kBatchUpperBound);
  batch_link.dim(kBatchUpperBound);
  batch_int_2.dim(kBatchUpperBound);

  clear_screen(rt.screen, terminal);
  show(kTitle);
  show(kTitleUnderline);
}

// A full purge is due once the days from the last full purge to today,
// counting both days, reach the interval.
void PurgeRun::decide_mode() {
  lock_station();
  read_status_file(rt.channels,
                   std::string(common.status_dir().view()) + std::string(catalogue::kStatus.name),
                   last_purge_date, purge_interval);
  ModeDecision& decision = run_outcome.decision.emplace();
  decision.last_full_purge = last_purge_date.view();
  decision.interval = purge_interval;
  check_dates();
  const std::int16_t days = days_counted(last_purge_date, common.today_date());
  decision.days_counted = days;

  // An interrupted full purge is finished whatever the date says.
  if (find_journal()) {
    decision.journal = true;
    full_purge = 1;
    show(kFullPurgeMessage);
    return;
  }
  if (full_purge_due(days, purge_interval)) {
    full_purge = 1;
    show(kFullPurgeMessage);
  } else {
    full_purge = 0;
    show(kQuickPurgeMessage);
  }
}

// Days counted from a damaged date decide the mode on nonsense (a full
// purge that never comes again), and a damaged today's date would be written
// into IFKRZ as the date of the last full purge.
void PurgeRun::check_dates() {
  const std::string status_path =
      std::string(common.status_dir().view()) + std::string(catalogue::kStatus.name);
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
  const auto refusal = linked_replacement_refusal(files_a_full_purge_replaces(
      std::string(common.status_dir().view()), std::string(common.trans_dir().view())));
  if (refusal) rt_raise(refusal->code, refusal->text);
}

// IFKRZ must still exist (it is opened as for reading); the new values are
// written beside it and put in its place in one step, so that a run that
// dies here leaves either the old status or the new one, never an empty file.
void PurgeRun::record_purge_date() {
  using catalogue::kStatus;
  std::string status_path = std::string(common.status_dir().view()) + std::string(kStatus.name);
  std::string new_status_path = status_path + kNewStatusSuffix;
  line(278);
  rt.channels.open(make_temp(status_path), kStatus.record_length, kStatus.channel);
  rt.channels.close(kStatus.channel);
  rt.channels.open_new(make_temp(new_status_path), kStatus.record_length, kStatus.channel,
                       status_path);
  line(279);
  rt.channels.write(kStatus.channel, catalogue::kStatusLayout,
                    {common.today_date(), purge_interval});
  line(280);
  rt.channels.close_replacing(kStatus.channel, status_path);
  // The last step of a full purge: from here on a rerun purges afresh.
  remove_journal(std::string(common.trans_dir().view()));
}

void PurgeRun::finish() {
  clear_screen(rt.screen, terminal);
  show(kReturningMessage);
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
  remove_work_files();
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
  scratch_number = decimal_from_integer(rt.screen.closing_query());
  rt.end(kErrorExitStatus);
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void PurgeRun::show(const ScreenText& text) {
  show_text(rt.screen, terminal, cursor, text);
}

void PurgeRun::show_patient_number() {
  move_cursor(rt.screen, terminal, cursor, kPatientNumberPosition);
  rt.screen.print("b.", {decimal_subtract(pmas_record, one())});
}

TempString PurgeRun::path(const StringVar& prefix, std::string_view bare_name) {
  return rt_concat(prefix, make_temp(bare_name));
}

// The hand-over keeps the mode and group of the one read, and is never more
// readable than PMAS, whose patient in progress it may carry to ZAFAIL.
void PurgeRun::chain_to(std::string_view program) {
  const std::string patients =
      std::string(common.data_dir().view()) + std::string(catalogue::kPatients.name);
  rt_chain(rt, common, handover, path(common.program_dir(), program),
           handover_permissions(handover_read, mode_or_owner_only(patients)));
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
