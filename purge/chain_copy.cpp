// The numbering of the transaction rewrite: each retained chain, from its
// start link, gets the numbers it will bear in TRANS and TRANS2.
#include "datafiles/catalogue.hpp"
#include "purge/constants.hpp"
#include "purge/error_codes.hpp"
#include "purge/file_order_reader.hpp"
#include "purge/purge_run.hpp"
#include "purge/statements.hpp"

namespace krz {
namespace {

using namespace statements;

using namespace constants;
using catalogue::kTransactions, catalogue::kTransactions2, catalogue::kNewTransactions,
    catalogue::kNewTransactions2;

}  // namespace

// The selector followed by the counter's six digits; the counter advances.
TempString PurgeRun::next_link(StrArg selector, Decimal& counter, std::string_view file_name) {
  return rt_concat(std::move(selector), take_number(counter, file_name));
}

// The counter's six digits; the counter advances. A seventh digit would be
// cut off and the link would name a wrong record, so the run stops instead.
TempString PurgeRun::take_number(Decimal& counter, std::string_view file_name) {
  if (decimal_to_long(counter) > highest_link_number) {
    rt_raise(codes::kNumbersExhausted,
             std::string(file_name) + " would need record " + decimal_to_string(counter) +
                 ", more than a six-digit link can name (patient " +
                 decimal_to_string(decimal_subtract(pmas_record, one())) + ")");
  }
  TempString digits = catalogue::six_digits(counter);
  counter = decimal_add(counter, one());
  return digits;
}

// The chain from the start link in head_pointer is numbered through the
// station's table, in chain order, as the copy appends records to the new
// files: the head's number first, then each successor's as its predecessor
// is written. The records themselves are copied after the pass, in file
// order (copy_in_file_order); nothing is read here.
void PurgeRun::copy_chain() {
  ChainTable::Index record = chain_table.index_of(place_of_link(head_pointer.view()));
  // The selector of the link that named a record: the record's own new file.
  char own_selector = start_link.view()[0];
  std::int32_t own_number = 0;
  if (same_left(head_pointer, 1, first_selector())) {
    own_number = decimal_to_long(new_trans_next);
    rt_let(head_pointer, next_link(first_selector(), new_trans_next, kNewTransactions.name));
  } else {
    own_number = decimal_to_long(new_trans2_next);
    rt_let(head_pointer, next_link(second_selector(), new_trans2_next, kNewTransactions2.name));
  }

  // The counters are kept as integers while the chain is numbered: the
  // decimals are written back where a link needs the slow path and at the end.
  std::int32_t next_free[2] = {decimal_to_long(new_trans_next), decimal_to_long(new_trans2_next)};
  for (;;) {
    const ChainTable::Index next = chain_table.successor(record);
    std::int32_t next_number = 0;
    char next_selector = '\0';
    if (next != ChainTable::kEnd) {
      const std::string_view link = chain_table.link_text(record);
      next_selector = link[0];
      next_number = number_successor(own_selector, link, next_free);
    }
    if (!numbering_only) chain_table.give_number(record, own_number);
    if (next == ChainTable::kEnd) break;
    record = next;
    own_number = next_number;
    own_selector = next_selector;
  }
  store_counters(next_free);

  // The tail is the number last given in the new file its selector names.
  if (same_left(tail_pointer, 1, first_selector())) {
    rt_let(tail_pointer,
           catalogue::make_link(first_selector(), decimal_subtract(new_trans_next, one())));
  } else {
    rt_let(tail_pointer,
           catalogue::make_link(second_selector(), decimal_subtract(new_trans2_next, one())));
  }
}

// Gives the successor that link names the next number of its file. A
// plain link that meets no mark and leaves the numbers within six digits
// only advances its counter; any other takes the statements' way.
std::int32_t PurgeRun::number_successor(char own_selector, std::string_view link,
                                        std::int32_t (&next_free)[2]) {
  std::int32_t& counter = next_free[link[0] == catalogue::kFirstFileSelector ? 0 : 1];
  if (link.size() == static_cast<std::size_t>(catalogue::kLinkLength) &&
      counter <= highest_link_number && link != dates_mark.view() && link != master_mark.view()) {
    return counter++;
  }
  store_counters(next_free);
  const std::int32_t number = number_successor(own_selector, std::string(link));
  next_free[0] = decimal_to_long(new_trans_next);
  next_free[1] = decimal_to_long(new_trans2_next);
  return number;
}

// The integer counters back into the decimals, where they moved on: the
// decimal of a whole number is the one the additions would have made.
void PurgeRun::store_counters(const std::int32_t (&next_free)[2]) {
  Decimal* counters[2] = {&new_trans_next, &new_trans2_next};
  for (int file = 0; file < 2; ++file) {
    if (decimal_to_long(*counters[file]) != next_free[file]) {
      *counters[file] = text_to_decimal(std::to_string(next_free[file]));
    }
  }
}

// The statements' way: the record's link field is its own selector followed
// by the link as read, as the batch held it; a mark met there moves to the
// new link.
std::int32_t PurgeRun::number_successor(char own_selector, const std::string& link) {
  std::string field = std::string(1, own_selector) + link;
  line(118);
  const std::string_view old_link = right_view(field, catalogue::kLinkLength);
  const bool meets_mark = old_link == dates_mark.view() || old_link == master_mark.view();
  line(123);
  const bool first = link[0] == catalogue::kFirstFileSelector;
  Decimal& counter = first ? new_trans_next : new_trans2_next;
  const std::int32_t number = decimal_to_long(counter);
  TempString digits = take_number(counter, first ? kNewTransactions.name : kNewTransactions2.name);
  if (meets_mark) {
    field = field.substr(0, 2) + std::string(digits.view());
    rt_let_part(moved_mark, right_view(field, catalogue::kLinkLength));
  }
  return number;
}

// Every numbered record, read from the old files front to back and written
// under its new number with its successor's new number in its link. The
// new file is made window by window: each window (a few MiB of records)
// is filled from one pass over the old file and then written in order, so
// both files are read and written in file order.
void PurgeRun::copy_in_file_order() {
  for (int file = 0; file < 2; ++file) {
    const catalogue::DataFile& old_file = file == 0 ? kTransactions : kTransactions2;
    const auto length = static_cast<std::size_t>(old_file.record_length);
    const std::int32_t numbers = decimal_to_long(file == 0 ? new_trans_next : new_trans2_next) - 1;
    const auto window = static_cast<std::int32_t>(kCopyWindowBytes / length);
    if (numbers < 1) continue;
    FileOrderReader reader(trans_path(old_file.name), length);
    for (std::int32_t first = 1; first <= numbers; first += window) {
      const std::int32_t last = std::min(numbers, first + window - 1);
      copy_window.assign(static_cast<std::size_t>(last - first + 1) * length, 0);
      fill_window(file, reader, first, last);
      write_window(file, first, last);
    }
    reader.close();
  }
  copy_window = {};
}

// One pass over the old file: every record numbered first to last into its
// place in the window. The records are taken in small batches from the
// current read run: the table entries of their successors, which lie
// anywhere in the table, are fetched into the processor's cache for the
// whole batch at once instead of one miss after the other.
void PurgeRun::fill_window(int file, FileOrderReader& reader, std::int32_t first,
                           std::int32_t last) {
  const auto records = static_cast<std::int32_t>(chain_table.record_count(file));
  std::vector<PendingCopy>& batch = pending_copies;
  batch.clear();
  for (std::int32_t record = 1; record <= records; ++record) {
    const ChainTable::Index index = chain_table.index_of({file, record});
    if (!chain_table.numbered(index)) continue;
    const std::int32_t number = chain_table.number(index);
    if (number < first || number > last) continue;
    if (batch.size() == kPendingCopies || (!batch.empty() && !reader.holds(record))) {
      copy_batch(file, first, batch);
    }
    batch.push_back(pending_copy(file, reader.slot(record), record, number));
  }
  copy_batch(file, first, batch);
}

// A record to be copied, its link's place when the slot holds exactly its
// layout, and its successor's table entry asked into the cache.
PurgeRun::PendingCopy PurgeRun::pending_copy(int file, std::span<const std::uint8_t> slot,
                                             std::int32_t record, std::int32_t number) {
  PendingCopy copy{slot, record, number, {}, false};
  const char* layout = file == 0 ? catalogue::kTransactionLayout : catalogue::kTransaction2Layout;
  if (slot_holds_exactly(slot, layout, slot_places)) {
    copy.link = slot_places[(file == 0 ? catalogue::kTransactionLinkValue
                                       : catalogue::kTransaction2LinkValue) -
                            1];
    copy.exact = true;
    const std::string_view link(reinterpret_cast<const char*>(slot.data()) + copy.link.offset,
                                copy.link.size);
    if (link != catalogue::kEndOfChain) {
      chain_table.prefetch(chain_table.index_of(place_of_link(link)));
    }
  }
  return copy;
}

void PurgeRun::copy_batch(int file, std::int32_t first, std::vector<PendingCopy>& batch) {
  const auto length = static_cast<std::size_t>(file == 0 ? kTransactions.record_length
                                                         : kTransactions2.record_length);
  for (const PendingCopy& copy : batch) {
    if (file == 0) line(95);
    copy_record(
        file, copy,
        {copy_window.data() + static_cast<std::size_t>(copy.number - first) * length, length});
  }
  batch.clear();
}

void PurgeRun::write_window(int file, std::int32_t first, std::int32_t last) {
  const int channel = file == 0 ? kNewTransactions.channel : kNewTransactions2.channel;
  const auto length = static_cast<std::size_t>(file == 0 ? kNewTransactions.record_length
                                                         : kNewTransactions2.record_length);
  line(132);
  if (file == 0) line(133);
  for (std::int32_t number = first; number <= last; ++number) {
    rt.channels.put_slot(
        channel, number,
        {copy_window.data() + static_cast<std::size_t>(number - first) * length, length});
  }
}

// The link as the copy writes it: the successor's selector as read and its
// new number, or "END".
std::string PurgeRun::new_link(std::string_view old_link) const {
  if (old_link == catalogue::kEndOfChain) return std::string(old_link);
  const std::int32_t number = chain_table.number(chain_table.index_of(place_of_link(old_link)));
  std::string link(1 + catalogue::kLinkDigits, '0');
  link[0] = old_link[0];
  for (std::int32_t rest = number, at = catalogue::kLinkDigits; at >= 1 && rest > 0; rest /= 10) {
    link[static_cast<std::size_t>(at--)] = static_cast<char>('0' + rest % 10);
  }
  return link;
}

// A record that holds exactly its layout's values is copied as its slot
// with the new link in place of the old one, when the two are as long; any
// other record is read as its values and stored as writing them would.
void PurgeRun::copy_record(int file, const PendingCopy& copy, std::span<std::uint8_t> into) {
  const bool first = file == 0;
  const std::span<const std::uint8_t> slot = copy.slot;
  const std::int32_t record = copy.record;
  if (copy.exact) {
    const ValuePlace place = copy.link;
    const std::string link =
        new_link({reinterpret_cast<const char*>(slot.data()) + place.offset, place.size});
    if (link.size() == place.size) {
      std::copy(slot.begin(), slot.end(), into.begin());
      std::copy(link.begin(), link.end(), into.begin() + static_cast<std::ptrdiff_t>(place.offset));
      return;
    }
  }
  read_batch_values(1, first ? kTransactions.channel : kTransactions2.channel, record);
  const std::string link = new_link(batch_link[1].view());
  using V = SlotValue;
  if (first) {
    const V values[] = {V::of_string(batch_text_1[1].view()), V::of_integer(batch_int_1[1]),
                        V::of_string(batch_text_2[1].view()), V::of_decimal(batch_number_1[1]),
                        V::of_decimal(batch_number_2[1]),     V::of_string(link),
                        V::of_integer(batch_int_2[1])};
    encode_slot(values, into);
  } else {
    const V values[] = {V::of_string(batch_text_1[1].view()), V::of_string(batch_text_2[1].view()),
                        V::of_string(batch_text_3[1].view()), V::of_decimal(batch_number_1[1]),
                        V::of_string(batch_text_4[1].view()), V::of_decimal(batch_number_2[1]),
                        V::of_decimal(batch_number_3[1]),     V::of_string(link),
                        V::of_integer(batch_int_2[1])};
    encode_slot(values, into);
  }
}

// The values of an old record into batch entry j, converted as the layout asks.
void PurgeRun::read_batch_values(std::int16_t j, int channel, std::int32_t record) {
  if (channel == kTransactions.channel) {
    rt.channels.read_record(kTransactions.channel, record, catalogue::kTransactionLayout,
                            {batch_text_1[j], batch_int_1[j], batch_text_2[j], batch_number_1[j],
                             batch_number_2[j], batch_link[j], batch_int_2[j]});
  } else {
    rt.channels.read_record(
        kTransactions2.channel, record, catalogue::kTransaction2Layout,
        {batch_text_1[j], batch_text_2[j], batch_text_3[j], batch_number_1[j], batch_text_4[j],
         batch_number_2[j], batch_number_3[j], batch_link[j], batch_int_2[j]});
  }
}

}  // namespace krz
