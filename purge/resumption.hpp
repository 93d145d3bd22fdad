// Crash safety of a full purge: the journal written once the first pass is
// durable, after which the purge only goes forward, and the resumption of a
// purge whose run was interrupted after it.
#pragma once

#include "datafiles/catalogue.hpp"
#include "purge/copy_in_file_order.hpp"
#include "purge/patient_variables.hpp"
#include "purge/run_context.hpp"
#include "purge/verification.hpp"
#include "purgefiles/interrupted_purge.hpp"
#include "purgefiles/journal.hpp"

namespace krz {

class PurgeArchive;

// The first pass is complete (line 253 flushed its files): the journal,
// written durably, says the second pass may begin.
void write_first_pass_journal(const StationPaths& paths, const NextNumbers& numbers,
                              const CopiedChecksums& copied, const VerifiedStation& verified,
                              const PurgeArchive& archive);

// Finishes a full purge whose first pass completed in an earlier run: the
// second pass again from POINTER while it exists (rewriting a patient's
// links from POINTER a second time gives the same records), then whatever
// steps of the file replacement are still to do. "JR" before anything
// changes when the files are not those the journal recorded.
class PurgeResumption {
 public:
  PurgeResumption(RunContext& run, const PurgeJournal& journal, PurgeArchive& archive)
      : run_(run), journal_(journal), archive_(archive) {}

  void run();

 private:
  void check_journal_matches(const PurgeFiles& files) const;

  RunContext& run_;
  const PurgeJournal& journal_;
  PurgeArchive& archive_;
  PatientsHeader header_;
  NextNumbers numbers_;
};

}  // namespace krz
