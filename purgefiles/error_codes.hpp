// The purge's own run-time error codes: raised before damaged data, a full
// transaction file or a second purge on the station can do harm. Every raise
// of them carries a text of its own that names what was found.
#pragma once

#include "values/runtime_error.hpp"

namespace krz::codes {

// Damaged station: a chain that does not reach its end inside the files, a
// record two chains reach, a record the copy cannot read, a header that does
// not count the patients; or a second pass whose journal is gone.
inline constexpr ErrorCode kDamagedChain = error_code('D', 'C');
// Transaction file full: a new transaction file past 999,999 records.
inline constexpr ErrorCode kNumbersExhausted = error_code('T', 'F');
// Station in use: another purge runs on the station.
inline constexpr ErrorCode kStationInUse = error_code('S', 'U');
// The purge journal does not match the files.
inline constexpr ErrorCode kJournal = error_code('J', 'R');
// A date of the run (today's, or the last full purge's) is no date MMDDYY.
inline constexpr ErrorCode kBadDate = error_code('D', 'T');
// A file that a full purge replaces is a symbolic link.
inline constexpr ErrorCode kLinkedFile = error_code('S', 'Y');

}  // namespace krz::codes
