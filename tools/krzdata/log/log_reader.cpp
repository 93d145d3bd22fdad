// krzdata log: a station's purge log as a table, newest last, or as the JSON
// lines it holds; a damaged line is shown as such, an absent log is no error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "purge/purge_log_format.hpp"
#include "purge/purge_totals.hpp"
#include "shared/commands.hpp"
#include "shared/json_values.hpp"
#include "shared/output.hpp"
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

// The one judge of whether a line is good: print_table and print_json both ask it, so they agree
// on which lines are damaged.
std::optional<LogRow> row_of(const std::string& text) {
  // With exceptions off, a syntax error gives a discarded value, which is not an object and fails
  // the next test.
  const json line = json::parse(text, nullptr, false);
  if (!line.is_object() || !is_text_or_null(line, names::kMode)) return std::nullopt;
  for (std::string_view key : {names::kStartedAt, names::kNext}) {
    if (!line.contains(key) || !line[key].is_string()) return std::nullopt;
  }
  // A missing error member becomes null and means no error, while missing totals or a missing time
  // become null and are refused below.
  const auto error = error_of(line.value(names::kError, json()));
  const auto totals = totals_of(line.value(names::kTotals, json()));
  const json wall = line.value(names::kWallSeconds, json());
  if (!error || !totals || !wall.is_number()) return std::nullopt;
  const json& mode = line[names::kMode];
  // The values stand in the order of LogRow's fields.
  return LogRow{shown(line[names::kStartedAt]),
                mode.is_null() ? "-" : shown(mode),
                shown(line[names::kNext]),
                *error,
                *totals,
                wall.get<double>()};
}

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

std::string count_text(const krz::PurgeTotals::Count& count) {
  return count ? std::to_string(*count) : "-";
}

// A single "-" stands only for two missing counts; with just the first known, the result is like
// "120 -> -".
std::string before_after(const krz::PurgeTotals::Count& before,
                         const krz::PurgeTotals::Count& after) {
  if (!before && !after) return "-";
  return count_text(before) + " -> " + count_text(after);
}

// The widths pad but do not cut: a longer value pushes the rest of its row to the right. The error
// has no column here, as its length is open.
constexpr const char* kRowFormat = "%-25s  %-6s  %-6s  %7s  %7s  %7s  %-17s  %-17s  %7s  ";

std::string table_line(const char* started, const char* mode, const char* next,
                       const std::string& visited, const std::string& cleared,
                       const std::string& kept, const std::string& transrec,
                       const std::string& transrc2, const std::string& wall,
                       const std::string& error) {
  // A row whose values fit their columns takes 117 bytes; snprintf cuts a longer one at 511. The
  // error is added afterwards and is not cut.
  char text[512];
  std::snprintf(text, sizeof text, kRowFormat, started, mode, next, visited.c_str(),
                cleared.c_str(), kept.c_str(), transrec.c_str(), transrc2.c_str(), wall.c_str());
  std::string line = text;
  // With an empty error the row would end in the format's padding, which the loop below removes.
  line += error;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string row_line(const LogRow& row) {
  const krz::PurgeTotals& t = row.totals;
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.3f", row.wall_seconds);
  return table_line(
      row.started_at.c_str(), row.mode.c_str(), row.next.c_str(), count_text(t.patients_visited),
      count_text(t.patients_cleared), count_text(t.patients_kept),
      before_after(t.transrec_records_before, t.transrec_records_after),
      before_after(t.transrc2_records_before, t.transrc2_records_after), wall, row.error);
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

void print_table(const std::vector<LogLine>& lines, Output& out) {
  // The heading goes through the same format as the rows, which keeps the columns aligned.
  out.line(table_line("started", "mode", "next", "visited", "cleared", "kept", "TRANSREC records",
                      "TRANSRC2 records", "wall s", "error"));
  for (const LogLine& line : lines) {
    const auto row = row_of(line.text);
    out.line(row ? row_line(*row) : damaged_line(line));
  }
}

// Good lines exactly as they stand; a damaged one as an object that says so.
void print_json(const std::vector<LogLine>& lines, Output& out) {
  for (const LogLine& line : lines) {
    if (row_of(line.text)) {
      out.line(line.text);
    } else {
      // dump() throws on invalid UTF-8, and a damaged line may hold any bytes, so its text is
      // converted first.
      out.line(
          json{{"damaged",
                {{"file", line.file}, {"line", line.number}, {"text", bytes_to_utf8(line.text)}}}}
              .dump());
    }
  }
}

}  // namespace

int log_command(const std::string& dir, bool as_json) {
  const std::vector<LogLine> lines = read_log(dir);
  Output out;
  // Only the table form says that the log is empty; with --json nothing is printed, so a program
  // reading the output meets no line that is not JSON.
  if (lines.empty() && !as_json) {
    out.line("no purge has been logged in " + dir + " (no " + std::string(names::kFileName) + ")");
  } else if (as_json) {
    print_json(lines, out);
  } else {
    print_table(lines, out);
  }
  out.flush();
  return exit_status::kSuccess;
}

}  // namespace krzdata
