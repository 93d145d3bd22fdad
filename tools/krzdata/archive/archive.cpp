// krzdata archive: what the full purges of a station dropped, read back from
// the archive files in its krz-archive directory: one line per purge, or the
// records of one purge as a table or as the JSON lines they are kept as.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "purge/archive_file.hpp"
#include "purge/archive_line.hpp"
#include "shared/commands.hpp"
#include "shared/json_values.hpp"
#include "shared/output.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;
namespace keys = krz::archive_keys;
using nlohmann::json;

constexpr std::string_view kDirectory = "krz-archive";
constexpr std::string_view kSuffix = ".jsonl.gz";

// Each line of an archive file as JSON; ToolError naming the file and line
// for one that is not an archive line.
void for_each_record(const std::string& path, const std::function<void(const json&)>& each) {
  std::size_t number = 0;
  krz::read_archive_lines(path, [&](std::string_view text) {
    ++number;
    json line = json::parse(text, nullptr, false);
    if (!line.is_object() || !line.contains(keys::kReason)) {
      throw ToolError(path + ", line " + std::to_string(number) + ": not an archive line");
    }
    each(line);
  });
}

// "20240305-091402-full.jsonl.gz" -> "2024-03-05 09:14:02", "full".
std::pair<std::string, std::string> when_and_mode(const std::string& name) {
  const std::string stem = name.substr(0, name.size() - kSuffix.size());
  if (stem.size() < 16 || stem[8] != '-' || stem[15] != '-') return {stem, "-"};
  const std::string when = stem.substr(0, 4) + "-" + stem.substr(4, 2) + "-" + stem.substr(6, 2) +
                           " " + stem.substr(9, 2) + ":" + stem.substr(11, 2) + ":" +
                           stem.substr(13, 2);
  return {when, stem.substr(16)};
}

std::string text_of(const json& value) {
  if (value.is_null()) return "-";
  if (value.is_string()) {
    const auto& utf8 = value.get_ref<const std::string&>();
    return utf8_to_bytes(utf8).value_or(utf8);
  }
  return value.dump();
}

std::string values_of(const json& line) {
  if (!line.contains(keys::kFields)) return "slot " + text_of(line.value(keys::kSlot, json()));
  std::string text;
  for (const auto& [name, value] : line[keys::kFields].items()) {
    text += (text.empty() ? "" : " ") + name + "=" + text_of(value);
  }
  return text;
}

}  // namespace

int archive_list_command(const std::string& station) {
  const fs::path dir = fs::path(station) / kDirectory;
  if (!fs::is_directory(dir)) {
    throw ToolError(dir.string() +
                    " is not there: the station keeps no archive (make the "
                    "directory to have each full purge archive what it drops)");
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(kSuffix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  Output out;
  // The mode is "full", "quick" or "full-cleared", with "-2" and on for a
  // second archive of the same second.
  out.line("when                 mode             records  patients  file");
  for (const std::string& name : names) {
    std::int64_t records = 0;
    std::set<std::int64_t> patients;
    for_each_record((dir / name).string(), [&](const json& line) {
      ++records;
      const json patient = line.value(keys::kPatient, json());
      if (patient.is_number_integer()) patients.insert(patient.get<std::int64_t>());
    });
    const auto [when, mode] = when_and_mode(name);
    char row[160];
    std::snprintf(row, sizeof row, "%-20s %-16s %7lld  %8zu  %s", when.c_str(), mode.c_str(),
                  static_cast<long long>(records), patients.size(), name.c_str());
    out.line(row);
  }
  out.flush();
  return 0;
}

int archive_show_command(const ArchiveShowOptions& options) {
  Output out;
  if (!options.as_json) out.line("patient  reason                    file      record  values");
  for_each_record(options.file, [&](const json& line) {
    const json patient = line.value(keys::kPatient, json());
    if (options.patient &&
        !(patient.is_number_integer() && patient.get<std::int64_t>() == *options.patient)) {
      return;
    }
    if (options.as_json) {
      out.line(line.dump());
      return;
    }
    char row[96];
    std::snprintf(row, sizeof row, "%7s  %-24s  %-8s  %6s  ", text_of(patient).c_str(),
                  text_of(line.value(keys::kReason, json())).c_str(),
                  text_of(line.value(keys::kFile, json())).c_str(),
                  text_of(line.value(keys::kRecord, json())).c_str());
    out.line(row + values_of(line));
  });
  out.flush();
  return 0;
}

}  // namespace krzdata
