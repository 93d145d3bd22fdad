// The warming of the successor table reads chains side by side: it must end
// on chains that loop or meet numbered records, and change nothing.
#include "datafiles/chain_warming.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace krz {
namespace {

TEST(ChainWarming, EndsOnLoopsAndNumberedRecordsAndLeavesTheTableAsItWas) {
  ChainTable table;
  table.reset(6, 2);
  table.set_link(0, "0000002");  // 1 -> 2 -> 3 -> 1: a loop
  table.set_link(1, "0000003");
  table.set_link(2, "0000001");
  table.set_link(3, "1000001");  // 4 -> TRANSRC2 1 -> END
  table.set_link(6, "END");
  table.set_link(4, "0000006");  // 5 -> 6, numbered by the copy
  table.give_number(5, 900000);  // a number, no record: not to be read as one
  table.set_link(7, "0000099");  // a link past the file
  std::vector<ChainTable::Index> before;
  for (ChainTable::Index i = 0; i < 8; ++i) before.push_back(table.successor_if_unnumbered(i));

  const std::vector<ChainTable::Index> firsts = {0, 3, 4, 7, ChainTable::kBroken};
  warm_chains(table, firsts);

  for (ChainTable::Index i = 0; i < 8; ++i) EXPECT_EQ(table.successor_if_unnumbered(i), before[i]);
  EXPECT_TRUE(table.numbered(5));
  EXPECT_EQ(table.number(5), 900000);
}

}  // namespace
}  // namespace krz
