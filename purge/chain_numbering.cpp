// The numbering of the transaction rewrite: copy_chain (the system's own
// name for it) numbers a chain through the table, from its start link, with
// the numbers its records will bear in TRANS and TRANS2, and copies
// nothing; the copy in file order (copy_in_file_order) writes it.
#include "purge/chain_numbering.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_walk.hpp"
#include "purge/constants.hpp"
#include "purge/statements.hpp"
#include "purgefiles/error_codes.hpp"

namespace krz {
namespace {

using namespace statements;

using namespace constants;
// The name of the new file whose numbers a chain of the file takes.
std::string_view new_file_name(int file) {
  return catalogue::transaction_file(file).new_file.name;
}

}  // namespace

NewLink::NewLink(int file, std::int32_t number) {
  Link::spell_plain(selector_of_file(file), number, chars_.data());
}

ChainNumbering::ChainNumbering(ChainTable& table, std::int32_t highest_link_number,
                               const Decimal& pmas_record, Gives gives)
    : table_(table),
      highest_link_number_(highest_link_number),
      pmas_record_(pmas_record),
      gives_(gives),
      next_{{one(), one()}} {}

// The decimals of the counters: the decimal of a whole number is the one
// the statements' additions would have made.
const NextNumbers& ChainNumbering::next_numbers() const {
  counters_to_decimals();
  return next_;
}

void ChainNumbering::counters_to_decimals() const {
  for (int file = 0; file < 2; ++file) {
    if (decimal_to_long(next_.of[file]) != next_free_[file]) {
      next_.of[file] = text_to_decimal(std::to_string(next_free_[file]));
    }
  }
}

void ChainNumbering::counters_from_decimals() {
  for (int file = 0; file < 2; ++file) next_free_[file] = decimal_to_long(next_.of[file]);
}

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
  if (StatementsOnly::on()) {
    dates_mark_ = patient.dates_mark.view();
    master_mark_ = patient.master_mark.view();
    rt_let_part(moved_mark_, catalogue::kNoLink);
    copy_chain_by_statements(patient, start_link);
    return;
  }
  // The start link is the head the chain is numbered from.
  assert(start_link.view() == patient.head_pointer.view());
  (void)start_link;
  const NewLinks links = number_chain(patient.head_pointer.view(), patient.dates_mark.view(),
                                      patient.master_mark.view());
  rt_let_part(patient.head_pointer, links.head.view());
  rt_let_part(patient.tail_pointer, links.tail.view());
}

// The numbers in integers: a record whose link is the plain text of its
// successor's place takes the next number of the successor's file, and a
// mark that names the successor moves to its new link, as the statements
// would find. A link of any other text, and a number that would not fit in
// six digits, take the statements' way, which reports the error.
ChainNumbering::NewLinks ChainNumbering::number_chain(std::string_view head,
                                                      std::string_view dates_mark,
                                                      std::string_view master_mark) {
  dates_mark_ = dates_mark;
  master_mark_ = master_mark;
  // Most chains meet no mark: the last one's is mostly the empty link still.
  if (moved_mark_.view() != catalogue::kNoLink) rt_let_part(moved_mark_, catalogue::kNoLink);
  const ChainTable::Index record = table_.index_of(place_of_link(head));
  const int head_file = head[0] == catalogue::kFirstFileSelector ? 0 : 1;
  if (next_free_[head_file] > highest_link_number_) refuse_head_number(head_file);
  std::int32_t own_number = next_free_[head_file]++;
  NewLinks links;
  links.head = NewLink(head_file, own_number);

  // A plain link equals a mark exactly when it leads where the mark's own
  // plain text does: such links are compared by place, not by text.
  const ChainTable::Index marked[2] = {table_.index_of_plain_text(dates_mark),
                                       table_.index_of_plain_text(master_mark)};
  // The selector of the link that named a record: the record's own new file.
  char own_selector = head[0];
  // The last record visited, kEnd before the first.
  ChainTable::Index last = ChainTable::kEnd;
  std::int32_t last_number = 0;
  bool successors = false;
  // One record by the general visit: a link of any other text, a number
  // past the limit, the chain's end and a record already numbered.
  const auto visit = [&](ChainTable::Index own, ChainTable::Index next) {
    last = own;
    last_number = own_number;
    std::int32_t next_number = 0;
    char next_selector = '\0';
    if (next != ChainTable::kEnd) {
      successors = true;
      const int next_file = table_.file_of(next);
      std::int32_t& counter = next_free_[next_file];
      if (table_.has_plain_link(own) && counter <= highest_link_number_) {
        next_selector = selector_of_file(next_file);
        next_number = counter++;
        if (next == marked[0] || next == marked[1]) {
          rt_let_part(moved_mark_, NewLink(next_file, next_number).view());
        }
      } else {
        const std::string_view link = table_.link_text(own);
        next_selector = link[0];
        next_number = number_odd_successor(own_selector, link);
      }
    }
    if (gives_ == Gives::kNumbers) table_.give_number(own, own_number);
    own_number = next_number;
    own_selector = next_selector;
  };
  // The walk of walk_chain, its steps bounded alike. A record whose link is
  // the plain text of a successor that takes a number within the limit is
  // numbered in the loop itself, as the visit would number it.
  const bool gives_numbers = gives_ == Gives::kNumbers;
  const ChainTable::Index first_of_second = static_cast<ChainTable::Index>(table_.record_count(0));
  ChainTable::Index own = record;
  for (std::int64_t steps = 0; steps <= table_.total_records(); ++steps) {
    const ChainTable::Index next = table_.plain_successor(own);
    if (next < ChainTable::kBroken) {
      const int next_file = next < first_of_second ? 0 : 1;
      std::int32_t& counter = next_free_[next_file];
      if (counter <= highest_link_number_) {
        const std::int32_t next_number = counter++;
        if (next == marked[0] || next == marked[1]) {
          rt_let_part(moved_mark_, NewLink(next_file, next_number).view());
        }
        if (gives_numbers) table_.give_number(own, own_number);
        successors = true;
        last = own;
        last_number = own_number;
        own_number = next_number;
        own_selector = selector_of_file(next_file);
        own = next;
        continue;
      }
    }
    // A verified chain ends, and no other chain has numbered its records.
    assert(!table_.numbered(own));
    if (table_.numbered(own)) break;
    const ChainTable::Index successor = table_.successor(own);
    visit(own, successor);
    assert(successor != ChainTable::kBroken);
    if (successor == ChainTable::kEnd || successor == ChainTable::kBroken) break;
    own = successor;
  }
  // Where the statements number a successor, the last they store is this.
  if (successors) line(123);
  const int last_file = last == ChainTable::kEnd ? 0 : table_.file_of(last);
  links.tail = NewLink(last_file, last_number);
  return links;
}

