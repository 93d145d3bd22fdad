// krzdata: looks into, brings in, makes and checks a station's data files,
// through the same run-time library that krz reads and writes them with.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "linkage/handover_name.hpp"
#include "purge/version.hpp"
#include "shared/commands.hpp"
#include "shared/signal_cleanup.hpp"
#include "shared/station_guard.hpp"
#include "shared/tool_error.hpp"
#include "unknown_command.hpp"
#include "values/quoted.hpp"
#include "values/runtime_error.hpp"

namespace {

using namespace krzdata;

// Turns one command line into one call of a command function and that call's outcome into the
// process's exit status. CommandLine binds the options of its subcommands to fields of a single
// Arguments, so parsing writes straight into it and Arguments must outlive the parser. main then
// fills in the directories that were left out, refuses missing ones before any command starts, and
// hands over to run(), which asks the subcommands in turn whether they were the one parsed. Errors
// thrown by a command come back to main, which prints them to standard error made safe for the
// terminal. The order matters: directories can be settled only after parsing, and checked only
// after they are settled.
constexpr const char* kDescription =
    "Looks into, brings in, makes and checks the data files of a station.";

// As fsck's: a script tells a sound station from a damaged one from a check
// that could not be made.
constexpr const char* kExitStatuses =
    "Exit status, of every command:\n"
    "  0      done; check, repair and archive restore: the station is sound\n"
    "  1      check: defects found; repair: defects remain; the command refused\n"
    "         (preview: krz would refuse the station) or failed; log --last: the\n"
    "         last run was refused or failed\n"
    "  2      an operational error: a bad command line, an unknown command, a\n"
    "         station directory that is missing or not a directory; check and\n"
    "         repair: a station file that cannot be read; log --last: no log, or\n"
    "         its last line is damaged\n"
    "  128+n  ended by signal n (130 SIGINT, 143 SIGTERM), its temporary files\n"
    "         removed";

// Footer of both dump and load, so the form described for the output of the one is the form the
// other takes as input. A byte 0xE9 in a text, for instance, stands in the JSON as U+00E9.
constexpr const char* kValueForm =
    "Each line is {\"record\": N, \"values\": [...]} for a file of records (N from 1;\n"
    "a slot never written has no values) or {\"values\": [...]} for a sequential\n"
    "file (one line per write). A value is {\"s\": \"text\"} (bytes 0x00-0xFF as\n"
    "U+0000-U+00FF), {\"i\": 7} or {\"b\": \"12.5\"} (a Decimal, plain notation).\n"
    "\n"
    "With --fields a record of its layout's shape is {\"record\": N, \"fields\": {...}}\n"
    "instead: each value under its name in the catalogue (\"head_link\": \"0000012\",\n"
    "\"interval\": 30, \"next_patient\": \"302\": a string, a number, a Decimal as a\n"
    "string), a PMAS or DATES text cut at its named positions with the characters\n"
    "between them as text_N (N the first character's position), and \"more\": [...]\n"
    "for values past the layout. Any other record keeps the \"values\" form.";

// The parsed values of all the commands together. Several commands write to the same field (dump
// and load share file, check and preview share check.today), which cannot clash because the parser
// accepts exactly one command per run. The parser keeps references to these fields, so the object
// must stay where it is until parsing is done.
struct Arguments {
  std::string file;
  bool by_fields = false;
  // Empty when the option was not given, which has to stay distinct from 0: 0 asks for a
  // sequential file, while no value leaves the choice to the catalogue.
  std::optional<int> record_length;
  bool allow_fewer = false;
  // Where load's --trans-dir goes; the station commands' option of the same name fills
  // check.trans_dir instead.
  std::string lock_dir;
  // Empty means that no PATH was given; run() then puts the default path in its place.
  std::string handover_path;
  // The DIR of check, repair, preview and archive restore. No command is handed this field:
  // settle_check_dirs spreads it over the directories in check that were not given apart.
  std::string station_dir;
  // Holds the directories for repair, archive restore and preview as well as for check, so a
  // change to how it is filled touches all four.
  CheckOptions check;
  GenerateOptions generate;
  std::string log_dir;
  bool log_json = false;
  bool log_last = false;
  std::string move_to_dir;
  std::string move_from;
  std::string archive_station;
  bool archive_list_json = false;
  ArchiveShowOptions archive_show;
  ArchiveRestoreOptions archive_restore;
  // Its station part is not bound to any option; main sets it from check once the directories are
  // settled.
  PreviewOptions preview;
  bool dry_run = false;
  bool repair_json = false;
  std::vector<std::size_t> keep_shared;
};

// Called once for dump and once for load, binding both to the same fields.
void add_file_options(CLI::App& command, Arguments& args) {
  command.add_option("FILE", args.file, "the station file")->required();
  // The check refuses a negative length while parsing, so -1 ends as a bad command line and does
  // not reach dump or load; 0 passes, as the mark of a sequential file.
  command
      .add_option("--record-length", args.record_length,
                  "record length in bytes, 0 for a sequential file (default: the "
                  "catalogue's for the bare file name: PMAS 210, DATES 150, ACCOUNTS 14, "
                  "TRANSREC and TRANS 65, TRANSRC2 and TRANS2 112, BILLING 10, IFKRZ and "
                  "POINTER 0)")
      ->check(CLI::NonNegativeNumber);
  command.add_flag("--fields", args.by_fields,
                   "each value under its name in the catalogue instead of its place");
}

// DIR, or the directories apart.
void add_station_options(CLI::App& command, Arguments& args) {
  // Not marked as required, because --data-dir and --trans-dir together can replace it. The parser
  // cannot express that choice, so settle_check_dirs decides it after parsing.
  command.add_option("DIR", args.station_dir, "directory holding all the station's files");
  command.add_option("--data-dir", args.check.data_dir, "directory of PMAS and DATES");
  command.add_option("--trans-dir", args.check.trans_dir,
                     "directory of TRANSREC, TRANSRC2, ACCOUNTS, the lock KRZLOCK and the journal "
                     "KRZJRNL");
  command.add_option("--status-dir", args.check.status_dir,
                     "directory of IFKRZ (default: DIR, or the data directory)");
}

// Binds directly to the options that generate_command receives, with no settling step in between:
// whatever GenerateOptions starts with is what an option left out means.
void add_generate_options(CLI::App& command, GenerateOptions& g) {
  command.add_option("DIR", g.dir, "directory of the new station (created if missing)")->required();
  command.add_option("--patients", g.patients, "number of patients")->required();
  // capture_default_str copies the field's present value into the help text, so a default has to
  // be set in GenerateOptions before this call, not after it.
  command.add_option("--seed", g.seed, "seed; the same seed gives the same bytes")
      ->capture_default_str();
  command.add_option("--today", g.today, "today's date in the hand-over file, MMDDYY")
      ->capture_default_str();
  command.add_option("--last-purge", g.last_purge, "date of the last full purge in IFKRZ")
      ->capture_default_str();
  command.add_option("--interval", g.interval, "days between full purges in IFKRZ")
      ->capture_default_str();
  // Zero is refused here along with negative numbers; the average has to be above it.
  command
      .add_option("--transactions-per-patient", g.transactions_per_patient,
                  "average transactions per patient")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  command.add_option("--program-dir", g.program_dir,
                     "prefix of ZAMENU and ZAFAIL in the hand-over file (default: DIR/)");
  command.add_flag("--force", g.force, "replace the files of a station already in DIR");
  command.add_flag("--last-purge-after-today", g.last_purge_after_today,
                   "make a station whose last full purge lies after --today (krz counts its "
                   "days oddly; refused without this)");
  // One validator for the four kinds of wear below. Both ends are included: 0 and 100 are
  // accepted, 101 is a parse error.
  const auto percent = CLI::Range(0u, 100u);
  command
      .add_option("--stray-marks", g.wear.stray_marks,
                  "percent of patients with a mark left on another patient's record, where "
                  "it does not decide the purge's start")
      ->check(percent);
  command
      .add_option("--other-selectors", g.wear.other_selectors,
                  "percent of patients whose marks and tail name TRANSRC2 with a selector "
                  "other than \"1\"")
      ->check(percent);
  command
      .add_option("--wrong-tails", g.wear.wrong_tails,
                  "percent of patients whose tail names another record of its last record's "
                  "file")
      ->check(percent);
  command
      .add_option("--stale-marks", g.wear.stale_marks,
                  "percent of patients with the mark that decides the purge's start left on "
                  "another patient's record (the full purge keeps their whole chain)")
      ->check(percent);
}

// Sets up the commands; run() then says which one was chosen.
struct CommandLine {
  // Owns the subcommands; the pointers below only point into it and are good for as long as this
  // object lives.
  CLI::App app{kDescription, "krzdata"};
  // run() and main call parsed() on these pointers without testing them for null, so a command
  // added here must also be given its subcommand in the constructor, and its branch in run().
  CLI::App* dump = nullptr;
  CLI::App* load = nullptr;
  CLI::App* handover_show = nullptr;
  CLI::App* handover_write = nullptr;
  CLI::App* handover_move_to = nullptr;
  CLI::App* check = nullptr;
  CLI::App* generate = nullptr;
  CLI::App* log = nullptr;
  CLI::App* preview = nullptr;
  CLI::App* repair = nullptr;
  CLI::App* archive_list = nullptr;
  CLI::App* archive_show = nullptr;
  CLI::App* archive_restore = nullptr;

