// krzdata load: writes a station file from its JSON Lines form on standard
// input. The file is replaced only once every line has been read and
// checked; a bad line leaves it as it was.
#include <sys/stat.h>

#include <climits>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands.hpp"
#include "file_forms.hpp"
#include "json_values.hpp"
#include "progress.hpp"
#include "replacing_file.hpp"
#include "runtime/record_slot.hpp"
#include "runtime/text_form.hpp"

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

json parse_line(const std::string& line) {
  try {
    return json::parse(line);
  } catch (const json::exception& e) {  // a syntax error, or a number beyond its range
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at ..." without its tag.
    if (auto end = what.find("] "); end != std::string::npos) what.erase(0, end + 2);
    throw ToolError("not JSON: " + what);
  }
}

void expect_members(const json& line, std::initializer_list<const char*> names) {
  if (!line.is_object()) throw ToolError("a line is a JSON object");
  for (const auto& [key, value] : line.items()) {
    bool known = false;
    for (const char* name : names) known |= key == name;
    if (!known) throw ToolError("unknown member \"" + key + "\"");
  }
  for (const char* name : names) {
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

// ---------------------------------------------------------------------------
// The two kinds of file
// ---------------------------------------------------------------------------

class RecordLoader {
 public:
  static constexpr std::int64_t kHighestRecord = 9999999;

  RecordLoader(ReplacingFile& file, std::size_t record_length)
      : file_(file), slot_(record_length) {}

  void take(const json& line, std::size_t line_number) {
    expect_members(line, {"record", "values"});
    const json& record = line["record"];
    // No station file holds more records (a link names at most 999,999); a
    // larger number would make a file of many gigabytes from one line.
    if (!record.is_number_integer() || record.get<std::int64_t>() < 1 ||
        record.get<std::int64_t>() > kHighestRecord) {
      throw ToolError("\"record\" is a record number from 1 to " + std::to_string(kHighestRecord));
    }
    const auto number = record.get<std::int64_t>();
    if (auto [at, fresh] = lines_.emplace(number, line_number); !fresh) {
      throw ToolError("record " + std::to_string(number) + " is given twice (first on line " +
                      std::to_string(at->second) + ")");
    }
    const std::vector<OwnedValue> values = line_values(line);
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
  ReplacingFile& file_;
  std::vector<std::uint8_t> slot_;
  std::unordered_map<std::int64_t, std::size_t> lines_;  // record -> line that gave it
  std::uint64_t last_end_ = 0;
};

class SequentialLoader {
 public:
  explicit SequentialLoader(ReplacingFile& file) : file_(file) {}

  void take(const json& line) {
    expect_members(line, {"values"});
    const std::vector<OwnedValue> values = line_values(line);
    // A line without values would not read back as a line.
    if (values.empty()) throw ToolError("a line of a sequential file holds at least one value");
    text_.clear();
    krz::append_text_line(text_, views_of(values));
    file_.append(text_);
  }

 private:
  ReplacingFile& file_;
  std::string text_;
};

}  // namespace

int load_command(const std::string& path, std::optional<int> record_length) {
  const FileForm form = file_form(path, record_length);
  ReplacingFile file(path);
  RecordLoader records(file, static_cast<std::size_t>(form.record_length));
  SequentialLoader sequential(file);
  Progress progress("load", input_size());
  std::ios::sync_with_stdio(false);
  std::string text;
  std::size_t line_number = 0;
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
    } catch (const ToolError& e) {
      throw ToolError("standard input, line " + std::to_string(line_number) + ": " + e.what() +
                      "; " + path + " is left as it was");
    }
  }
  if (std::cin.bad()) throw ToolError("cannot read standard input; " + path + " is left as it was");
  if (form.record_length > 0) records.finish();
  file.commit();
  return exit_status::kSuccess;
}

}  // namespace krzdata
