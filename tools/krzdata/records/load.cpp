// krzdata load: writes a station file from its JSON Lines form on standard
// input. The file is replaced only once every line has been read and
// checked, and only under the station lock with its old bytes kept; a bad
// line, empty input or fewer records than it holds leave it as it was.
#include <sys/stat.h>

#include <climits>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "file_forms.hpp"
#include "record_fields.hpp"
#include "runtime/record_slot.hpp"
#include "runtime/text_form.hpp"
#include "shared/backup.hpp"
#include "shared/commands.hpp"
#include "shared/json_values.hpp"
#include "shared/mapped_file.hpp"
#include "shared/progress.hpp"
#include "shared/replacing_file.hpp"
#include "shared/station_guard.hpp"
#include "shared/strict_json.hpp"
#include "values/quoted.hpp"

namespace krzdata {
namespace {

using krz::SlotValue;
using nlohmann::json;

// The bytes standard input will bring, when it is a file; 0 otherwise.
std::uint64_t input_size() {
  struct stat info {};
  if (::fstat(0, &info) == 0 && S_ISREG(info.st_mode))
    return static_cast<std::uint64_t>(info.st_size);
  return 0;
}

// A member given twice is refused with ToolError by the parse itself.
json parse_line(const std::string& line) {
  try {
    return parse_strict_json(line);
  } catch (const json::exception& e) {  // a syntax error, or a number beyond its range
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at ..." without its tag.
    if (auto end = what.find("] "); end != std::string::npos) what.erase(0, end + 2);
    throw ToolError("not JSON: " + what);
  }
}

// The line holds every required member, and no member that is neither
// required nor optional.
void expect_members(const json& line, std::initializer_list<const char*> required,
                    std::initializer_list<const char*> optional = {}) {
  if (!line.is_object()) throw ToolError("a line is a JSON object");
  for (const auto& [key, value] : line.items()) {
    bool known = false;
    for (const char* name : required) known |= key == name;
    for (const char* name : optional) known |= key == name;
    if (!known) throw ToolError("unknown member " + krz::quoted(key));
  }
  for (const char* name : required) {
    if (!line.contains(name)) throw ToolError(std::string("member \"") + name + "\" missing");
  }
}

std::vector<OwnedValue> line_values(const json& line) {
  const json& values = line["values"];
  if (!values.is_array()) throw ToolError("\"values\" is an array");
  std::vector<OwnedValue> result;
  result.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    try {
      result.push_back(value_from_json(values[i]));
    } catch (const ToolError& e) {
      throw ToolError("value " + std::to_string(i + 1) + ": " + e.what());
    }
  }
  return result;
}

std::vector<SlotValue> views_of(const std::vector<OwnedValue>& values) {
  std::vector<SlotValue> views;
  views.reserve(values.size());
  for (const OwnedValue& value : values) views.push_back(value.view());
  return views;
}

// A line gives its values in one of two forms: "values", or "fields" (with
// "more") when the file is loaded by field names. head names the members
// that come before them ("record").
bool gives_fields(const json& line, const FieldsForm* form) {
  return form != nullptr && line.is_object() && line.contains("fields");
}

void expect_line_members(const json& line, std::initializer_list<const char*> head,
                         const FieldsForm* form) {
  if (gives_fields(line, form)) {
    expect_members(line, head, {"fields", "more"});
    return;
  }
  expect_members(line, head, {"values"});
  if (!line.contains("values")) throw ToolError("member \"values\" missing");
}

std::vector<OwnedValue> values_of_line(const json& line, const FieldsForm* form,
                                       std::size_t record_length) {
  if (!gives_fields(line, form)) return line_values(line);
  const auto more = line.find("more");
  return form->read(line["fields"], more == line.end() ? nullptr : &*more, record_length);
}

// ---------------------------------------------------------------------------
// The two kinds of file
// ---------------------------------------------------------------------------

class RecordLoader {
 public:
  static constexpr std::int64_t kHighestRecord = 9999999;

  RecordLoader(ReplacingFile& file, std::size_t record_length, const FileFields* fields)
      : file_(file), slot_(record_length), fields_(fields) {}

  void take(const json& line, std::size_t line_number) {
    const std::int64_t number = record_number(line);
    const FieldsForm* form =
        fields_ != nullptr ? &fields_->of_record(static_cast<std::size_t>(number)) : nullptr;
    expect_line_members(line, {"record"}, form);
    if (auto [at, fresh] = lines_.emplace(number, line_number); !fresh) {
      throw ToolError("record " + std::to_string(number) + " is given twice (first on line " +
                      std::to_string(at->second) + ")");
    }
    const std::vector<OwnedValue> values = values_of_line(line, form, slot_.size());
    const std::vector<SlotValue> views = views_of(values);
    const std::size_t size = krz::encoded_size(views);
    if (size > slot_.size()) {
      throw ToolError("the values take " + std::to_string(size) + " bytes, a record holds " +
                      std::to_string(slot_.size()));
    }
    krz::encode_slot(views, slot_);
    const auto offset = static_cast<std::uint64_t>(number - 1) * slot_.size();
    file_.write_at(offset, {reinterpret_cast<const char*>(slot_.data()), slot_.size()});
    last_end_ = std::max(last_end_, offset + slot_.size());
  }
  void finish() { file_.extend_to(last_end_); }

