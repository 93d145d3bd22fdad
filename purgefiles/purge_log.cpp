// One line of the purge log: the entry of a run written as JSON.
#include "purgefiles/purge_log.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "purgefiles/json_object.hpp"
#include "purgefiles/purge_log_format.hpp"

namespace krz {

std::string iso_8601_local(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  // The length leaves out the terminating zero, so the offset printed next starts on that zero and
  // joins the two parts.
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // The sign is printed apart from the absolute values, because dividing by 60 would lose it for
  // offsets under an hour. An offset of -12600 seconds gives -210 minutes, hence "-03:30".
  const long offset_minutes = local.tm_gmtoff / 60;
  std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld",
                offset_minutes < 0 ? '-' : '+', std::labs(offset_minutes) / 60,
                std::labs(offset_minutes) % 60);
  return text;
}

namespace {

JsonObject error_object(const LoggedError& error) {
  using namespace purge_log;
  JsonObject object;
  object.text(kErrorCode, error.code)
      .text(kErrorText, error.text)
      .number(kErrorLine, error.line)
      .text(kErrorRecord, error.record);
  return object;
}

JsonObject totals_object(const PurgeTotals& totals) {
  JsonObject object;
  // The table supplies both the key and the member to read, so its order is the order in the log.
  // An absent total keeps its key, with null.
  for (const PurgeTotalName& total : kPurgeTotalNames) {
    object.number_or_null(total.name, totals.*total.count);
  }
  return object;
}

JsonObject directories_object(const LoggedDirectories& dirs) {
  using namespace purge_log;
  JsonObject object;
  object.text(kStatusDir, dirs.status)
      .text(kDataDir, dirs.data)
      .text(kTransDir, dirs.trans)
      .text(kProgramDir, dirs.programs);
  return object;
}

}  // namespace

std::string purge_log_line(const PurgeLogEntry& entry) {
  using namespace purge_log;
  // Taken from the steady clock, so setting the machine's clock during a run does not distort it.
  // The value is in seconds, logged with three decimals.
  const std::chrono::duration<double> wall = entry.end - entry.start.steady_time;
  JsonObject line;
  line.text(kStartedAt, iso_8601_local(entry.start.clock_time))
      .text(kToday, entry.today)
      .text(kVersion, entry.version)
      .text_or_null(kMode, entry.mode)
      .text(kNext, entry.next);
  // The error key is written either way, with null for a run without one; the archive key below is
  // left out when there is none.
  if (entry.error) {
    line.object(kError, error_object(*entry.error));
  } else {
    line.null(kError);
  }
  line.object(kTotals, totals_object(entry.totals)).fixed(kWallSeconds, wall.count(), 3);
  if (entry.archive) line.text(kArchive, *entry.archive);
  line.object(kDirectories, directories_object(entry.directories));
  // Line ends inside texts were escaped by json_quoted, so this is the only one in the entry.
  return line.str() + "\n";
}

}  // namespace krz
