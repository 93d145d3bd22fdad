// The refusals a run of krz gives before its first change about its status
// file, its dates and the names of the station's files: one judgement that
// the run raises and krzdata check names, so that the two never disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/channels.hpp"
#include "values/runtime_error.hpp"
#include "values/string_value.hpp"

namespace krz {

// A refusal as the run raises it: its code and text.
struct RunRefusal {
  ErrorCode code = 0;
  std::string text;
};

// Reads the date of the last full purge and the interval from the status
// file at status_path on its channel (lines 153 to 155), only reading: "FO"
// when it cannot be opened, "ED" when it is empty, "RL" when it holds other
// values than a string and an integer.
void read_status_file(Channels& channels, const std::string& status_path, StringVar& last_purge,
                      std::int16_t& interval);

// "DT" when today's date, from the hand-over file at handover_path, is no
// calendar date MMDDYY: days counted from it decide the mode on nonsense,
// and a full purge would write it into IFKRZ.
std::optional<RunRefusal> today_date_refusal(std::string_view today,
                                             const std::string& handover_path);
// "DT" when the date of the last full purge that the status file at
// status_path holds is no calendar date MMDDYY.
std::optional<RunRefusal> last_purge_date_refusal(std::string_view last_purge,
                                                  const std::string& status_path);

// The files a full purge replaces (IFKRZ, TRANSREC, TRANSRC2) and the names
// at which it creates its work files, under the directory prefixes of the
// status file and of the transaction files (each joined directly with the
// bare name, as the run joins them).
std::vector<std::string> files_a_full_purge_replaces(const std::string& status_prefix,
                                                     const std::string& trans_prefix);
std::vector<std::string> names_a_full_purge_creates(const std::string& status_prefix,
                                                    const std::string& trans_prefix);

// "SY" for the first symbolic link among the replaced files: the link would
// be replaced by a plain file while its target kept the old contents.
std::optional<RunRefusal> linked_replacement_refusal(const std::vector<std::string>& replaced);
// "FO" for the first directory at a name where a file is to be created.
std::optional<RunRefusal> blocked_work_name_refusal(const std::vector<std::string>& created);

}  // namespace krz
