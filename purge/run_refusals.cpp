// The run's refusals about its status file, its dates and the names of the
// station's files.
#include "purge/run_refusals.hpp"

#include "datafiles/catalogue.hpp"
#include "linkage/trap.hpp"
#include "purge/statements.hpp"
#include "purge/work_files.hpp"
#include "purgefiles/calendar.hpp"
#include "purgefiles/error_codes.hpp"
#include "purgefiles/journal.hpp"
#include "purgefiles/station_paths.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/file_status.hpp"
#include "values/quoted.hpp"

namespace krz {
namespace {

using catalogue::kStatus;

}  // namespace

// Fills last_purge and interval as they stand in the file; whether the date is a date is for
// last_purge_date_refusal to judge afterwards. Each step stores its line number first, so the
// calls to line() must stay in front of the operations they number.
void read_status_file(Channels& channels, const std::string& status_path, StringVar& last_purge,
                      std::int16_t& interval) {
  using statements::line;
  line(153);
  // Only read here: a quick purge, which replaces nothing, runs through a
  // link at IFKRZ, and a full purge refuses one before it writes.
  channels.open_for_reading(make_temp(status_path), kStatus.record_length, kStatus.channel);
  line(154);
  // End of data is trapped on this channel alone and raised again with a text that names IFKRZ.
  // The path is asked of the channel, so this has to come before the close.
  with_end_of_data_trap(
      kStatus.channel,
      [&] {
        channels.read(kStatus.channel, catalogue::kStatusLayout, {last_purge, interval});
      },
      [&](const EndOfData&) {
        rt_raise(codes::kEndOfData,
                 "IFKRZ: a date MMDDYY and an interval were expected, the file is empty (" +
                     channels.path(kStatus.channel) + ")");
      });
  line(155);
  channels.close(kStatus.channel);
}

// No value means the date passes. Month 13, as in 130199, gives a refusal whose text quotes the
// value as it was handed over.
std::optional<RunRefusal> today_date_refusal(std::string_view today,
                                             const std::string& handover_path) {
  if (is_calendar_date(today)) return std::nullopt;
  return RunRefusal{codes::kBadDate, "hand-over file " + handover_path +
                                         ": today's date must be a date MMDDYY, it holds " +
                                         quoted(today)};
}

// The same test for the other end of the day count; it needs the value read_status_file has read.
std::optional<RunRefusal> last_purge_date_refusal(std::string_view last_purge,
                                                  const std::string& status_path) {
  if (is_calendar_date(last_purge)) return std::nullopt;
  return RunRefusal{
      codes::kBadDate,
      "IFKRZ: the date of the last full purge must be a date MMDDYY, the file holds " +
          quoted(last_purge) + " (" + status_path + ")"};
}

// With the prefixes s/ and t/ the list is s/IFKRZ, t/TRANSREC, t/TRANSRC2. The order matters to
// linked_replacement_refusal, which reports the first link it meets.
std::vector<std::string> files_a_full_purge_replaces(const std::string& status_prefix,
                                                     const std::string& trans_prefix) {
  // The two prefixes left empty are not needed, since only status_file and trans_file are asked
  // below.
  const StationPaths paths{status_prefix, {}, trans_prefix, {}};
  std::vector<std::string> files{paths.status_file(kStatus.name)};
  for (const catalogue::TransactionFile& old_and_new : catalogue::kTransactionFiles) {
    // Only the old name of each pair: the new files are work files and belong to
    // names_a_full_purge_creates.
    files.push_back(paths.trans_file(old_and_new.old_file.name));
  }
  return files;
}

std::vector<std::string> names_a_full_purge_creates(const std::string& status_prefix,
                                                    const std::string& trans_prefix) {
  const StationPaths paths{status_prefix, {}, trans_prefix, {}};
  // These paths carry no data or program prefix, so the work file names may depend on the status
  // and transaction prefixes alone.
  std::vector<std::string> names = transaction_work_files(paths);
  // The new IFKRZ is made beside the old one, under its name with the suffix added, so that name
  // must be free as well.
  names.push_back(paths.status_file(kStatus.name) + kReplacementSuffix);
  return names;
}

// A link is refused rather than followed: replacing its target in the
// target's directory would put the purge's work files and renames where the
// station's own checks never look.
std::optional<RunRefusal> linked_replacement_refusal(const std::vector<std::string>& replaced) {
  for (const std::string& file : replaced) {
    if (!is_symbolic_link(file)) continue;
    return RunRefusal{codes::kLinkedFile,
                      file_display_name(file) + " is a symbolic link (" + file +
                          "): a full purge replaces the file, and the link's target would keep "
                          "the old contents; put the file itself in the link's place"};
  }
  return std::nullopt;
}

// Only a directory blocks a name; any other file found there is passed over. The first one in the
// list's order is reported, and an empty list refuses nothing.
std::optional<RunRefusal> blocked_work_name_refusal(const std::vector<std::string>& created) {
  for (const std::string& file : created) {
    if (!is_directory(file)) continue;
    return RunRefusal{codes::kFileOpen, "cannot create " + file_display_name(file) +
                                            ": a directory stands at that name, where a full "
                                            "purge creates the file; remove it (" +
                                            file + ")"};
  }
  return std::nullopt;
}

}  // namespace krz
