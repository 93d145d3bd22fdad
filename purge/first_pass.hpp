// First pass: every patient of PMAS in record order; unmarked patients are
// cleared in both modes, and in a full purge every retained chain is
// numbered, its records copied into TRANS and TRANS2 after the last
// patient, and the patient's new links noted in POINTER.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "datafiles/mark_rules.hpp"
#include "purge/chain_numbering.hpp"
#include "purge/copy_in_file_order.hpp"
#include "purge/file_order_copy.hpp"
#include "purge/master_records.hpp"
#include "purge/patient_variables.hpp"
#include "purge/pointer_line.hpp"
#include "purge/quick_clearing.hpp"
#include "purge/run_context.hpp"
#include "purge/run_mode.hpp"
#include "purge/statements_only.hpp"
#include "purge/verification.hpp"
#include "purgefiles/archive_line.hpp"

namespace krz {

class PurgeArchive;
class WorkFiles;

class FirstPass {
 public:
  FirstPass(RunContext& run, const RunMode& mode, PurgeArchive& archive, WorkFiles& work_files,
            std::int32_t highest_link_number, FileOrderCopySizes copy_sizes);
  FirstPass(const FirstPass&) = delete;
  FirstPass& operator=(const FirstPass&) = delete;

  void run();

  // What a full purge's later steps take from the pass once it has run.
  const ChainTable& table() const { return table_; }
  // The archive of the dropped records, the table's last user, notes their
  // patients in it.
  ChainTable& table() { return table_; }
  const VerifiedStation& verified() const { return verified_; }
  const std::vector<bool>& cleared_patients() const { return cleared_patients_; }
  const PatientsHeader& header() const { return header_; }
  const NextNumbers& next_numbers() const { return numbering_->next_numbers(); }
  const CopiedChecksums& copied_checksums() const { return copied_; }

  // While one stands, a full purge visits every patient by the statements,
  // the definition the visit on the slots is compared with.
  using StatementsOnly = StatementsOnlySwitch<FirstPass>;

 private:
  void open_old_transaction_files();
  void open_new_transaction_files();
  void check_numbers_suffice();
  void archive_clearing();
  void finish_quick_purge();
  void finish_full_pass();
  void write_cleared_patients();

  // The patients in record order, visited for one purpose each time: to
  // note what the clearing empties, to work out the numbers ahead, to purge.
  template <typename Visit>
  void visit_every_patient(Visit visit);
  template <typename Visit>
  void visit_one_patient(std::int32_t record, Visit& visit);
  [[gnu::noinline]] void purge_every_patient();
  void warm_chains_ahead(std::int64_t record);
  void note_for_clearing();
  void number_ahead(ChainNumbering& ahead);
  void purge_patient();

  // Taken into each visit: a call for every patient in every visit costs
  // as much as the bookkeeping of its reads.
  [[gnu::always_inline]] inline bool read_patient();
  bool visited_quickly();
  bool is_cleared() const;
  void clear_patient();
  void note_cleared(std::int32_t record);
  void retain_chain(ChainNumbering& numbering, bool counted);
  bool keeps_whole_chain() const;
  void choose_start_link(const mark_rules::Marks& marks);
  void walk_to_first_mark();
  void set_new_marks(const mark_rules::Marks& in_force, const StringVar& moved_mark);

  // A full purge's patient whose PMAS and DATES records hold exactly their
  // layout, visited on the cached slots (first_pass_on_slots.cpp): the texts
  // where the records hold them, in place of the program's variables.
  struct SlotPatient {
    std::string_view head, tail, master_mark, mark_mode, dates_mark;
  };
  enum class SlotRead { kStatements, kSkipped, kRead };
  // The chain's new links, and which of them each mark takes.
  struct RetainedOnSlots {
    ChainNumbering::NewLinks links;
    mark_rules::NewMark master_mark = mark_rules::NewMark::kNewHead;
    mark_rules::NewMark dates_mark = mark_rules::NewMark::kNewHead;
  };
  SlotRead read_patient_slots(std::int32_t record, SlotPatient& patient);
  static bool is_cleared(const SlotPatient& patient);
  bool purged_on_slots();
  bool numbered_ahead_on_slots(ChainNumbering& ahead);
  RetainedOnSlots retain_chain_on_slots(ChainNumbering& numbering, const SlotPatient& patient,
                                        bool counted);
  std::string_view first_mark_on_slots(std::string_view master_mark, std::string_view dates_mark);
  void write_pointer_line(const PatientLinks& links);

  RunContext& run_;
  const RunMode& mode_;
  PurgeArchive& archive_;
  WorkFiles& work_files_;
  std::int32_t highest_link_number_;
  FileOrderCopySizes copy_sizes_;
  // Of the run's context, what every patient's statements use.
  Channels& channels_;
  Decimal& pmas_record_;
  PurgeTotals& totals_;
  RunScreen& screen_;
  MasterRecords master_records_;
  QuickClearing quick_clearing_;

  PatientsHeader header_;
  // The record number pmas_record holds, as the visit's loop counts it;
  // record_counted_ while pmas_record is the one Decimal of that number.
  std::int32_t patient_record_ = 0;
  // Its digits as the loop adds them, while record_counted_.
  std::uint64_t record_digits_ = 0;
  bool record_counted_ = false;
  PatientVariables patient_;
  StringVar start_link_, walk_link_;
  // The PMAS records of the patients cleared so far, by record number: a
  // quick purge writes them once ACCOUNTS and DATES are durable; a full
  // purge's archive names them.
  std::vector<bool> cleared_patients_;
  // The station verified before a full purge changes anything: every
  // transaction's successor, then each numbered record's new number.
  ChainTable table_;
  VerifiedStation verified_;
  // The numbering of the retained chains, from the new files' creation on.
  std::optional<ChainNumbering> numbering_;
  CopiedChecksums copied_;
  // What the patients about to be cleared hold, for the archive.
  ClearingLines clearing_;
};

}  // namespace krz