  // Keeps references to args inside the parser: args must outlive the parse, and its fields are
  // filled by app.parse in main, not here.
  explicit CommandLine(Arguments& args) {
    // Exactly one command must be given; none at all is a parse error, so run() can count on one
    // of its branches applying.
    app.require_subcommand(1);
    app.footer(kExitStatuses);
    app.set_version_flag("--version", std::string("krzdata ") + krz::kPackageVersion + " (" +
                                          krz::kVersionText + ")");
    // The parser's own errors, named as every other error of krzdata is.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
      return "krzdata: " + std::string(e.what()) + "\nRun 'krzdata --help' for the commands.\n";
    });
    dump = app.add_subcommand("dump", "write a station file's contents as JSON Lines");
    dump->footer(kValueForm);
    add_file_options(*dump, args);
    load = app.add_subcommand("load",
                              "write a station file from JSON Lines on standard input; the file is "
                              "replaced only when every line is good");
    load->footer(kValueForm);
    add_file_options(*load, args);
    load->add_flag("--allow-fewer", args.allow_fewer,
                   "write the file even when standard input gives fewer records (lines of a "
                   "sequential file) than it holds");
    load->add_option("--trans-dir", args.lock_dir,
                     "directory of the station's transaction files, where krz holds its lock "
                     "KRZLOCK (default: the file's directory)");

