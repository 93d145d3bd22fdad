// After the last patient of a full purge's first pass, the records the
// numbering reached are copied from the old transaction files into TRANS
// and TRANS2 in file order; a record that does not hold exactly its layout
// goes through its values.
#pragma once

#include <cstdint>

#include "datafiles/chain_table.hpp"
#include "purge/file_order_copy.hpp"
#include "purge/patient_variables.hpp"
#include "purgefiles/station_paths.hpp"
#include "runtime/channels.hpp"

namespace krz {

// The CRC-32C of TRANS and TRANS2 as the copy wrote them, for the journal.
struct CopiedChecksums {
  std::uint32_t of[2] = {0, 0};
};

CopiedChecksums copy_in_file_order(Channels& channels, const StationPaths& paths,
                                   const ChainTable& table, FileOrderCopySizes sizes,
                                   const NextNumbers& numbers);

}  // namespace krz
