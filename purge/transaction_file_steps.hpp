// The run's steps on each transaction file, by the file as the catalogue's
// table of the two files indexes it: the line each step's statement stores
// (one statement for each file), and the steps both passes take alike.
#pragma once

#include <cstdint>

#include "purgefiles/station_paths.hpp"
#include "runtime/channels.hpp"

namespace krz {

// The two statements of a step that the program writes once for each file
// keep their own lines, so that an error reports the file's own statement.
struct TransactionFileLines {
  std::int16_t open_old;      // the old file opened for the first pass
  std::int16_t open_new;      // the new file created under its work name
  std::int16_t put_in_place;  // the new file given the old file's name
};
inline constexpr TransactionFileLines kTransactionFileLines[2] = {
    {161, 163, 275},
    {162, 164, 276},
};

// Opens the old file on its channel, after its line (open_old) is stored:
// the first pass reads it, and a resumed purge deletes it through the
// channel once its second pass is done.
void open_old_transaction_file(Channels& channels, const StationPaths& paths, int file);

}  // namespace krz
