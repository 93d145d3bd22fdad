// The end-to-end fixture station: files written and read through the same
// channels krz uses, and the krz binary run as the menu would start it.
#include "station.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "purgefiles/archive_file.hpp"
#include "runtime/channels.hpp"
#include "runtime/program_control.hpp"

// Builds a throwaway directory tree with patient, transaction and status files, runs the purge on
// it and reads the outcome back. Writers and readers share fixed record lengths, format strings
// and text offsets, so a layout change has to be made on both sides. The purge runs either as a
// spawned binary, with shell scripts in place of the programs it starts, or inside the test
// process with callbacks doing that job. Both ways find the hand-over file through QZSTR, so
// write_handover comes before a run. The free functions at the end generate a reproducible station
// and reduce its directories to values that can be compared.
extern char** environ;

namespace krz::testing {
namespace fs = std::filesystem;

namespace {

// The trailing slash matters because file names are appended to the result by plain string
// concatenation, here and from the directories in the hand-over file.
std::string prefix(const fs::path& dir) {
  return dir.string() + "/";
}

// The value passes through 16 bits, so anything beyond 32767 does not arrive as the number given.
Decimal number(int n) {
  return decimal_from_integer(static_cast<std::int16_t>(n));
}

// The process id keeps parallel test processes apart and the counter keeps stations within one
// process apart. A directory left under the same name by an earlier process is removed first. The
// root itself is not created here; the constructor does that along with its subdirectories.
fs::path unique_root() {
  static std::atomic<int> counter{0};
  fs::path root = fs::temp_directory_path() /
                  ("krz-station-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(root);
  return root;
}

// A text of the given length whose characters say where they stand, so a
// shifted field shows.
std::string filler(int number, std::size_t length, char tag) {
  // Whole tags are appended until the text is long enough, then the excess is cut: number 12, tag
  // 'P' and length 10 give "P12.P12.P1".
  std::string text;
  while (text.size() < length) text += tag + std::to_string(number) + ".";
  text.resize(length);
  return text;
}

}  // namespace

Station::Station() : root_(unique_root()) {
  for (const fs::path& dir : {status_dir(), data_dir(), trans_dir(), program_dir()}) {
    fs::create_directories(dir);
  }
  write_stand_in("ZAMENU");
  write_stand_in("ZAFAIL");
}

Station::~Station() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// The stand-in keeps the hand-over file it received and notes its own name.
void Station::write_stand_in(const std::string& name) {
  fs::path script = program_dir() / name;
  std::ofstream out(script);
  // Single quotes around qzcommon.$$$ stop the shell from replacing $$ with its process id, while
  // QZSTR stays in double quotes so that it expands to the prefix run_krz sets. Moving the file,
  // not copying it, leaves the one in received as the only copy.
  out << "#!/bin/sh\n"
      << "mkdir -p '" << (root_ / "received").string() << "'\n"
      << "mv \"${QZSTR}\"'qzcommon.$$$' '" << (root_ / "received").string() << "/'\n"
      << "echo " << name << " > '" << (root_ / "started").string() << "'\n";
  // Closing flushes the script to disk, and the execute permission set next is what lets it be
  // started as a program.
  out.close();
  fs::permissions(script, fs::perms::owner_all);
}

void Station::remove_program(const std::string& name) {
  fs::remove(program_dir() / name);
}

// Each link put in must be exactly seven characters, or everything behind it shifts. Counted from
// zero, the mode is at 115, the head at 161 to 167, the tail at 168 to 174 and the master mark at
// 187 to 193; links_of cuts at the same places. A deleted patient has no such fields, just the
// asterisk.
std::string Station::make_patient_text(const Patient& p, int number) {
  if (p.deleted) return "*";
  std::string text = filler(number, 200, 'P');
  text[115] = p.mark_mode;
  text.replace(161, 7, p.head);
  text.replace(168, 7, p.tail);
  text.replace(187, 7, p.master_mark);
  return text;
}

std::string Station::make_dates_text(const Patient& p, int number) {
  std::string text = filler(number, 130, 'D');
  // The mark fills positions 121 to 127 and, like the links in the patient text, must be seven
  // characters long.
  text.replace(121, 7, p.dates_mark);
  return text;
}

void Station::write_status(const std::string& last_purge_date, std::int16_t interval) {
  Channels channels;
  // Zero stands where the other files pass a record length. This file is written and read in
  // sequence, without record numbers, and status_values reads it with the same "si" format.
  channels.open_new(make_temp(prefix(status_dir()) + "IFKRZ"), 0, 1);
  channels.write(1, "si", {make_temp(last_purge_date), interval});
  channels.close(1);
}

// Patients are numbered from 1. Record 1 of PMAS is the header, so patient p sits in record p + 1
// there but in record p of DATES and ACCOUNTS.
void Station::write_patients(const std::vector<Patient>& patients) {
  Channels channels;
  channels.open_new(make_temp(prefix(data_dir()) + "PMAS"), 210, 1);
  channels.open_new(make_temp(prefix(data_dir()) + "DATES"), 150, 2);
  channels.open_new(make_temp(prefix(trans_dir()) + "ACCOUNTS"), 14, 3);
  // The first PMAS record after the last patient: 400 patients fill records 2 to 401, so 402 is
  // next. It becomes the first decimal of the header, which header() returns at index 0.
  int next_free = static_cast<int>(patients.size()) + 2;
  channels.write_record(1, 1, "iibbbbbbbbbbbbbb",
                        {std::int16_t{11}, std::int16_t{12}, number(next_free), number(901),
                         number(902), number(6), number(7), number(8), number(9), number(10),
                         number(11), number(12), number(13), number(14), number(15), number(16)});
  for (int i = 0; i < static_cast<int>(patients.size()); ++i) {
    int patient = i + 1;
    channels.write_record(1, patient + 1, "s",
                          {make_temp(make_patient_text(patients[i], patient))});
    channels.write_record(2, patient, "siii",
                          {make_temp(make_dates_text(patients[i], patient)),
                           static_cast<std::int16_t>(patient), std::int16_t{-2}, std::int16_t{3}});
    channels.write_record(3, patient, "is",
                          {static_cast<std::int16_t>(100 + patient), make_temp("AC")});
  }
  channels.close(1);
  channels.close(2);
  channels.close(3);
}

// Records are written in sequence, so the element at index i becomes record i + 1, the number that
// links refer to. The fields besides payload and link are derived from the record number or fixed,
// and read_transactions must name them in the same order. The counter is 16 bits wide and is
// doubled in the second file, so lists beyond 16383 entries no longer get distinct, faithful
// values there.
void Station::write_transactions(const std::vector<Transaction>& first,
                                 const std::vector<Transaction>& second) {
  Channels channels;
  channels.open_new(make_temp(prefix(trans_dir()) + "TRANSREC"), 65, 10);
  channels.open_new(make_temp(prefix(trans_dir()) + "TRANSRC2"), 112, 11);
  for (std::size_t i = 0; i < first.size(); ++i) {
    auto n = static_cast<std::int16_t>(i + 1);
    channels.write(10, "sisbbsi",
                   {make_temp(first[i].payload), n, make_temp("x"), number(n), number(-n),
                    make_temp(first[i].link), std::int16_t{7}});
  }
  for (std::size_t i = 0; i < second.size(); ++i) {
    auto n = static_cast<std::int16_t>(i + 1);
    channels.write(
        11, "sssbsbbsi",
        {make_temp(second[i].payload), make_temp("a"), make_temp("b"), number(n), make_temp("c"),
         number(-n), number(2 * n), make_temp(second[i].link), std::int16_t{9}});
  }
  channels.close(10);
  channels.close(11);
}

// Puts the file directly in the station root, where the QZSTR value of both run methods points.
// The directories are stored with their trailing slash.
void Station::write_handover() {
  PurgeCommonArea common;
  rt_let(common.today_date(), make_temp(today));
  rt_let(common.program_dir(), make_temp(prefix(program_dir())));
  rt_let(common.status_dir(), make_temp(prefix(status_dir())));
  rt_let(common.data_dir(), make_temp(prefix(data_dir())));
  rt_let(common.trans_dir(), make_temp(prefix(trans_dir())));
  rt_let(common.clear_screen_seq(), make_temp(clear_sequence));
  rt_let(common.terminal_type(), make_temp(terminal_type));
  common.cursor_col_offset() = col_offset;
  common.cursor_row_offset() = row_offset;
  common.cursor_swap() = swap;
  // Recognisable values in two otherwise unused-looking slots let a test check that they reach the
  // next program unchanged.
  rt_let(common.string(2), make_temp("carried 2"));
  common.integer(5) = 555;
  write_common(common, prefix(root_) + "qzcommon.$$$");
}

RunResult Station::run_krz(const std::vector<std::string>& arguments) {
  // Results of an earlier run on the same station are cleared, so that what is found afterwards
  // can only come from this one.
  fs::remove_all(root_ / "received");
  fs::remove(root_ / "started");
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Values inherited from the shell running the tests would steer krz away from this station.
    // QZSTR is set afresh below and QZCNUM stays unset.
    if (entry.rfind("QZSTR=", 0) == 0 || entry.rfind("QZCNUM=", 0) == 0) continue;
    env_strings.push_back(entry);
  }
  env_strings.push_back("QZSTR=" + prefix(root_));
  std::vector<char*> env;
  // Pointers are taken only once env_strings is complete, because a later push_back could move the
  // strings and leave them dangling. The vector must also outlive the posix_spawn call.
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  std::string screen_file = (root_ / "screen.out").string();
  std::string error_file = (root_ / "stderr.out").string();
  fs::remove(screen_file);
  fs::remove(error_file);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries these actions out in the order they are added: first the ordinary files,
  // then the pipe over descriptor 1, and last the closing of descriptors.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, screen_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  int screen_pipe[2] = {-1, -1};
  if (screen_to_closed_pipe) {
    if (::pipe(screen_pipe) != 0) throw std::runtime_error("no pipe");
    ::close(screen_pipe[0]);  // nobody reads: every write to it fails
    // Replaces the screen file just opened on descriptor 1. The file still exists but receives
    // nothing through that descriptor, so the screen in the result is empty in this case.
    posix_spawn_file_actions_adddup2(&actions, screen_pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, screen_pipe[1]);
  }
  // Has to come after the opens and the dup2, which would otherwise occupy the closed descriptors
  // again.
  for (int fd : closed_descriptors) posix_spawn_file_actions_addclose(&actions, fd);
  std::string binary = KRZ_BINARY;
  // A copy is needed because argv takes pointers to writable characters and the parameter is
  // const.
  std::vector<std::string> argument_strings = arguments;
  std::vector<char*> argv = {binary.data()};
  for (auto& a : argument_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copy of the write end by now. This and the destroy above come before the
  // check of rc, so a failed start releases them too.
  if (screen_pipe[1] >= 0) ::close(screen_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start krz");
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);

  RunResult result;
  // A run ended by a signal is reported the way a shell does it: signal 11 gives 139.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.screen = file_bytes(screen_file);
  result.error_output = file_bytes(error_file);
  if (fs::exists(root_ / "started")) {
    result.started = file_bytes(root_ / "started");
    while (!result.started.empty() && result.started.back() == '\n') result.started.pop_back();
  }
  result.received = take_received(prefix(root_ / "received"));
  return result;
}

// The common area in the hand-over file of the directory, if there is one.
std::shared_ptr<PurgeCommonArea> Station::take_received(const std::string& directory) const {
  // The directory must end in a slash. A null result means no hand-over file was there, and
  // callers have to test for it.
  if (!fs::exists(directory + "qzcommon.$$$")) return nullptr;
  auto common = std::make_shared<PurgeCommonArea>();
  // Replaces the environment lookup, so the file is found in the given directory whatever QZSTR
  // holds in the test process. The directory is captured by copy, which keeps the returned pointer
  // valid as long as the lambda lives.
  HandoverName name([directory](const char* variable) -> const char* {
    return std::string(variable) == "QZSTR" ? directory.c_str() : nullptr;
  });
  Runtime runtime([](std::string_view) {});
  load_common(runtime, *common, name);
  return common;
}

// Runs the purge without a new process, so setup can alter the PurgeRun before it begins. Screen
// bytes are collected straight into the result, and error_output is not filled.
RunResult Station::run_in_process(const std::function<void(PurgeRun&)>& setup) {
  RunResult result;
  std::string station = prefix(root_);
  Runtime runtime([&](std::string_view bytes) { result.screen += bytes; },
                  [&](const std::string& path) {
                    // A stand-in for starting the program: it ends the run.
                    result.started = fs::path(path).filename().string();
                    // Called once the program name is recorded but before the run unwinds, so a
                    // test can look at the station at the moment of the start.
                    if (on_program_start) on_program_start();
                    throw ProgramExit{0, result.started};
                  });
  runtime.channels.set_cache_block_count(cache_blocks);
  HandoverName name([station](const char* variable) -> const char* {
    return std::string(variable) == "QZSTR" ? station.c_str() : nullptr;
  });
  PurgeRun run(runtime, name);
  setup(run);
  result.status = run_purge(run, runtime);
  // No script moves the file here, so it is read from the station root. That is also where
  // write_handover puts the input, so without a started program a file found there would not be
  // evidence of a hand-over.
  if (!result.started.empty()) result.received = take_received(station);
  return result;
}

// A missing or unreadable file gives an empty string, the same as an empty file; a test that cares
// about the difference must check existence itself.
std::string Station::file_bytes(const fs::path& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string Station::patient_text(int patient) const {
  Channels channels;
  channels.open(make_temp(prefix(data_dir()) + "PMAS"), 210, 1);
  StringVar text;
  // One is added to step over the header record.
  channels.read_record(1, patient + 1, "s", {text});
  return std::string(text.view());
}

std::string Station::dates_text(int patient) const {
  Channels channels;
  channels.open(make_temp(prefix(data_dir()) + "DATES"), 150, 2);
  StringVar text;
  std::int16_t a = 0, b = 0, c = 0;
  channels.read_record(2, patient, "siii", {text, a, b, c});
  return std::string(text.view());
}

// Returns the fourteen decimals of PMAS record 1 and leaves out the two integers before them.
// Index 0 is the next free record and index 1 the value written as 901.
std::vector<Decimal> Station::header() const {
  Channels channels;
  channels.open(make_temp(prefix(data_dir()) + "PMAS"), 210, 1);
  std::int16_t h1 = 0, h2 = 0;
  std::vector<Decimal> d(14);
  channels.read_record(1, 1, "iibbbbbbbbbbbbbb",
                       {h1, h2, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10],
                        d[11], d[12], d[13]});
  return d;
}

std::vector<Transaction> Station::read_transactions(const std::string& bare_name,
                                                    bool second) const {
  Channels channels;
  // The flag selects both the record length and the format below, so it must fit the file named;
  // the name alone decides nothing.
  channels.open(make_temp(prefix(trans_dir()) + bare_name), second ? 112 : 65, 10);
  std::vector<Transaction> result;
  for (std::int64_t r = 1; r <= channels.record_count(10); ++r) {
    StringVar payload, link, s2, s3, s4;
    std::int16_t i1 = 0, i2 = 0;
    Decimal b1, b2, b3;
    if (second) {
      channels.read_record(10, static_cast<std::int32_t>(r), "sssbsbbsi",
                           {payload, s2, s3, b1, s4, b2, b3, link, i2});
    } else {
      channels.read_record(10, static_cast<std::int32_t>(r), "sisbbsi",
                           {payload, i1, s2, b1, b2, link, i2});
    }
    // Only payload and link are kept. The other fields are read because they lie between or around
    // these two in the record.
    result.push_back({std::string(payload.view()), std::string(link.view())});
  }
  return result;
}

std::vector<Decimal> Station::billing() const {
  Channels channels;
  channels.open(make_temp(prefix(data_dir()) + "BILLING"), 10, 15);
  std::vector<Decimal> result;
  for (std::int64_t r = 1; r <= channels.record_count(15); ++r) {
    Decimal value;
    channels.read_record(15, static_cast<std::int32_t>(r), "b", {value});
    result.push_back(value);
  }
  return result;
}

// The date comes first and the interval second, as text: write_status("010192", 7) reads back as
// "010192" and "7".
std::vector<std::string> Station::status_values() const {
  Channels channels;
  channels.open(make_temp(prefix(status_dir()) + "IFKRZ"), 0, 1);
  StringVar date;
  std::int16_t interval = 0;
  channels.read(1, "si", {date, interval});
  return {std::string(date.view()), std::to_string(interval)};
}

// The line goes through a shell. The command is inserted unquoted, so it can carry options of its
// own, while the directories are in single quotes and end in a slash. Error output is merged into
// the same text.
KrzdataResult run_krzdata(const Station& station, const std::string& command) {
  const std::string line = std::string(KRZDATA_BINARY) + " " + command + " --data-dir '" +
                           station.data_dir().string() + "/' --trans-dir '" +
                           station.trans_dir().string() + "/' --status-dir '" +
                           station.status_dir().string() + "/' 2>&1";
  KrzdataResult result;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start krzdata");
  char buffer[4096];
  // Reads to the end of the output before pclose, so the child can finish writing and nothing is
  // lost.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.output.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  // Any end other than a normal exit gives -1, unlike run_krz, which encodes the signal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Returns head, tail, master mark and dates mark, in that order. substr throws std::out_of_range
// if a text is shorter than the offset asked for.
PatientLinks links_of(const Station& station, int patient) {
  std::string text = station.patient_text(patient);
  std::string dates = station.dates_text(patient);
  return {text.substr(161, 7), text.substr(168, 7), text.substr(187, 7), dates.substr(121, 7)};
}

namespace {

// One digit for the file and six for the record: file 1, record 42 gives "1000042". Records above
// 999999 do not fit; the padding count would wrap around and the string constructor would throw.
std::string link_to(int file, int record) {
  std::string digits = std::to_string(record);
  return std::to_string(file) + std::string(6 - digits.size(), '0') + digits;
}

}  // namespace

// Builds one chain per patient across both transaction files, in the order the transactions were
// appended. The same plan gives the same station, which is what lets separately built stations be
// compared. The plan needs at least one patient if it has transactions, since the patient is drawn
// by a modulo. The hand-over file is left to the caller.
void write_interleaved_station(Station& station, const InterleavedPlan& plan) {
  std::vector<Patient> patients(static_cast<std::size_t>(plan.patients));
  std::vector<Transaction> files[2];
  std::vector<std::vector<std::string>> chain_links(patients.size());
  unsigned seed = plan.seed;
  // Unsigned arithmetic wraps by definition, so the sequence depends on the seed alone. Adding,
  // removing or reordering a draw changes everything generated after it.
  auto next_random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  // Transactions appended over time, patient and file chosen at random.
  for (int t = 0; t < plan.transactions; ++t) {
    const auto p = next_random() % patients.size();
    const int file = static_cast<int>(next_random() % 2);
    files[file].push_back({"p" + std::to_string(p) + "t" + std::to_string(t), "END"});
    // Taken after the push_back, so the size is already the new transaction's record number,
    // counted from 1.
    std::string link = link_to(file, static_cast<int>(files[file].size()));
    if (!chain_links[p].empty()) {
      const std::string& previous = chain_links[p].back();
      // Turns the patient's previous link back into a place: "1000042" means files[1][41]. Its
      // "END" is overwritten with the new link, so only the last transaction of a chain keeps
      // "END".
      files[previous[0] - '0'][std::stoul(previous.substr(1)) - 1].link = link;
    }
    chain_links[p].push_back(link);
  }
  for (std::size_t p = 0; p < patients.size(); ++p) {
    Patient& patient = patients[p];
    const auto& links = chain_links[p];
    // Patients 5, 16, 27 and so on are deleted if they have transactions, which then stay in the
    // files with no patient pointing to them. Patients without transactions are not deleted and
    // keep their default links.
    if (links.empty() || p % 11 == 5) {
      patient.deleted = !links.empty();
      continue;
    }
    patient.head = links.front();
    patient.tail = links.back();
    // Modes repeat over four patients as 0, 1, 2, 2.
    patient.mark_mode = "0122"[p % 4];
    // The chain is not empty here, so each index is valid. With fixed marks a chain of seven gets
    // its master mark at index 2 and its dates mark at index 3; with marks_anywhere either may
    // come first.
    const std::size_t master =
        plan.marks_anywhere ? next_random() % links.size() : links.size() / 3;
    const std::size_t dates = plan.marks_anywhere ? next_random() % links.size() : links.size() / 2;
    // Every third patient gets no link as master mark and every fifth none as dates mark, so
    // patients 0, 15 and 30 have neither.
    patient.master_mark = (p % 3 == 0) ? "0000000" : links[master];
    patient.dates_mark = (p % 5 == 0) ? "0000000" : links[dates];
  }
  station.write_status("010192", 7);
  station.write_patients(patients);
  station.write_transactions(files[0], files[1]);
}

// The archive directory as a comparison sees it: how many finished and
// unfinished archives of dropped records it holds, and the records they keep
// by file and record, sorted; then the patients archived before their
// clearing, as a set. Whose the dropped records were is left out, and so are
// how often a patient was archived before its clearing and its values then:
// a rerun after an interrupted first pass no longer knows the patients that
// run had already cleared, and archives again those it had not.
std::string archive_summary(const fs::path& dir) {
  int finished = 0, unfinished = 0;
  std::vector<std::string> records;
  std::set<std::string> cleared;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".jsonl.gz")) {
      ++unfinished;
      continue;
    }
    const bool before_clearing = name.find("-full-cleared") != std::string::npos;
    // Archives made before clearing are left out of this count, because a rerun may produce a
    // different number of them.
    if (!before_clearing) ++finished;
    read_archive_lines(entry.path().string(), [&](std::string_view line) {
      if (before_clearing) {
        // Keeps the text up to the first comma, or the whole line if there is none. The set merges
        // repeated archiving of one patient.
        cleared.emplace(line.substr(0, line.find(',')));
        return;
      }
      // Drops whatever precedes the file field; a line without that field is kept whole.
      const std::size_t file = line.find("\"file\":");
      records.emplace_back(line.substr(file == std::string_view::npos ? 0 : file));
    });
  }
  // Directory order is unspecified, and so is the order records are gathered in; sorting makes
  // equal contents give equal text.
  std::sort(records.begin(), records.end());
  std::string text =
      "archives " + std::to_string(finished) + ", unfinished " + std::to_string(unfinished) + "\n";
  for (const std::string& record : records) text += record + "\n";
  text += "archived before clearing:";
  for (const std::string& patient : cleared) text += " " + patient;
  return text + "\n";
}