    // A group with no action of its own: a bare "handover" is refused, and one of the three
    // subcommands below must follow. It needs no member, since run() asks only the subcommands.
    CLI::App* handover = app.add_subcommand("handover", "the hand-over file as JSON");
    handover->require_subcommand(1);
    // Worked out while the commands are set up, whichever one is chosen, so that the help shows
    // the path that applies in the present environment.
    const std::string path_help =
        "the hand-over file (default: " + krz::HandoverName().path() + ", from QZSTR and QZCNUM)";
    handover_show = handover->add_subcommand("show", "print the hand-over file as JSON");
    handover_show->add_option("PATH", args.handover_path, path_help);
    handover_write = handover->add_subcommand(
        "write",
        "write the hand-over file from JSON on standard input, in the form that "
        "show prints; slots not given are empty or zero");
    handover_write->add_option("PATH", args.handover_path, path_help);
    handover_move_to = handover->add_subcommand(
        "move-to",
        "point the hand-over file in DIR at DIR: each directory it names under the old station "
        "directory (its status directory, or --from) is moved under DIR; the others, as the "
        "programs', stay. Run it on a copy of a station before krz runs there");
    handover_move_to->add_option("DIR", args.move_to_dir, "the station's (copy's) directory")
        ->required();
    handover_move_to->add_option("--from", args.move_from,
                                 "the old directory (default: the file's status directory)");

    check = app.add_subcommand("check",
                               "walk every patient's chain and report every defect that would make "
                               "a full purge refuse the station, and as notices what the purge "
                               "settles itself; exit 0 when there is no defect");
    add_station_options(*check, args);
    check->add_option("--today", args.check.today,
                      "today's date MMDDYY in place of the hand-over file's (in DIR)");
    check->add_flag("--json", args.check.as_json,
                    "JSON lines: each defect and notice, then the verdict with the counts");

