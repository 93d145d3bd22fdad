// After the last patient, the records the numbering reached are copied from
// the old transaction files into TRANS and TRANS2, in file order; a record
// that does not hold exactly its layout goes through its values.
#include "purge/copy_in_file_order.hpp"

#include "datafiles/catalogue.hpp"
#include "purge/transaction_values.hpp"

namespace krz {
namespace {

using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients, catalogue::kTransactions,
    catalogue::kTransactions2;

// The values of an old record, converted as the layout asks.
void read_values(Channels& channels, int channel, std::int32_t record, TransactionValues& v) {
  if (channel == kTransactions.channel) {
    channels.read_record(kTransactions.channel, record, catalogue::kTransactionLayout,
                         {v.text_1, v.int_1, v.text_2, v.number_1, v.number_2, v.link, v.int_2});
  } else {
    channels.read_record(kTransactions2.channel, record, catalogue::kTransaction2Layout,
                         {v.text_1, v.text_2, v.text_3, v.number_1, v.text_4, v.number_2,
                          v.number_3, v.link, v.int_2});
  }
}

// The record's values read as the layout asks and stored as writing them
// would, with the new link.
void copy_as_values(Channels& channels, const FileOrderCopy& copy, int file, std::int32_t record,
                    std::span<std::uint8_t> into, TransactionValues& v) {
  read_values(channels, catalogue::transaction_file(file).old_file.channel, record, v);
  const std::string link = copy.new_link(v.link.view());
  using V = SlotValue;
  if (file == 0) {
    const V values[] = {V::of_string(v.text_1.view()), V::of_integer(v.int_1),
                        V::of_string(v.text_2.view()), V::of_decimal(v.number_1),
                        V::of_decimal(v.number_2),     V::of_string(link),
                        V::of_integer(v.int_2)};
    encode_slot(values, into);
  } else {
    const V values[] = {V::of_string(v.text_1.view()), V::of_string(v.text_2.view()),
                        V::of_string(v.text_3.view()), V::of_decimal(v.number_1),
                        V::of_string(v.text_4.view()), V::of_decimal(v.number_2),
                        V::of_decimal(v.number_3),     V::of_string(link),
                        V::of_integer(v.int_2)};
    encode_slot(values, into);
  }
}

}  // namespace

CopiedChecksums copy_in_file_order(Channels& channels, const StationPaths& paths,
                                   const ChainTable& table, FileOrderCopySizes sizes,
                                   const NextNumbers& numbers) {
  // The patients' files wait until the copy is done: their caches' memory
  // is given back for the copy's window (their changes written out, in the
  // order their write-outs keep).
  for (int channel : {kAccounts.channel, kDates.channel, kPatients.channel}) {
    channels.release_buffer(channel);
  }
  FileOrderCopy copy(table, channels, sizes);
  TransactionValues values;
  const FileOrderCopy::CopyAsValues as_values = [&](int file, std::int32_t record,
                                                    std::span<std::uint8_t> into) {
    copy_as_values(channels, copy, file, record, into, values);
  };
  for (int file = 0; file < 2; ++file) {
    const catalogue::TransactionFile& old_and_new = catalogue::transaction_file(file);
    copy.copy(file, paths.trans_file(old_and_new.old_file.name),
              paths.trans_file(old_and_new.new_file.name), old_and_new.new_file.channel,
              decimal_to_long(numbers.of[file]) - 1, as_values);
  }
  CopiedChecksums checksums;
  for (int file = 0; file < 2; ++file) checksums.of[file] = copy.written_checksum(file);
  return checksums;
}

}  // namespace krz
