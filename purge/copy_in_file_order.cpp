// After the last patient, the records the numbering reached are copied from
// the old transaction files into TRANS and TRANS2, in file order; a record
// that does not hold exactly its layout goes through its values.
#include "purge/copy_in_file_order.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "runtime/file_error.hpp"
#include "runtime/record_checks.hpp"
#include "runtime/values_io.hpp"

namespace krz {
namespace {

using catalogue::kAccounts, catalogue::kDates, catalogue::kPatients;

// The values of an old record as a read of its layout takes them, refused
// as that read refuses what does not fit the layout; the strings stay views
// of the record's slot until the channel's next use.
void read_as_layout(Channels& channels, int channel, std::int32_t record, std::string_view layout,
                    std::vector<SlotValue>& values) {
  if (auto refusal = read_refusal(file_display_name(channels.path(channel)), record,
                                  channels.record_count(channel),
                                  channels.peek_record(channel, record), layout, values)) {
    rt_raise(refusal->code, refusal->text);
  }
  values.resize(layout.size());
  for (std::size_t i = 0; i < layout.size(); ++i) values[i] = value_as_read(layout[i], values[i]);
}

// The record's values read as its layout asks and stored as writing them
// would, with the new link.
void copy_as_values(Channels& channels, const FileOrderCopy& copy, int file, std::int32_t record,
                    std::span<std::uint8_t> into, std::vector<SlotValue>& values) {
  const catalogue::TransactionFile& transaction_file = catalogue::transaction_file(file);
  read_as_layout(channels, transaction_file.old_file.channel, record, transaction_file.copy_layout,
                 values);
  SlotValue& link = values[transaction_file.link_index()];
  const std::string new_link = copy.new_link(link.text);
  link = SlotValue::of_string(new_link);
  encode_slot(values, into);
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
  std::vector<SlotValue> values;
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
