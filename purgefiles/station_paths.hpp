// Where the station's files are: the hand-over gives four directory
// prefixes, each joined directly with a file's bare name ("/srv/st/" and
// "PMAS", or "ST_" and "PMAS"), and a file replaced in one step is written
// first under its name with the replacement suffix.
#pragma once

#include <string>
#include <string_view>

#include "runtime/durable_replacement.hpp"  // kReplacementSuffix

namespace krz {

struct StationPaths {
  std::string status;   // IFKRZ, the purge log and krz-archive
  std::string data;     // PMAS, DATES and BILLING
  std::string trans;    // the transaction files, ACCOUNTS, POINTER, the journal
  std::string program;  // ZAMENU and ZAFAIL

  std::string status_file(std::string_view name) const { return status + std::string(name); }
  std::string data_file(std::string_view name) const { return data + std::string(name); }
  std::string trans_file(std::string_view name) const { return trans + std::string(name); }
  std::string program_file(std::string_view name) const { return program + std::string(name); }
};

}  // namespace krz
