// After the last patient, the records the numbering reached are copied from
// the old transaction files into TRANS and TRANS2, in file order; a record
// that does not hold exactly its layout goes through its values.
#include "datafiles/catalogue.hpp"
#include "purge/file_order_copy.hpp"
#include "purge/purge_run.hpp"
#include "purge/statements.hpp"

namespace krz {
namespace {

using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients, catalogue::kTransactions,
    catalogue::kTransactions2, catalogue::kNewTransactions, catalogue::kNewTransactions2;

}  // namespace

void PurgeRun::copy_in_file_order() {
  // The patients' files wait until the copy is done: their caches' memory
  // is given back for the copy's window (their changes written out, in the
  // order their write-outs keep).
  for (int channel : {kAccounts.channel, kDates.channel, kPatients.channel}) {
    rt.channels.release_buffer(channel);
  }
  FileOrderCopy copy(chain_table, rt.channels, copy_sizes);
  const FileOrderCopy::CopyAsValues as_values = [&](int file, std::int32_t record,
                                                    std::span<std::uint8_t> into) {
    copy_as_values(copy, file, record, into);
  };
  copy.copy(0, trans_path(kTransactions.name), trans_path(kNewTransactions.name),
            kNewTransactions.channel, decimal_to_long(new_trans_next) - 1, as_values);
  copy.copy(1, trans_path(kTransactions2.name), trans_path(kNewTransactions2.name),
            kNewTransactions2.channel, decimal_to_long(new_trans2_next) - 1, as_values);
  for (int file = 0; file < 2; ++file)
    new_transaction_checksums[file] = copy.written_checksum(file);
}

// The record's values read as the layout asks and stored as writing them
// would, with the new link.
void PurgeRun::copy_as_values(const FileOrderCopy& copy, int file, std::int32_t record,
                              std::span<std::uint8_t> into) {
  const std::int16_t j = kValuesEntry;
  read_batch_values(j, catalogue::transaction_file(file).old_file.channel, record);
  const std::string link = copy.new_link(batch_link[j].view());
  using V = SlotValue;
  if (file == 0) {
    const V values[] = {V::of_string(batch_text_1[j].view()), V::of_integer(batch_int_1[j]),
                        V::of_string(batch_text_2[j].view()), V::of_decimal(batch_number_1[j]),
                        V::of_decimal(batch_number_2[j]),     V::of_string(link),
                        V::of_integer(batch_int_2[j])};
    encode_slot(values, into);
  } else {
    const V values[] = {V::of_string(batch_text_1[j].view()), V::of_string(batch_text_2[j].view()),
                        V::of_string(batch_text_3[j].view()), V::of_decimal(batch_number_1[j]),
                        V::of_string(batch_text_4[j].view()), V::of_decimal(batch_number_2[j]),
                        V::of_decimal(batch_number_3[j]),     V::of_string(link),
                        V::of_integer(batch_int_2[j])};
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
