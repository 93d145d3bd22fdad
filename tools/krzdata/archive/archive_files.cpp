// Finding and reading a station's archives.
#include "archive_files.hpp"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "purgefiles/archive_file.hpp"
#include "purgefiles/archive_line.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "shared/tool_error.hpp"
#include "values/runtime_error.hpp"

namespace krzdata {
namespace {

namespace fs = std::filesystem;
namespace keys = krz::archive_keys;
using nlohmann::json;

constexpr std::string_view kSuffix = ".jsonl.gz";
constexpr std::size_t kStampLength = 15;  // YYYYMMDD-HHMMSS

struct ModeName {
  ArchiveName::Mode mode;
  std::string_view text;
};
// The longer name first: "full-cleared" also begins with "full".
constexpr ModeName kModes[] = {{ArchiveName::Mode::kFullCleared, "full-cleared"},
                               {ArchiveName::Mode::kFull, "full"},
                               {ArchiveName::Mode::kQuick, "quick"}};

// Empty text does not count as digits, so a bare "-" after the mode is refused by copy_of.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The length is tested first, which keeps text[8] and the later substr in range. ArchiveName::when
// cuts the stamp at fixed positions and relies on this shape.
bool is_stamp(std::string_view text) {
  return text.size() == kStampLength && all_digits(text.substr(0, 8)) && text[8] == '-' &&
         all_digits(text.substr(9));
}

// The copy a name's ending gives: "" the first, "-2" the second.
std::optional<int> copy_of(std::string_view ending) {
  if (ending.empty()) return 1;
  // At most a dash and five digits pass, so the number is 99999 at the highest and std::stoi below
  // can neither overflow nor find no digits.
  if (ending.front() != '-' || !all_digits(ending.substr(1)) || ending.size() > 6) {
    return std::nullopt;
  }
  const int copy = std::stoi(std::string(ending.substr(1)));
  // "-1" and "-0" are refused, because the first copy is written with no ending.
  return copy >= 2 ? std::optional<int>(copy) : std::nullopt;
}

// The purge writes the clearing of a full purge before its dropped records.
int rank_of(ArchiveName::Mode mode) {
  switch (mode) {
    case ArchiveName::Mode::kQuick:
      return 0;
    case ArchiveName::Mode::kFullCleared:
      return 1;
    case ArchiveName::Mode::kFull:
      // kFull leaves the switch for the return below. With no default label, a compiler can warn
      // when a mode is added without a rank.
      break;
  }
  return 2;
}

}  // namespace

// Puts together again what parse_archive_name took apart: the table's text, then the copy from 2
// up. Mode kFull with copy 3 gives "full-3".
std::string ArchiveName::mode_text() const {
  for (const ModeName& m : kModes) {
    if (m.mode == mode) {
      std::string text(m.text);
      if (copy > 1) text.append("-").append(std::to_string(copy));
      return text;
    }
  }
  return "-";
}

std::string ArchiveName::when() const {
  // The cuts skip position 8, the dash between date and time. A stamp shorter than 13 characters
  // would make substr throw, so a stamp set by hand must have the parsed form.
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
         stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

std::optional<ArchiveName> parse_archive_name(std::string_view file) {
  if (!file.ends_with(kSuffix)) return std::nullopt;
  const std::string_view stem = file.substr(0, file.size() - kSuffix.size());
  // The least length is the stamp, its dash and one more character, which makes stem[kStampLength]
  // valid to read.
  if (stem.size() < kStampLength + 2 || !is_stamp(stem.substr(0, kStampLength)) ||
      stem[kStampLength] != '-') {
    return std::nullopt;
  }
  const std::string_view rest = stem.substr(kStampLength + 1);
  for (const ModeName& m : kModes) {
    if (!rest.starts_with(m.text)) continue;
    const std::optional<int> copy = copy_of(rest.substr(m.text.size()));
    // An ending that is no copy number rules out this mode only. "full-cleared-x" fails here as
    // full-cleared, then as full with "-cleared-x", and the name ends up as no archive.
    if (!copy) continue;
    // For "20240305-091402-full-2.jsonl.gz" rest is "full-2", the ending "-2", and the result has
    // mode kFull and copy 2.
    return ArchiveName{std::string(file), std::string(stem.substr(0, kStampLength)), m.mode, *copy};
  }
  return std::nullopt;
}

bool written_before(const ArchiveName& a, const ArchiveName& b) {
  // Stamps have a fixed width, so comparing them as text orders them by time. The copy is compared
  // as a number, putting 10 after 9. Plain file names would not do: "full-2.jsonl.gz" sorts before
  // "full.jsonl.gz", as '-' comes before '.'.
  return std::make_tuple(a.stamp, a.copy, rank_of(a.mode)) <
         std::make_tuple(b.stamp, b.copy, rank_of(b.mode));
}

std::string archive_directory(const std::string& status_dir) {
  const fs::path dir = fs::path(status_dir) / krz::kArchiveDirectoryName;
  if (!fs::is_directory(dir)) {
    throw ToolError(dir.string() +
                    " is not there: the station keeps no archive (make the "
                    "directory to have each full purge archive what it drops)");
  }
  return dir.string();
}

std::vector<ArchiveName> archives_in(const std::string& directory) {
  std::vector<ArchiveName> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    if (auto name = parse_archive_name(entry.path().filename().string())) {
      names.push_back(std::move(*name));
    }
  }
  // A directory_iterator promises no order, and first_full_archive_after reads "later in the
  // vector" as "written later".
  std::sort(names.begin(), names.end(), written_before);
  return names;
}

std::vector<ArchiveLine> read_archive(const std::string& path,
                                      const std::function<bool(const ArchiveLine&)>& keep) {
  std::vector<ArchiveLine> lines;
  std::size_t number = 0;
  try {
    krz::read_archive_lines(path, [&](std::string_view text) {
      // Parsing without exceptions turns bad JSON into a discarded value, which the object test
      // below refuses. The number rises before keep is asked, so it stays the line's place in the
      // file even when earlier lines were left out.
      ArchiveLine line{++number, std::string(text), json::parse(text, nullptr, false)};
      // Tested ahead of keep, so one bad line fails the whole read even when keep would not have
      // taken it.
      if (!line.value.is_object() || !line.value.contains(keys::kReason)) {
        throw ToolError(path + ", line " + std::to_string(number) + ": not an archive line");
      }
      if (!keep || keep(line)) lines.push_back(std::move(line));
    });
  } catch (const krz::RuntimeError& e) {
    throw ToolError(e.text());
  }
  return lines;
}

std::int64_t patient_of(const ArchiveLine& line) {
  const auto patient = line.value.find(keys::kPatient);
  // A missing or non-integer patient counts as 0, the value unreached_lines selects by.
  if (patient == line.value.end() || !patient->is_number_integer()) return 0;
  return patient->get<std::int64_t>();
}

}  // namespace krzdata
