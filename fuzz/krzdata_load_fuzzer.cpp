// Fuzz target: krzdata load on arbitrary input lines, in-process with the
// lines as standard input. A bad line must end the load with its message
// (ToolError) and leave the file as it was; a load that succeeds must write
// a file whose every record or line reads back to the values the lines gave.
//
// Input: byte 0 chooses the station file (a sequential one or a record file
// of some catalogue length); the rest is standard input.
#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/record_slot.hpp"
#include "runtime/text_form.hpp"
#include "scratch_dir.hpp"
#include "shared/backup.hpp"
#include "shared/commands.hpp"
#include "shared/json_values.hpp"

namespace krz::fuzz {
namespace {

using nlohmann::json;

struct Target {
  const char* name;
  int record_length;  // 0: sequential
};
constexpr Target kTargets[] = {
    {"IFKRZ", 0}, {"POINTER", 0}, {"TRANSREC", 65}, {"BILLING", 10}, {"PMAS", 210}};

// A load may name record numbers up to 2^31 - 1, which is a sparse file of
// hundreds of gigabytes; the harness caps the file size so that such a load
// fails on the write ("file too large") instead of filling the disk.
constexpr rlim_t kMaxFileBytes = 8 << 20;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------
// What the lines ask for, read with krzdata's own value parser
// ---------------------------------------------------------------------------

bool same_value(const krzdata::OwnedValue& want, const SlotValue& got) {
  if (want.kind != got.kind) return false;
  switch (want.kind) {
    case SlotValue::Kind::kString:
      return want.text == got.text;
    case SlotValue::Kind::kInteger:
      return want.integer == got.integer;
    case SlotValue::Kind::kDecimal:
      return want.decimal == got.decimal;
  }
  return false;
}

std::vector<krzdata::OwnedValue> values_of(const json& line) {
  std::vector<krzdata::OwnedValue> values;
  for (const json& value : line["values"]) values.push_back(krzdata::value_from_json(value));
  return values;
}

// The lines of a load that succeeded, blank ones left out.
std::vector<json> lines_of(const std::string& input) {
  std::vector<json> lines;
  std::istringstream in(input);
  std::string text;
  while (std::getline(in, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    lines.push_back(json::parse(text));
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Reading the loaded file back
// ---------------------------------------------------------------------------

void check_record_file(const std::string& bytes, std::size_t length,
                       const std::vector<json>& lines) {
  if (bytes.size() % length != 0) finding("loaded record file is not whole records");
  std::map<std::int64_t, std::vector<krzdata::OwnedValue>> wanted;
  for (const json& line : lines) wanted[line["record"].get<std::int64_t>()] = values_of(line);
  std::vector<SlotValue> got;
  for (std::size_t offset = 0; offset < bytes.size(); offset += length) {
    const auto* slot = reinterpret_cast<const std::uint8_t*>(bytes.data() + offset);
    if (decode_slot({slot, length}, got)) finding("loaded record file holds a damaged record");
    const auto record = static_cast<std::int64_t>(offset / length) + 1;
    const auto it = wanted.find(record);
    const std::size_t count = it == wanted.end() ? 0 : it->second.size();
    if (got.size() != count) finding("loaded record holds other values", std::to_string(record));
    for (std::size_t i = 0; i < count; ++i) {
      if (!same_value(it->second[i], got[i]))
        finding("loaded value differs", std::to_string(record));
    }
  }
}

// A sequential file's values, each as the letter of the value the line gave
// would read it.
void check_sequential_file(const std::string& text, const std::vector<json>& lines) {
  std::size_t at = 0;
  for (const json& line : lines) {
    for (const krzdata::OwnedValue& want : values_of(line)) {
      const TextScan scan = scan_text_value(std::string_view(text).substr(at), true);
      if (scan.status != TextScan::Status::kValue) finding("loaded line does not read back");
      at += scan.consumed;
      const TextToken& token = scan.token;
      switch (want.kind) {
        case SlotValue::Kind::kString:
          if (!token.quoted || token.text != want.text) finding("loaded string differs");
          break;
        case SlotValue::Kind::kInteger:
          if (parse_text_number(token.text) != decimal_from_integer(want.integer)) {
            finding("loaded integer differs", token.text);
          }
          break;
        case SlotValue::Kind::kDecimal:
          if (parse_text_number(token.text) != want.decimal)
            finding("loaded number differs", token.text);
          break;
      }
    }
  }
  if (scan_text_value(std::string_view(text).substr(at), true).status != TextScan::Status::kEnd) {
    finding("loaded file holds more than the lines gave");
  }
}

// ---------------------------------------------------------------------------
// One load
// ---------------------------------------------------------------------------

void run(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const Target& target = kTargets[data[0] % std::size(kTargets)];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = ScratchDir::get().path(target.name);
  static const std::uint8_t kBefore[] = {'o', 'l', 'd'};
  ScratchDir::get().write(target.name, kBefore, sizeof kBefore);

  std::istringstream in(input);
  std::streambuf* const standard_input = std::cin.rdbuf(in.rdbuf());
  std::cin.clear();
  bool loaded = false;
  try {
    loaded = krzdata::load_command({.path = path, .record_length = target.record_length}) ==
             krzdata::exit_status::kSuccess;
  } catch (const krzdata::ToolError&) {
    // The expected end of a bad line.
  }
  std::cin.rdbuf(standard_input);
  // Each load that succeeds keeps the old file; the backups would fill the disk.
  std::filesystem::remove_all(ScratchDir::get().path(krzdata::Backup::kFolderName));

  const std::string bytes = read_file(path);
  if (!loaded) {
    if (bytes != "old") finding("a failed load changed the file");
    return;
  }
  const std::vector<json> lines = lines_of(input);
  if (target.record_length > 0) {
    check_record_file(bytes, static_cast<std::size_t>(target.record_length), lines);
  } else {
    check_sequential_file(bytes, lines);
  }
}

}  // namespace
}  // namespace krz::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // load switches the standard streams off stdio once; doing it here first
  // keeps the switch from replacing the input the target puts in place.
  std::ios::sync_with_stdio(false);
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{krz::fuzz::kMaxFileBytes, krz::fuzz::kMaxFileBytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer puts its own handler of the file-size signal in place after
  // initialisation, which would end the run at the cap instead of letting
  // the write fail.
  std::signal(SIGXFSZ, SIG_IGN);
  krz::fuzz::run(data, size);
  return 0;
}