// Keys are full paths, so two snapshots compare only within one station; relative_snapshot serves
// for different ones. The program directory is not covered.
Snapshot snapshot(const Station& station) {
  Snapshot files;
  for (const fs::path& dir : {station.status_dir(), station.data_dir(), station.trans_dir()}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // The lock and the purge log say how runs went, not what the station
      // holds; the hand-over file (beside a station in one directory) is
      // the programs' message to each other.
      if (name == "KRZLOCK" || name.starts_with("KRZLOG") || name.starts_with("qzcommon.$$$")) {
        continue;
      }
      // Must precede the check for regular files, which would reduce the archive directory to a
      // fixed phrase and hide its contents.
      if (name == "krz-archive" && entry.is_directory()) {
        files[entry.path().string()] = archive_summary(entry.path());
        continue;
      }
      // A FIFO put in a file's place would hang the reading.
      if (!entry.is_regular_file()) {
        files[entry.path().string()] = "(not a regular file)";
        continue;
      }
      files[entry.path().string()] = station.file_bytes(entry.path());
    }
  }
  return files;
}

// Each station has its own root name, so the root is cut from the keys to let files of two
// stations match by their place in the tree.
Snapshot relative_snapshot(const Station& station) {
  Snapshot files;
  for (const auto& [path, bytes] : snapshot(station)) {
    files[fs::path(path).lexically_relative(station.root()).string()] = bytes;
  }
  return files;
}

}  // namespace krz::testing
