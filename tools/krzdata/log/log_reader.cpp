// krzdata log: a station's purge log as a table, newest last, or as the JSON
// lines it holds; a damaged line is shown as such, an absent log is no error.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "purgefiles/purge_log_format.hpp"
#include "purgefiles/purge_totals.hpp"
#include "shared/commands.hpp"
#include "shared/json_values.hpp"
#include "shared/output.hpp"
#include "shared/station_directories.hpp"
#include "shared/station_guard.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;
namespace names = krz::purge_log;
using nlohmann::json;

// ---------------------------------------------------------------------------
// Reading the log
// ---------------------------------------------------------------------------

struct LogLine {
  std::string file;  // "KRZLOG.1" or "KRZLOG"
  // Counted from 1 within its own file, so a place in the log is the file name and this number
  // together.
  std::size_t number = 0;
  std::string text;
};

// Appends the file's lines to those already collected; a file that does not exist adds nothing.
void read_lines(const fs::path& path, std::vector<LogLine>& lines) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a missing file counts as present and
  // then fails to open with an error, instead of passing for an absent log.
  if (!fs::exists(fs::symlink_status(path, error))) return;
  std::ifstream in(path, std::ios::binary);
  // Opening a directory as a stream can succeed on some platforms and fail only at the first read,
  // so it is ruled out by its own test.
  if (!in || fs::is_directory(path)) throw ToolError("cannot read " + path.string());
  std::size_t number = 0;
  for (std::string text; std::getline(in, text);) {
    lines.push_back({path.filename().string(), ++number, text});
  }
  // getline stops the loop both at the end of the file and on a read error; only bad() tells the
  // second apart, which would otherwise look like a shorter log.
  if (in.bad()) throw ToolError("cannot read " + path.string());
}

// The lines of KRZLOG.1, then those of KRZLOG: oldest first.
std::vector<LogLine> read_log(const fs::path& dir) {
  // Without this test a mistyped directory would look like a station that has logged no purge.
  if (!fs::is_directory(dir)) throw ToolError(dir.string() + " is not a directory");
  std::vector<LogLine> lines;
  read_lines(dir / names::kRotatedFileName, lines);
  read_lines(dir / names::kFileName, lines);
  return lines;
}

// ---------------------------------------------------------------------------
// A line's fields
// ---------------------------------------------------------------------------
// A line that is not an object of the fields krz writes, each of its type,
// is damaged: nothing of it is shown but its text.

// What the table shows of a line; "-" stands for null.
struct LogRow {
  std::string started_at, mode, next, error;
  krz::PurgeTotals totals;
  double wall_seconds = 0;
  // The directories the run purged: "data D, transactions T, status S";
  // empty in a line of a krz that did not log them.
  std::string directories;
};

// A station text as its bytes, made safe for the terminal.
std::string shown(const json& text) {
  // get_ref throws when the value is not a string, so callers test the type first. Text that
  // cannot be turned back into station bytes is shown in its UTF-8 form.
  const auto& utf8 = text.get_ref<const std::string&>();
  return krz::terminal_safe(utf8_to_bytes(utf8).value_or(utf8));
}

// contains() comes first because operator[] on a const object must not be asked for a key it
// lacks.
bool is_text_or_null(const json& line, std::string_view key) {
  return line.contains(key) && (line[key].is_string() || line[key].is_null());
}

// Three outcomes: an empty text for a run without an error, the error's text for the last column,
// and nullopt when the member is malformed and the line counts as damaged.
std::optional<std::string> error_of(const json& error) {
  if (error.is_null()) return "";
  if (!error.is_object()) return std::nullopt;
  // A missing member is read as null, so the type tests below refuse it together with one of the
  // wrong type.
  const json code = error.value(names::kErrorCode, json()),
             text = error.value(names::kErrorText, json()),
             line = error.value(names::kErrorLine, json()),
             record = error.value(names::kErrorRecord, json());
  if (!code.is_string() || !text.is_string() || !line.is_number_integer() || !record.is_string()) {
    return std::nullopt;
  }
  return shown(code) + " at line " + std::to_string(line.get<int>()) + ", record " + shown(record) +
         ": " + shown(text);
}