// The head's number would not fit in six digits: the statements take it and
// stop the run.
void ChainNumbering::refuse_head_number(int file) {
  counters_to_decimals();
  next_link(selector_text(file), next_.of[file], new_file_name(file));
  assert(false && "a number past the limit is refused");
  std::abort();
}

// A successor whose link is not the plain text of its place, or whose
// number would not fit, numbered by the statements.
std::int32_t ChainNumbering::number_odd_successor(char own_selector, std::string_view link) {
  counters_to_decimals();
  const std::int32_t number = number_successor(own_selector, std::string(link));
  counters_from_decimals();
  return number;
}

// The statements' way for the whole chain, the definition of the numbering:
// every number taken as a decimal and its six digits, every successor by
// its link's text.
void ChainNumbering::copy_chain_by_statements(PatientVariables& patient,
                                              const StringVar& start_link) {
  StringVar& head_pointer = patient.head_pointer;
  counters_to_decimals();
  const ChainTable::Index record = table_.index_of(place_of_link(head_pointer.view()));
  char own_selector = start_link.view()[0];
  const int head_file = same_left(head_pointer, 1, first_selector()) ? 0 : 1;
  std::int32_t own_number = decimal_to_long(next_.of[head_file]);
  rt_let(head_pointer,
         next_link(selector_text(head_file), next_.of[head_file], new_file_name(head_file)));
  int last_file = 0;
  std::int32_t last_number = 0;
  const WalkEnd end =
      walk_chain(table_, record, [&](ChainTable::Index own, ChainTable::Index next) {
        last_file = table_.file_of(own);
        last_number = own_number;
        std::int32_t next_number = 0;
        char next_selector = '\0';
        if (next != ChainTable::kEnd) {
          const std::string link(table_.link_text(own));
          next_selector = link[0];
          next_number = number_successor(own_selector, link);
        }
        if (gives_ == Gives::kNumbers) table_.give_number(own, own_number);
        own_number = next_number;
        own_selector = next_selector;
        return true;
      });
  assert(end == WalkEnd::kEnd);
  (void)end;
  counters_from_decimals();

  // The rules make the tail the number last given in the new file the old
  // tail's selector names. In the file of the chain's last record that is
  // the last record's new number; in the other file it would point the tail
  // into another patient's chain, a fault of the rules. The tail is
  // therefore the last record's new link, which is what the rules give
  // wherever the old tail names the right file.
  rt_let(patient.tail_pointer, make_temp(Link::to({last_file, last_number}).text().view()));
}

// The statements' way: the record's link field is its own selector followed
// by the link as read, as the record held it; a mark met there moves to the
// new link.
std::int32_t ChainNumbering::number_successor(char own_selector, const std::string& link) {
  std::string field = std::string(1, own_selector) + link;
  line(118);
  const std::string_view old_link = right_view(field, catalogue::kLinkLength);
  const bool meets_mark = old_link == dates_mark_ || old_link == master_mark_;
  line(123);
  const int file = file_of_selector(link[0]) == 0 ? 0 : 1;
  Decimal& counter = next_.of[file];
  const std::int32_t number = decimal_to_long(counter);
  TempString digits = take_number(counter, new_file_name(file));
  if (meets_mark) {
    field = field.substr(0, 2) + std::string(digits.view());
    rt_let_part(moved_mark_, right_view(field, catalogue::kLinkLength));
  }
  return number;
}

}  // namespace krz