    repair = app.add_subcommand(
        "repair",
        "change the defects check reports so that the station can be purged again (notices "
        "are left to the purge): a file that ends in a record cut short is made whole (the cut "
        "bytes kept apart), a chain ends where it breaks, the patient count is set from PMAS; "
        "names the records cut off from a chain; the old files are kept in krzdata-backup/; "
        "ends with check's verdict");
    add_station_options(*repair, args);
    // The option is kept in a variable so that --json below can be tied to it.
    CLI::Option* dry_run = repair->add_flag(
        "--dry-run", args.dry_run,
        "print the salvages and changes (file, record, old value, new value, why), the records "
        "they cut off and the defects left, and change nothing; exit 0 only when there is "
        "nothing to do");
    // "repair --json" without --dry-run is a parse error and changes nothing, because the JSON
    // form exists for the plan alone.
    repair->add_flag("--json", args.repair_json, "the plan as JSON lines (see krzdata(1))")
        ->needs(dry_run);
    // Repeated uses add up in the order given: "--keep-shared 12 --keep-shared 40" leaves 12 and
    // 40 in the vector.
    repair->add_option("--keep-shared", args.keep_shared,
                       "a record reached by two chains stays on this patient's chain (the other "
                       "ends before it); may be given more than once");

    generate = app.add_subcommand("generate", "make a synthetic, sound station");
    add_generate_options(*generate, args.generate);

    log = app.add_subcommand("log", "the purge log KRZLOG as a table, newest run last");
    log->add_option("STATION", args.log_dir, "directory of IFKRZ and KRZLOG")->required();
    log->add_flag("--json", args.log_json, "the lines as they stand (a damaged one as such)");
    // Chooses another command function in run(), not just a shorter output: only with --last does
    // the exit status tell how the last run ended. It combines with --json.
    log->add_flag("--last", args.log_last,
                  "only the last run's line; exit 0 it started ZAMENU, 1 it was refused or "
                  "failed (ZAFAIL), 2 no log or a damaged last line");

    CLI::App* archive = app.add_subcommand(
        "archive", "what the full purges dropped, from the station's krz-archive directory");
    archive->require_subcommand(1);
    archive_list = archive->add_subcommand(
        "list", "one line per archived purge: when, mode, records, patients, file");
    archive_list->add_option("STATION", args.archive_station, "directory of IFKRZ and krz-archive")
        ->required();
    archive_list->add_flag("--json", args.archive_list_json, "one JSON object per archive");
    archive_show = archive->add_subcommand(
        "show",
        "the records one purge archived, as a table; or, given a station and --patient, what "
        "each of its archives holds of the patient, newest first");
    archive_show
        ->add_option("FILE", args.archive_show.file,
                     "an archive file (.jsonl.gz), or a station's directory of IFKRZ and "
                     "krz-archive")
        ->required();
    archive_show->add_option("--patient", args.archive_show.patient,
                             "only the records of this patient number");
    archive_show->add_flag("--json", args.archive_show.as_json,
                           "the records as the JSON lines they are kept as");
    add_restore_options(*archive, args);

    preview = app.add_subcommand(
        "preview",
        "what the next krz run would do, patient by patient, from krz's own purge run on a "
        "scratch copy; the station is only read; exit 1 when krz would refuse it");
    add_preview_options(*preview, args);
  }

  // A non-static member because it sets archive_restore itself. The directories go to args.check,
  // as for the other station commands, and run() passes them on to r.station.
  void add_restore_options(CLI::App& archive, Arguments& args) {
    ArchiveRestoreOptions& r = args.archive_restore;
    archive_restore = archive.add_subcommand(
        "restore",
        "put a patient back from the newest archive that holds it: the links, marks and account "
        "value a clearing emptied, the records a full purge dropped appended under new numbers; "
        "the old files are kept in krzdata-backup/; ends with check's verdict");
    add_station_options(*archive_restore, args);
    archive_restore->add_option("--patient", r.patient, "the patient number")->required();
    archive_restore->add_option("--from", r.from,
                                "the archive's file name (default: the newest that holds the "
                                "patient; a later one that does is refused)");
    archive_restore->add_flag("--dry-run", r.dry_run,
                              "print what would change (records, values, marks) and change "
                              "nothing");
    // Kept as text and limited to the two listed words, so "0" or "3" fails while parsing. Left
    // out, the field keeps the value it starts with.
    archive_restore
        ->add_option("--mark-mode", r.mark_mode,
                     "the mark mode a patient of mode \"0\" takes, which the next purge would "
                     "clear again at once: 1 (the PMAS mark) or 2 (both marks)")
        ->check(CLI::IsMember({"1", "2"}));
  }

  // Needs no access to the object, as the constructor has already set the preview pointer. The
  // directories, the date and the hand-over path land in args.check; only preview's own switches
  // go to p.
  static void add_preview_options(CLI::App& command, Arguments& args) {
    PreviewOptions& p = args.preview;
    add_station_options(command, args);
    command.add_option("--today", args.check.today,
                       "today's date MMDDYY in place of the hand-over file's; needed without one");
    // The flag records that the path came from the command line. The path alone cannot tell that
    // later, because settle_check_dirs fills an empty one from DIR.
    command
        .add_option("--handover", args.check.handover,
                    "the hand-over file to take the directories and the date from (default: the "
                    "one in DIR, as QZSTR and QZCNUM name it, when it is there)")
        ->each([&p](const std::string&) { p.handover_given = true; });
    command.add_flag("--patients", p.per_patient, "a line per patient after the mode");
    command.add_flag("--json", p.as_json,
                     "JSON lines: the mode, one line per patient, then the totals or the error");
    command.add_option("--scratch-dir", p.scratch_dir,
                       "where the scratch copy is made (default: the temporary directory)");
  }
};