// The directories of the run as the heading names a station's; "" when the
// line has none, nullopt when they are not the texts krz writes.
std::optional<std::string> directories_of(const json& line) {
  if (!line.contains(names::kDirectories)) return "";
  const json& dirs = line[names::kDirectories];
  if (!dirs.is_object()) return std::nullopt;
  for (std::string_view key :
       {names::kStatusDir, names::kDataDir, names::kTransDir, names::kProgramDir}) {
    if (!dirs.contains(key) || !dirs[key].is_string()) return std::nullopt;
  }
  return station_directories(shown(dirs[names::kDataDir]), shown(dirs[names::kTransDir]),
                             shown(dirs[names::kStatusDir]));
}

// A count that is missing or null leaves its field as constructed; one of another type makes the
// line damaged.
std::optional<krz::PurgeTotals> totals_of(const json& object) {
  if (!object.is_object()) return std::nullopt;
  krz::PurgeTotals totals;
  for (const krz::PurgeTotalName& total : krz::kPurgeTotalNames) {
    const json count = object.value(total.name, json());
    if (count.is_number_integer()) {
      // total.count is a pointer to a member, so the name table decides which field of totals is
      // set.
      totals.*total.count = count.get<std::int64_t>();
    } else if (!count.is_null()) {
      return std::nullopt;
    }
  }
  return totals;
}

std::optional<LogRow> row_of(const std::string& text) {
  const json line = json::parse(text, nullptr, false);
  if (!line.is_object() || !is_text_or_null(line, names::kMode)) return std::nullopt;
  for (std::string_view key : {names::kStartedAt, names::kNext}) {
    if (!line.contains(key) || !line[key].is_string()) return std::nullopt;
  }
  const auto error = error_of(line.value(names::kError, json()));
  const auto totals = totals_of(line.value(names::kTotals, json()));
  const json wall = line.value(names::kWallSeconds, json());
  const auto directories = directories_of(line);
  if (!error || !totals || !wall.is_number() || !directories) return std::nullopt;
  const json& mode = line[names::kMode];
  return LogRow{shown(line[names::kStartedAt]),
                mode.is_null() ? "-" : shown(mode),
                shown(line[names::kNext]),
                *error,
                *totals,
                wall.get<double>(),
                *directories};
}

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

std::string count_text(const krz::PurgeTotals::Count& count) {
  return count ? std::to_string(*count) : "-";
}

// TRANSREC and TRANSRC2 together: what an administrator watches is how many
// transaction records the purge dropped; --json keeps each file's counts.
krz::PurgeTotals::Count sum(const krz::PurgeTotals::Count& a, const krz::PurgeTotals::Count& b) {
  if (!a || !b) return std::nullopt;
  return *a + *b;
}

std::string transactions_text(const krz::PurgeTotals& t) {
  krz::PurgeTotals::Count before = 0, after = 0;
  for (const krz::TotalsOfFile& file : krz::kTotalsOfFiles) {
    before = sum(before, t.*file.records_before);
    after = sum(after, t.*file.records_after);
  }
  if (!before && !after) return "-";
  return count_text(before) + " -> " + count_text(after);
}

// "2024-03-05T09:14:02+01:00" to the minute's second, local as written: the
// offset is the same on every line of a station's log but for summer time.
std::string started_text(const std::string& iso) {
  if (iso.size() < 19 || iso[10] != 'T') return iso;
  return iso.substr(0, 10) + " " + iso.substr(11, 8);
}

// At most kTableWidth columns: the columns an administrator reads at a
// glance, then the error and another station's directories on lines of
// their own under the run.
constexpr std::size_t kTableWidth = 100;
constexpr const char* kRowFormat = "%-19s  %-6s  %-6s  %8s  %8s  %8s  %-19s  %7s";

std::string table_line(const char* started, const char* mode, const char* next,
                       const std::string& visited, const std::string& cleared,
                       const std::string& kept, const std::string& transactions,
                       const std::string& wall) {
  char text[512];
  std::snprintf(text, sizeof text, kRowFormat, started, mode, next, visited.c_str(),
                cleared.c_str(), kept.c_str(), transactions.c_str(), wall.c_str());
  std::string line = text;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string row_line(const LogRow& row) {
  const krz::PurgeTotals& t = row.totals;
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.3f", row.wall_seconds);
  return table_line(started_text(row.started_at).c_str(), row.mode.c_str(), row.next.c_str(),
                    count_text(t.patients_visited), count_text(t.patients_cleared),
                    count_text(t.patients_kept), transactions_text(t), wall);
}

// The text after label, broken at spaces into lines of at most kTableWidth
// columns, each after the first indented under the text's start; a word
// longer than a line is cut.
void wrapped_lines(const std::string& label, const std::string& text, Output& out) {
  const std::string indent(label.size(), ' ');
  std::string line = label;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t room = kTableWidth - line.size();
    std::size_t take = std::min(room, text.size() - at);
    if (at + take < text.size()) {
      const std::size_t space = text.rfind(' ', at + take);
      if (space != std::string::npos && space > at) take = space - at;
    }
    line += text.substr(at, take);
    at += take;
    while (at < text.size() && text[at] == ' ') ++at;
    out.line(line);
    line = indent;
  }
  if (line == label) out.line(label);
}

