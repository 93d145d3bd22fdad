// The numbering of the transaction rewrite: copy_chain (the system's own
// name for it) numbers a chain through the table, from its start link, with
// the numbers its records will bear in TRANS and TRANS2, and copies
// nothing; the copy in file order (copy_in_file_order) writes it.
#include "purge/chain_numbering.hpp"

#include <cassert>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_walk.hpp"
#include "purge/constants.hpp"
#include "purge/statements.hpp"
#include "purgefiles/error_codes.hpp"

namespace krz {
namespace {

using namespace statements;

using namespace constants;
using catalogue::kNewTransactions, catalogue::kNewTransactions2;

}  // namespace

ChainNumbering::ChainNumbering(ChainTable& table, std::int32_t highest_link_number,
                               const Decimal& pmas_record, Gives gives)
    : table_(table),
      highest_link_number_(highest_link_number),
      pmas_record_(pmas_record),
      gives_(gives),
      next_{one(), one()} {}

// The selector followed by the counter's six digits; the counter advances.
TempString ChainNumbering::next_link(StrArg selector, Decimal& counter,
                                     std::string_view file_name) {
  return rt_concat(std::move(selector), take_number(counter, file_name));
}

// The counter's six digits; the counter advances. A seventh digit would be
// cut off and the link would name a wrong record, so the run stops instead.
TempString ChainNumbering::take_number(Decimal& counter, std::string_view file_name) {
  if (decimal_to_long(counter) > highest_link_number_) {
    rt_raise(codes::kNumbersExhausted,
             std::string(file_name) + " would need record " + decimal_to_string(counter) +
                 ", more than a six-digit link can name (patient " +
                 decimal_to_string(decimal_subtract(pmas_record_, one())) + ")");
  }
  TempString digits = catalogue::six_digits(counter);
  counter = decimal_add(counter, one());
  return digits;
}

// The chain from the start link in head_pointer is numbered through the
// station's table, in chain order, as a copy chain by chain would append
// its records to the new files: the head's number first, then each
// successor's as its predecessor is written. The records themselves are
// copied after the pass, in file order (copy_in_file_order); nothing is
// read here.
void ChainNumbering::copy_chain(PatientVariables& patient, const StringVar& start_link) {
  StringVar& head_pointer = patient.head_pointer;
  dates_mark_ = &patient.dates_mark;
  master_mark_ = &patient.master_mark;
  rt_let(moved_mark_, no_link());
  ChainTable::Index record = table_.index_of(place_of_link(head_pointer.view()));
  // The selector of the link that named a record: the record's own new file.
  char own_selector = start_link.view()[0];
  std::int32_t own_number = 0;
  if (same_left(head_pointer, 1, first_selector())) {
    own_number = decimal_to_long(next_.trans);
    rt_let(head_pointer, next_link(first_selector(), next_.trans, kNewTransactions.name));
  } else {
    own_number = decimal_to_long(next_.trans2);
    rt_let(head_pointer, next_link(second_selector(), next_.trans2, kNewTransactions2.name));
  }

  // The counters are kept as integers while the chain is numbered: the
  // decimals are written back where a link needs the slow path and at the end.
  std::int32_t next_free[2] = {decimal_to_long(next_.trans), decimal_to_long(next_.trans2)};
  // A plain link equals a mark exactly when it leads where the mark's own
  // plain text does: such links are compared by place, not by text.
  const ChainTable::Index marked[2] = {table_.index_of_plain_link(patient.dates_mark.view()),
                                       table_.index_of_plain_link(patient.master_mark.view())};
  // The chain's last record: its file and new number.
  int last_file = 0;
  std::int32_t last_number = 0;
  const WalkEnd end =
      walk_chain(table_, record, [&](ChainTable::Index own, ChainTable::Index next) {
        last_file = table_.file_of(own);
        last_number = own_number;
        std::int32_t next_number = 0;
        char next_selector = '\0';
        if (next != ChainTable::kEnd) {
          const int next_file = table_.file_of(next);
          std::int32_t& counter = next_free[next_file];
          if (table_.has_plain_link(own) && counter <= highest_link_number_ && next != marked[0] &&
              next != marked[1]) {
            next_selector = catalogue::transaction_file(next_file).selector;
            next_number = counter++;
          } else {
            const std::string_view link = table_.link_text(own);
            next_selector = link[0];
            next_number = number_successor(own_selector, link, next_free);
          }
        }
        if (gives_ == Gives::kNumbers) table_.give_number(own, own_number);
        own_number = next_number;
        own_selector = next_selector;
        return true;
      });
  // A verified chain ends, and no other chain has numbered its records.
  assert(end == WalkEnd::kEnd);
  (void)end;
  store_counters(next_free);

  // The rules make the tail the number last given in the new file the old
  // tail's selector names. In the file of the chain's last record that is
  // the last record's new number; in the other file it would point the tail
  // into another patient's chain, a fault of the rules. The tail is
  // therefore the last record's new link, which is what the rules give
  // wherever the old tail names the right file.
  rt_let(patient.tail_pointer, make_temp(Link::to({last_file, last_number}).text().view()));
}

// Gives the successor that link names the next number of its file. A
// plain link that meets no mark and leaves the numbers within six digits
// only advances its counter; any other takes the statements' way.
std::int32_t ChainNumbering::number_successor(char own_selector, std::string_view link,
                                              std::int32_t (&next_free)[2]) {
  std::int32_t& counter = next_free[file_of_selector(link[0])];
  if (link.size() == static_cast<std::size_t>(catalogue::kLinkLength) &&
      counter <= highest_link_number_ && link != dates_mark_->view() &&
      link != master_mark_->view()) {
    return counter++;
  }
  store_counters(next_free);
  const std::int32_t number = number_successor(own_selector, std::string(link));
  next_free[0] = decimal_to_long(next_.trans);
  next_free[1] = decimal_to_long(next_.trans2);
  return number;
}

// The integer counters back into the decimals, where they moved on: the
// decimal of a whole number is the one the additions would have made.
void ChainNumbering::store_counters(const std::int32_t (&next_free)[2]) {
  Decimal* counters[2] = {&next_.trans, &next_.trans2};
  for (int file = 0; file < 2; ++file) {
    if (decimal_to_long(*counters[file]) != next_free[file]) {
      *counters[file] = text_to_decimal(std::to_string(next_free[file]));
    }
  }
}

// The statements' way: the record's link field is its own selector followed
// by the link as read, as the record held it; a mark met there moves to the
// new link.
std::int32_t ChainNumbering::number_successor(char own_selector, const std::string& link) {
  std::string field = std::string(1, own_selector) + link;
  line(118);
  const std::string_view old_link = right_view(field, catalogue::kLinkLength);
  const bool meets_mark = old_link == dates_mark_->view() || old_link == master_mark_->view();
  line(123);
  const bool first = file_of_selector(link[0]) == 0;
  Decimal& counter = first ? next_.trans : next_.trans2;
  const std::int32_t number = decimal_to_long(counter);
  TempString digits = take_number(counter, first ? kNewTransactions.name : kNewTransactions2.name);
  if (meets_mark) {
    field = field.substr(0, 2) + std::string(digits.view());
    rt_let_part(moved_mark_, right_view(field, catalogue::kLinkLength));
  }
  return number;
}

}  // namespace krz