// Expects main to have parsed the line, settled the directories and filled args.preview.station.
// Only one command can be parsed, so the order of the tests does not matter. args is not const
// because archive restore still receives its station here.
int run(const CommandLine& line, Arguments& args) {
  // An absent record length is passed on as absent, so that dump_command can tell it from 0.
  if (line.dump->parsed()) return dump_command(args.file, args.record_length, args.by_fields);
  if (line.load->parsed()) {
    return load_command(
        {args.file, args.record_length, args.by_fields, args.allow_fewer, args.lock_dir});
  }
  // show and write share the PATH field and its default, so the path is settled once for both.
  if (line.handover_show->parsed() || line.handover_write->parsed()) {
    const std::string path =
        args.handover_path.empty() ? krz::HandoverName().path() : args.handover_path;
    return line.handover_show->parsed() ? handover_show_command(path)
                                        : handover_write_command(path);
  }
  if (line.generate->parsed()) return generate_command(args.generate);
  if (line.log->parsed()) {
    return args.log_last ? log_last_command(args.log_dir, args.log_json)
                         : log_command(args.log_dir, args.log_json);
  }
  if (line.handover_move_to->parsed()) {
    return handover_move_to_command(args.move_to_dir, args.move_from);
  }
  if (line.preview->parsed()) return preview_command(args.preview);
  if (line.archive_list->parsed()) {
    return archive_list_command(args.archive_station, args.archive_list_json);
  }
  if (line.archive_show->parsed()) return archive_show_command(args.archive_show);
  if (line.archive_restore->parsed()) {
    // Taken only now because main changes args.check after parsing: with "archive restore /st
    // --patient 7" the directories are empty until settle_check_dirs has put /st into them.
    args.archive_restore.station = args.check;
    return archive_restore_command(args.archive_restore);
  }
  // The first member carries the settled directories; the JSON switch is repair's own, not
  // check.as_json.
  if (line.repair->parsed()) {
    return repair_command({args.check, args.dry_run, args.keep_shared, args.repair_json});
  }
  if (line.check->parsed()) return check_command(args.check);
  // A subcommand set up above and not wired here: no command runs in its place.
  throw ToolError("internal: the command line chose a command that nothing runs");
}

// DIR, or both directories apart.
bool settle_check_dirs(Arguments& args) {
  CheckOptions& c = args.check;
  // DIR fills only what was not given apart: "check /st --trans-dir /t" ends with data directory
  // /st and transaction directory /t. Swapping the order of precedence would make the separate
  // options useless beside DIR.
  if (!args.station_dir.empty()) {
    if (c.data_dir.empty()) c.data_dir = args.station_dir;
    if (c.trans_dir.empty()) c.trans_dir = args.station_dir;
    // The hand-over file krz reads when QZSTR names DIR.
    if (c.handover.empty()) {
      c.handover = directory_prefix(args.station_dir) + krz::HandoverName().name();
    }
  }
  // Has to follow the block above, since data_dir may have received its value from DIR only there.
  if (c.status_dir.empty()) c.status_dir = c.data_dir;
  // False when either is still missing, as with --data-dir alone. The caller decides what that
  // means: main refuses it for check, repair and archive restore, and ignores it for preview.
  return !c.data_dir.empty() && !c.trans_dir.empty();
}