 private:
  static std::int64_t record_number(const json& line) {
    if (!line.is_object()) throw ToolError("a line is a JSON object");
    const auto record = line.find("record");
    if (record == line.end()) throw ToolError("member \"record\" missing");
    // No station file holds more records (a link names at most 999,999); a
    // larger number would make a file of many gigabytes from one line.
    if (!record->is_number_integer() || record->get<std::int64_t>() < 1 ||
        record->get<std::int64_t>() > kHighestRecord) {
      throw ToolError("\"record\" is a record number from 1 to " + std::to_string(kHighestRecord));
    }
    return record->get<std::int64_t>();
  }

  ReplacingFile& file_;
  std::vector<std::uint8_t> slot_;
  const FileFields* fields_;
  std::unordered_map<std::int64_t, std::size_t> lines_;  // record -> line that gave it
  std::uint64_t last_end_ = 0;
};

class SequentialLoader {
 public:
  SequentialLoader(ReplacingFile& file, const FileFields* fields)
      : file_(file), form_(fields != nullptr ? &fields->of_record(0) : nullptr) {}

  void take(const json& line) {
    expect_line_members(line, {}, form_);
    const std::vector<OwnedValue> values = values_of_line(line, form_, 0);
    // A line without values would not read back as a line.
    if (values.empty()) throw ToolError("a line of a sequential file holds at least one value");
    text_.clear();
    krz::append_text_line(text_, views_of(values));
    file_.append(text_);
  }

 private:
  ReplacingFile& file_;
  const FieldsForm* form_;
  std::string text_;
};

// ---------------------------------------------------------------------------
// What the file held before
// ---------------------------------------------------------------------------

// The records of a record file (a last partial one counts), or the lines of a
// sequential file (a last one cut short counts, even inside a value, where
// it no longer reads); 0 when there is no file.
std::size_t records_held(const std::string& path, int record_length) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (record_length > 0) {
    const auto length = static_cast<std::size_t>(record_length);
    return (size + length - 1) / length;
  }
  const MappedFile file(path);
  const std::string_view text(reinterpret_cast<const char*>(file.bytes().data()),
                              file.bytes().size());
  std::size_t lines = 0;
  bool open_line = false;
  for (std::size_t pos = 0;;) {
    const krz::TextScan scan = krz::scan_text_value(text.substr(pos), true);
    if (scan.status == krz::TextScan::Status::kMalformed) open_line = true;
    if (scan.status != krz::TextScan::Status::kValue) break;
    open_line = !scan.ended_line;
    lines += scan.ended_line ? 1 : 0;
    pos += scan.consumed;
  }
  return lines + (open_line ? 1 : 0);
}

// A station file is a regular file; anything else is refused before the
// input is read.
void expect_regular_target(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw ToolError("cannot write " + path + ": not a regular file");
  }
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// Empty input, or fewer records than the file holds, is far more often a
// broken pipe or a failed filter than an intended edit.
void expect_enough(const LoadOptions& options, std::size_t given, std::size_t held,
                   int record_length) {
  const char* unit = record_length > 0 ? "records" : "lines";
  if (given == 0) {
    throw ToolError("standard input holds no " + std::string(unit) + "; " + options.path +
                    " is left as it was");
  }
  if (given < held && !options.allow_fewer) {
    throw ToolError("standard input gives " + std::to_string(given) + " " + unit + ", " +
                    options.path + " holds " + std::to_string(held) +
                    "; it is left as it was (give --allow-fewer to write fewer)");
  }
}

}  // namespace

int load_command(const LoadOptions& options) {
  const std::string& path = options.path;
  const FileForm form = file_form(path, options.record_length);
  expect_regular_target(path);
  std::optional<FileFields> fields;
  if (options.by_fields) fields.emplace(named_file_of(path, form));
  const FileFields* named = fields ? &*fields : nullptr;
  ReplacingFile file(path);
  RecordLoader records(file, static_cast<std::size_t>(form.record_length), named);
  SequentialLoader sequential(file, named);
  Progress progress("load", input_size());
  std::ios::sync_with_stdio(false);
  std::string text;
  std::size_t line_number = 0, given = 0;
  while (std::getline(std::cin, text)) {
    ++line_number;
    progress.advance(text.size() + 1);
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;  // a blank line
    try {
      const json line = parse_line(text);
      if (form.record_length > 0) {
        records.take(line, line_number);
      } else {
        sequential.take(line);
      }
      ++given;
    } catch (const ToolError& e) {
      throw ToolError("standard input, line " + std::to_string(line_number) + ": " + e.what() +
                      "; " + path + " is left as it was");
    }
  }
  if (std::cin.bad()) throw ToolError("cannot read standard input; " + path + " is left as it was");
  if (form.record_length > 0) records.finish();
  // The old file is looked at, kept and replaced under the station lock.
  StationGuard lock(options.trans_dir.empty() ? directory_of(path)
                                              : directory_prefix(options.trans_dir));
  expect_enough(options, given, records_held(path, form.record_length), form.record_length);
  Backup backup;
  file.commit(&backup);
  return exit_status::kSuccess;
}

}  // namespace krzdata
