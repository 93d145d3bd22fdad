// Planning the restore of one patient from the station's archives: which
// archive it takes, what it puts back, and every byte it will write, worked
// out from the files as they stand before anything is changed. Every
// refusal is made here, so that a refused restore changes nothing.
//
//   what the archives hold of the patient         what the restore does
//   --------------------------------------------  -------------------------
//   cleared by a quick purge, no full purge       links, marks and account
//   archived since                                value back; the records
//                                                 are still in the files
//   cleared by a quick purge, its records then    the records, followed from
//   dropped as unreached by a full purge          the cleared head, appended
//   cleared by a full purge                       the records appended
//   records before the chain's start dropped      the records appended, in
//   by a full purge                               front of the chain kept
//
// Appended records take the next free numbers of their files, in their old
// chain order, each link renumbered; the patient's marks name the new head,
// so that the next purge keeps the whole chain.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/commands.hpp"

namespace krzdata {

// A station file as the restore writes it: its first kept_records records
// as they are, then the records given (replacing or following them).
struct FileRewrite {
  std::string path;
  std::size_t record_length = 0;
  std::size_t kept_records = 0;
  std::map<std::size_t, std::vector<std::uint8_t>> records;  // record number -> its new slot
};

struct RestorePlan {
  std::string source;                // the archive (or archives) restored from, and how
  std::vector<std::string> changes;  // one line per value or record, as the output shows it
  std::vector<std::string> notes;    // what the operator should know of the result
  // In the order they are written: the transaction files first, PMAS last,
  // so that until PMAS names the restored chain the patient stays cleared.
  std::vector<FileRewrite> files;
};

// The plan for options.patient on the station as it stands; ToolError
// naming the cause when the restore is refused (nothing is written then).
RestorePlan plan_restore(const ArchiveRestoreOptions& options);

}  // namespace krzdata
