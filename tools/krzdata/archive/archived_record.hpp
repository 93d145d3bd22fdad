// A transaction record as an archive keeps it, made back into the slot it
// was: from its fields by its file's layout, or from the hexadecimal bytes of
// a slot of another shape; and the patient's links a clearing archived.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_files.hpp"
#include "datafiles/chain_table.hpp"

namespace krzdata {

struct ArchivedRecord {
  krz::RecordPlace place;  // where it stood: file 0 TRANSREC, 1 TRANSRC2
  std::vector<std::uint8_t> slot;
  std::string link;  // the link it holds, as it holds it
};

// The record of a line naming TRANSREC or TRANSRC2; nothing for a line of
// another file. ToolError naming the archive line when the record cannot be
// made again exactly: the slot made from the fields must give the very line
// the purge wrote, so every byte of it is the record's.
std::optional<ArchivedRecord> archived_record(const ArchiveLine& line,
                                              const std::string& archive_file);

// What a clearing emptied of a patient (the line of a quick purge's archive,
// or of a full purge's "-full-cleared" one).
struct ClearedLinks {
  std::string head_link, tail_link, master_mark, dates_mark;
  std::int16_t account_value = 0;
};

// The links of a line naming PMAS; nothing for a line of another file.
// ToolError naming the archive line when one of them is missing.
std::optional<ClearedLinks> cleared_links(const ArchiveLine& line, const std::string& archive_file);

}  // namespace krzdata
