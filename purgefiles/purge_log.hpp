// One line of the purge log: what a run did, as krz writes it (the format in
// purge_log_format.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "purgefiles/purge_totals.hpp"

namespace krz {

// When a run started: by the machine's clock for the log, and by a clock that
// only goes forward for its wall time.
struct RunStart {
  std::chrono::system_clock::time_point clock_time = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point steady_time = std::chrono::steady_clock::now();
};

// The error handed to ZAFAIL.
struct LoggedError {
  std::string code;  // two letters
  std::string text;
  std::int16_t line = 0;
  std::string record;  // the text of the PMAS record number in progress
};

// The hand-over file's prefixes of the station's files and programs.
struct LoggedDirectories {
  std::string status, data, trans, programs;
};

struct PurgeLogEntry {
  RunStart start;
  std::chrono::steady_clock::time_point end;
  std::string today;
  std::string version;
  std::optional<std::string_view> mode;  // none before the mode decision
  std::string_view next;
  std::optional<LoggedError> error;
  PurgeTotals totals;
  std::optional<std::string> archive;  // the archive file's name in krz-archive
  LoggedDirectories directories;
};

// The local time in ISO 8601 with its offset: "2024-03-05T09:14:02+01:00".
std::string iso_8601_local(std::chrono::system_clock::time_point time);

// The entry as one JSON object, ending in a line end.
std::string purge_log_line(const PurgeLogEntry& entry);

}  // namespace krz
