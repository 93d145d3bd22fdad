// The steps both passes take alike on each transaction file.
#include "purge/transaction_file_steps.hpp"

#include "datafiles/catalogue.hpp"

namespace krz {

void open_old_transaction_file(Channels& channels, const StationPaths& paths, int file) {
  const catalogue::DataFile& old_file = catalogue::transaction_file(file).old_file;
  channels.open(make_temp(paths.trans_file(old_file.name)), old_file.record_length,
                old_file.channel);
}

}  // namespace krz
