// The numbering of a full purge: every retained chain, from its start link,
// is given the numbers its records will bear in TRANS and TRANS2, through
// the station's table; the copy in file order then writes the records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "datafiles/chain_table.hpp"
#include "datafiles/link.hpp"
#include "purge/patient_variables.hpp"
#include "purge/statements_only.hpp"
#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz {

// A new link as the numbering gives it: the selector of its file and the
// six digits of its number, zeros first, as Link::spell_plain spells every
// new link.
class NewLink {
 public:
  NewLink() = default;
  NewLink(int file, std::int32_t number);
  std::string_view view() const { return {chars_.data(), chars_.size()}; }

 private:
  std::array<char, catalogue::kLinkLength> chars_{};
};

class ChainNumbering {
 public:
  // What the numbering leaves in the table: the numbers (the first pass),
  // or nothing, when it only works out whether the numbers fit in six
  // digits before anything is written.
  enum class Gives { kNumbers, kNothing };

  ChainNumbering(ChainTable& table, std::int32_t highest_link_number, const Decimal& pmas_record,
                 Gives gives);

  // Numbers the patient's chain from the start link in head_pointer, whose
  // selector start_link holds: head_pointer takes the new head,
  // tail_pointer the new tail; the marks are read, and a mark met on the
  // chain moves to the new link (moved_mark).
  void copy_chain(PatientVariables& patient, const StringVar& start_link);

  // The chain's new head and tail links.
  struct NewLinks {
    NewLink head, tail;
  };
  // The same numbering in integers on the texts themselves, for a caller
  // that holds the patient's links where its records hold them: the chain
  // from the start link `head` (with its selector) numbered, the marks read
  // for the mark met on the chain. The statements number whatever the
  // integers cannot, and report what they report.
  NewLinks number_chain(std::string_view head, std::string_view dates_mark,
                        std::string_view master_mark);

  const StringVar& moved_mark() const { return moved_mark_; }
  const NextNumbers& next_numbers() const;

  // While one stands, every chain is numbered by the statements alone, the
  // definition the integers' way is compared with.
  using StatementsOnly = StatementsOnlySwitch<ChainNumbering>;

 private:
  void copy_chain_by_statements(PatientVariables& patient, const StringVar& start_link);
  [[noreturn]] void refuse_head_number(int file);
  TempString next_link(StrArg selector, Decimal& counter, std::string_view file_name);
  TempString take_number(Decimal& counter, std::string_view file_name);
  std::int32_t number_odd_successor(char own_selector, std::string_view link);
  std::int32_t number_successor(char own_selector, const std::string& link);
  void counters_to_decimals() const;
  void counters_from_decimals();

  ChainTable& table_;
  std::int32_t highest_link_number_;
  const Decimal& pmas_record_;
  Gives gives_;
  // The next number of TRANS and of TRANS2. The integers are the counters;
  // the statements' decimals are made from them where the statements run
  // and when the next numbers are asked for.
  std::int32_t next_free_[2] = {1, 1};
  mutable NextNumbers next_;
  StringVar moved_mark_;
  // The marks of the chain being numbered.
  std::string_view dates_mark_, master_mark_;
};

}  // namespace krz
