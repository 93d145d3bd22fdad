// The salvage of a station file that ends in a record cut short (a write
// cut off by a full disk or a power loss): before any chain is mended, the
// file is made a whole number of records again. A cut record whose values
// are all there gets its zero fill back and loses nothing; any other is
// taken out of the file, its bytes kept on their own in the backup, and
// what the station lost with it is said: the chain that reached a cut
// transaction ends before it, a cut patient leaves the header's count, a
// cut DATES or ACCOUNTS record leaves its patient without it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shared/commands.hpp"

namespace krzdata {

class Backup;

struct Salvage {
  std::string_view file;  // a name of the catalogue
  std::string path;
  std::size_t record_length = 0;
  std::size_t record = 0;  // the cut record
  std::size_t offset = 0;  // where its bytes start
  std::size_t bytes = 0;   // how many of them are there
  bool values_whole = false;
  std::string why;  // what the station loses, and what the operator may do
};

// The salvages the station's files need as they stand; a file that cannot
// be salvaged (PMAS without a whole header) is named in left instead.
std::vector<Salvage> plan_salvage(const CheckOptions& station, std::vector<std::string>& left);

// The file made whole: the cut record's bytes kept as NAME.cut in the
// backup (unless its zero fill is put back), the old file kept beside
// them, then the file replaced durably.
void apply_salvage(const Salvage& salvage, Backup& backup);

// "TRANSREC record 20000: cut short after 35 of its 65 bytes: ... (why)".
std::string describe(const Salvage& salvage);

}  // namespace krzdata
