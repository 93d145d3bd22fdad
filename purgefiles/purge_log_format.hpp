// The purge log's format: where it lies, when it is rotated, and the names of
// a line's fields, shared by krz, which writes it, and krzdata, which reads it.
#pragma once

/*
** KRZLOG, beside IFKRZ in the status directory, holds one JSON object a
** line, oldest first. A run appends its line just before it starts the next
** program:
**
**   {"started_at":"2024-03-05T09:14:02+01:00","today":"120192",
**    "version":"KRZ-3.5:11/24/92","mode":"full","next":"ZAMENU","error":null,
**    "totals":{"patients_visited":12,...},"wall_seconds":0.018,
**    "directories":{"status":"/srv/s/","data":"/srv/s/","trans":"/srv/s/",
**    "programs":"/srv/p/"}}
**
**   started_at    the machine's clock when the run started, ISO 8601 with the
**                 offset from UTC
**   today         today's date as the hand-over file gave it, MMDDYY
**   version       the program's version, as krz --version prints it
**   mode          "quick", "full", "resume" (the rest of a full purge that an
**                 earlier run began), or null when the run failed before the
**                 mode was decided (no IFKRZ, another purge running)
**   next          "ZAMENU" or "ZAFAIL", the program the run was starting
**   error         null, or for ZAFAIL what it receives: {"code":"DC",
**                 "text":"...","line":96,"record":"5"}, the record being the
**                 PMAS record in progress
**   totals        the names of PurgeTotals (purge_totals.hpp); null where the
**                 run did not count
**   wall_seconds  from the start of the run to the writing of its line
**   directories   the prefixes of the hand-over file the run worked on: the
**                 files it purged, wherever the hand-over file lay (a copy
**                 of a station whose hand-over file still names the
**                 original's directories purges the original)
**
** A hand-over that fails is an error like any other: when ZAMENU cannot be
** started, the line for ZAMENU is followed by the line of that error for
** ZAFAIL. A run that cannot read its hand-over file does not know the station
** and leaves no line.
**
** Texts are bytes; 0x80 to 0xFF stand as \u0080 to \u00FF (json_object.hpp).
** Before a line that would take the log past kRotateAboveBytes, the log is
** renamed to KRZLOG.1 (replacing an older one) and a new KRZLOG begun.
*/

#include <cstdint>
#include <string_view>

namespace krz::purge_log {

inline constexpr std::string_view kFileName = "KRZLOG";
inline constexpr std::string_view kRotatedFileName = "KRZLOG.1";
inline constexpr std::int64_t kRotateAboveBytes = 1 << 20;

// The fields of a line, in the order they are written.
inline constexpr std::string_view kStartedAt = "started_at";
inline constexpr std::string_view kToday = "today";
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kMode = "mode";
inline constexpr std::string_view kNext = "next";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kTotals = "totals";
inline constexpr std::string_view kWallSeconds = "wall_seconds";
// Only in the line of a full purge of a station that keeps an archive.
inline constexpr std::string_view kArchive = "archive";
inline constexpr std::string_view kDirectories = "directories";

// The members of the directories, the hand-over file's prefixes.
inline constexpr std::string_view kStatusDir = "status";
inline constexpr std::string_view kDataDir = "data";
inline constexpr std::string_view kTransDir = "trans";
inline constexpr std::string_view kProgramDir = "programs";

// The fields of the error.
inline constexpr std::string_view kErrorCode = "code";
inline constexpr std::string_view kErrorText = "text";
inline constexpr std::string_view kErrorLine = "line";
inline constexpr std::string_view kErrorRecord = "record";

// The modes.
inline constexpr std::string_view kQuick = "quick";
inline constexpr std::string_view kFull = "full";
inline constexpr std::string_view kResume = "resume";

}  // namespace krz::purge_log
