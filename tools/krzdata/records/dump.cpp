// krzdata dump: a station file's contents as JSON Lines, one line per record
// slot of a record file or per write of a sequential file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "file_forms.hpp"
#include "record_fields.hpp"
#include "runtime/record_slot.hpp"
#include "runtime/text_form.hpp"
#include "runtime/values_io.hpp"
#include "shared/commands.hpp"
#include "shared/json_values.hpp"
#include "shared/mapped_file.hpp"
#include "shared/output.hpp"
#include "shared/progress.hpp"
#include "shared/station_guard.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

using krz::SlotValue;
using nlohmann::json;
using nlohmann::ordered_json;

// A line of the dump: its record number (none for a line of a sequential
// file), then its values, by field name when a form is given and the values
// have its shape.
std::string line_text(std::optional<std::size_t> record, const FieldsForm* form,
                      std::span<const SlotValue> values) {
  if (form != nullptr) {
    ordered_json line = ordered_json::object();
    if (record) line["record"] = *record;
    if (form->write(values, line)) return line.dump();
  }
  json line = json::object();
  if (record) line["record"] = *record;
  json& list = line["values"] = json::array();
  for (const SlotValue& value : values) list.push_back(value_to_json(value));
  return line.dump();
}

// ---------------------------------------------------------------------------
// Record files
// ---------------------------------------------------------------------------
// Every slot gives a line, the never-written ones with no values, so the
// record numbers of a dump and of the file always agree. A record cut short
// at the end of the file is no record: the whole ones are dumped, and the
// error output says what was left out, with false as the result.

bool dump_records(const std::string& path, int record_length, const FileFields* fields,
                  Output& out) {
  const RecordView file(path, static_cast<std::size_t>(record_length), RecordView::Cut::kLeftOut);
  Progress progress("dump", file.record_count());
  std::vector<SlotValue> values;
  for (std::size_t record = 1; record <= file.record_count(); ++record) {
    if (auto damage = krz::decode_slot(file.slot(record), values)) {
      throw ToolError(path + ": record " + std::to_string(record) + " is damaged at byte " +
                      std::to_string(damage->offset) + ": " + damage->what);
    }
    const FieldsForm* form = fields != nullptr ? &fields->of_record(record) : nullptr;
    out.line(line_text(record, form, values));
    progress.advance();
  }
  if (!file.cut()) return true;
  out.flush();
  std::fprintf(
      stderr, "krzdata: %s; left out of the dump (krzdata repair salvages it)\n",
      krz::terminal_safe(describe_cut(path, file.file_bytes(), file.record_length(), *file.cut()))
          .c_str());
  return false;
}

// ---------------------------------------------------------------------------
// Sequential files
// ---------------------------------------------------------------------------
// The text form does not say whether a number was written as an integer or
// a Decimal. A line of a catalogue file that has the shape of its layout
// takes the layout's letters; any other number is a Decimal, which holds
// every value an integer can.

struct LineToken {
  krz::TextToken token;
  std::optional<krz::Decimal> number;  // an unquoted value's number
};

bool fits_layout(const std::vector<LineToken>& line, std::string_view layout) {
  if (line.size() != layout.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool string_letter = layout[i] == 's';
    if (line[i].token.quoted != string_letter) return false;
    if (layout[i] == 'i' && !krz::decimal_to_integer16(*line[i].number)) return false;
  }
  return true;
}

// The line's values, of the layout's kinds when the line has its shape.
std::vector<SlotValue> typed_values(const std::vector<LineToken>& line, std::string_view layout) {
  const bool typed = fits_layout(line, layout);
  std::vector<SlotValue> values;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const LineToken& t = line[i];
    if (t.token.quoted) {
      values.push_back(SlotValue::of_string(t.token.text));
    } else if (typed && layout[i] == 'i') {
      values.push_back(SlotValue::of_integer(*krz::decimal_to_integer16(*t.number)));
    } else {
      values.push_back(SlotValue::of_decimal(*t.number));
    }
  }
  return values;
}

void dump_sequential(const std::string& path, std::string_view layout, const FileFields* fields,
                     Output& out) {
  const MappedFile file(path);
  const std::string_view text(reinterpret_cast<const char*>(file.bytes().data()),
                              file.bytes().size());
  Progress progress("dump", text.size());
  std::size_t pos = 0;
  std::size_t line_number = 1;
  std::vector<LineToken> line;
  auto end_line = [&] {
    if (line.empty()) return;
    const bool named = fields != nullptr && fits_layout(line, layout);
    out.line(line_text(std::nullopt, named ? &fields->of_record(0) : nullptr,
                       typed_values(line, layout)));
    line.clear();
  };
  for (;;) {
    krz::TextScan scan = krz::scan_text_value(text.substr(pos), true);
    if (scan.status == krz::TextScan::Status::kEnd) break;
    // Lines before the value (empty ones are skipped by the scan).
    const std::string_view rest = text.substr(pos);
    const std::size_t value_start = std::min(rest.find_first_not_of(" \t\r\n"), rest.size());
    line_number += std::count(rest.begin(), rest.begin() + value_start, '\n');
    if (scan.status == krz::TextScan::Status::kMalformed) {
      throw ToolError(path + ", line " + std::to_string(line_number) + ": " + scan.problem);
    }
    LineToken token{std::move(scan.token), std::nullopt};
    if (!token.token.quoted) {
      token.number = krz::parse_text_number(token.token.text);
      if (!token.number) {
        throw ToolError(path + ", line " + std::to_string(line_number) + ": \"" + token.token.text +
                        "\" is neither a string nor a number");
      }
    }
    line.push_back(std::move(token));
    const std::string_view value_text = rest.substr(value_start, scan.consumed - value_start);
    line_number += std::count(value_text.begin(), value_text.end(), '\n');
    if (scan.ended_line) end_line();
    pos += scan.consumed;
    progress.advance(scan.consumed);
  }
  end_line();
}

}  // namespace

int dump_command(const std::string& path, std::optional<int> record_length, bool by_fields) {
  const FileForm form = file_form(path, record_length);
  const std::size_t slash = path.rfind('/');
  const std::string note =
      purge_in_progress_note(slash == std::string::npos ? "./" : path.substr(0, slash + 1));
  if (!note.empty()) std::fprintf(stderr, "krzdata: %s\n", note.c_str());
  std::optional<FileFields> fields;
  if (by_fields) fields.emplace(named_file_of(path, form));
  const FileFields* named = fields ? &*fields : nullptr;
  Output out;
  bool whole = true;
  if (form.record_length > 0) {
    whole = dump_records(path, form.record_length, named, out);
  } else {
    dump_sequential(path, form.line_layout, named, out);
  }
  out.flush();
  return whole ? exit_status::kSuccess : exit_status::kFailure;
}

}  // namespace krzdata