// What is wrong with a directory a command is to work in: missing, or a
// file given where the station's directory is wanted; empty when it is one.
std::string directory_fault(const std::string& dir) {
  // With an error code the lookup reports failure through its result and does not throw. That
  // matters because main calls this outside its try block for the commands, where an exception
  // would end the program without a message of its own.
  std::error_code error;
  // Follows symbolic links, so a link to a directory counts as a directory.
  const std::filesystem::file_status status = std::filesystem::status(dir, error);
  if (!std::filesystem::exists(status)) return "no directory " + dir;
  if (!std::filesystem::is_directory(status)) {
    return dir + " is not a directory: give the station's directory";
  }
  return {};
}

// The directories the chosen command works in; the first fault among them.
std::string station_directory_fault(const CommandLine& line, const Arguments& args) {
  std::vector<std::string> dirs;
  // main has settled these three by now, so none is empty merely because only DIR was given.
  // preview is left out because the hand-over file may be what names its directories; generate is
  // left out because it creates its DIR.
  if (line.check->parsed() || line.repair->parsed() || line.archive_restore->parsed()) {
    dirs = {args.check.data_dir, args.check.trans_dir, args.check.status_dir};
  }
  if (line.log->parsed()) dirs = {args.log_dir};
  if (line.archive_list->parsed()) dirs = {args.archive_station};
  // Stops at the first fault, in the order listed: if both the data and the transaction directory
  // are missing, the data directory is named. For a command that listed nothing the loop does not
  // run and the result is empty.
  for (const std::string& dir : dirs) {
    if (std::string fault = directory_fault(dir); !fault.empty()) return fault;
  }
  return {};
}

}  // namespace

// Each stage before run() can end the program with kUsage, so a bad command line or directory is
// reported before the chosen command has begun.
int main(int argc, char** argv) {
  Arguments args;
  CommandLine line(args);
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Looked for in the raw words, ahead of the parse, so that an unknown command gets this message
  // and not the parser's.
  if (const auto unknown = unknown_command(line.app, words)) {
    std::fprintf(stderr, "%s\nRun 'krzdata --help' for the commands.\n",
                 krz::terminal_safe(*unknown).c_str());
    return exit_status::kUsage;
  }
  try {
    // Fills args through the references bound in CommandLine. --help and --version also leave by
    // the exception below, though they are not errors.
    line.app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit() prints the help, the version or the error message and returns 0 for the first two.
    // The parser has its own number for each kind of error; they are folded into kUsage so that
    // scripts see only the documented statuses.
    return line.app.exit(e) == 0 ? exit_status::kSuccess : exit_status::kUsage;
  }
  // The last operand does work as well as testing: it fills args.check, and the && keeps it to
  // these three commands. It must stay ahead of station_directory_fault, which reads what it
  // fills.
  if ((line.check->parsed() || line.repair->parsed() || line.archive_restore->parsed()) &&
      !settle_check_dirs(args)) {
    std::fputs("krzdata: give DIR, or both --data-dir and --trans-dir\n", stderr);
    return exit_status::kUsage;
  }
  // For log this also decides the status: a missing directory ends here with kUsage, whereas the
  // ToolError that read_log throws for it would end below as kFailure.
  if (const std::string fault = station_directory_fault(line, args); !fault.empty()) {
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(fault).c_str());
    return exit_status::kUsage;
  }
  if (line.preview->parsed()) {
    // Directories given or not: the hand-over file alone may name them.
    (void)settle_check_dirs(args);
    // Must follow the settling, or the preview would be given the directories as typed, without
    // what DIR stands for.
    args.preview.station = args.check;
    if (const std::string fault = preview_station_fault(args.preview); !fault.empty()) {
      std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(fault).c_str());
      return exit_status::kUsage;
    }
  }
  // Placed after the checks and before run(), so that it is in force by the time a command makes
  // temporary files that a signal should have removed.
  install_signal_cleanup();
  try {
    return run(line, args);
  } catch (const ToolError& e) {
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(e.what()).c_str());
    // For check, kFailure means that defects were found. A check that could not be carried out
    // therefore returns kUsage, which lets a script tell the two apart; the next handler keeps the
    // same distinction.
    return line.check->parsed() ? exit_status::kUsage : exit_status::kFailure;
  } catch (const krz::RuntimeError& e) {
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(e.text()).c_str());
    return line.check->parsed() ? exit_status::kUsage : exit_status::kFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(e.what()).c_str());
    return exit_status::kFailure;
  }
}