// The damaged line's place and its first characters, made safe for the
// terminal.
std::string damaged_line(const LogLine& line) {
  constexpr std::size_t kShown = 60;
  // Cut before it is made safe, so the limit counts bytes of the log: a line of 60 bytes is shown
  // whole, one of 61 gets "...".
  const std::string start = krz::terminal_safe(line.text.substr(0, kShown));
  return line.file + " line " + std::to_string(line.number) + ": damaged: " + start +
         (line.text.size() > kShown ? "..." : "");
}

// The station as its newest run that names its directories saw it; the
// log's own directory as the status directory when none does.
std::string station_of(const std::vector<LogLine>& lines, const std::string& dir) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const auto row = row_of(line->text);
    if (row && !row->directories.empty()) return row->directories;
  }
  return "status " + directory_prefix(dir);
}

void print_table(const std::vector<LogLine>& lines, const std::string& dir, Output& out) {
  const std::string station = station_of(lines, dir);
  wrapped_lines("station: ", station, out);
  out.line(table_line("started", "mode", "next", "patients", "cleared", "kept", "transactions",
                      "wall s"));
  for (const LogLine& line : lines) {
    const auto row = row_of(line.text);
    if (!row) {
      out.line(damaged_line(line));
      continue;
    }
    out.line(row_line(*row));
    if (!row->error.empty()) wrapped_lines("  error: ", row->error, out);
    // A run of another station's files, as the run of a copy whose hand-over
    // file still named the original's directories.
    if (!row->directories.empty() && row->directories != station) {
      wrapped_lines("  purged: ", row->directories, out);
    }
  }
}

// A good line exactly as it stands; a damaged one as an object that says so.
std::string json_line(const LogLine& line) {
  if (row_of(line.text)) return line.text;
  return json{
      {"damaged", {{"file", line.file}, {"line", line.number}, {"text", bytes_to_utf8(line.text)}}}}
      .dump();
}

void print_json(const std::vector<LogLine>& lines, Output& out) {
  for (const LogLine& line : lines) out.line(json_line(line));
}

}  // namespace

int log_command(const std::string& dir, bool as_json) {
  const std::vector<LogLine> lines = read_log(dir);
  const std::string none =
      "no purge has been logged in " + dir + " (no " + std::string(names::kFileName) + ")";
  Output out;
  if (lines.empty() && !as_json) {
    out.line(none);
  } else if (lines.empty()) {
    // The lines stay JSON; a reader is still told why there are none.
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(none).c_str());
  } else if (as_json) {
    print_json(lines, out);
  } else {
    print_table(lines, dir, out);
  }
  out.flush();
  return exit_status::kSuccess;
}

// For scripts: the status alone tells how the last run ended.
int log_last_command(const std::string& dir, bool as_json) {
  std::vector<LogLine> lines;
  try {
    lines = read_log(dir);
  } catch (const ToolError& e) {
    std::fprintf(stderr, "krzdata: %s\n", krz::terminal_safe(e.what()).c_str());
    return exit_status::kUsage;
  }
  if (lines.empty()) {
    std::fprintf(stderr, "krzdata: no purge has been logged in %s (no %s)\n",
                 krz::terminal_safe(dir).c_str(), std::string(names::kFileName).c_str());
    return exit_status::kUsage;
  }
  const LogLine& last = lines.back();
  const auto row = row_of(last.text);
  Output out;
  if (as_json) {
    out.line(json_line(last));
  } else if (!row) {
    out.line(damaged_line(last));
  } else {
    out.line(row->error.empty() ? row_line(*row) : row_line(*row) + "  " + row->error);
  }
  out.flush();
  if (!row) return exit_status::kUsage;
  return row->next == "ZAMENU" && row->error.empty() ? exit_status::kSuccess
                                                     : exit_status::kFailure;
}

}  // namespace krzdata
