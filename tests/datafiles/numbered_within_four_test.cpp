// The table's look at four entries at once, which the copy takes its
// windows' records by, against the look at one: every entry of a table
// holding numbers, successors, ends, broken links, reached and uncopyable
// records and owners, for ranges at the first and the highest numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "datafiles/chain_table.hpp"

namespace krz::testing {
namespace {

// Numbers near the highest an entry holds, given beside the low ones.
constexpr std::int32_t kHighNumbers = (1 << 27) - 100;

ChainTable mixed_table(std::mt19937& random, std::int32_t& highest) {
  constexpr std::int64_t kFirst = 37, kSecond = 29;
  ChainTable table;
  table.reset(kFirst, kSecond);
  highest = 0;
  for (ChainTable::Index index = 0; index < kFirst + kSecond; ++index) {
    switch (random() % 7) {
      case 0:
      case 1:
        table.give_number(index, ++highest);
        break;
      case 2:
        table.give_number(index, kHighNumbers + static_cast<std::int32_t>(index));
        break;
      case 3:
        table.set_link(index, "END");
        break;
      case 4:
        table.set_link(index, "A000003");
        table.mark_reached(index);
        break;
      case 5:
        table.set_broken(index);
        table.set_uncopyable(index);
        break;
      default:
        table.set_link(index, "END");
        table.mark_reached(index);
        table.give_owner(index, static_cast<std::uint32_t>(index + 1));
        break;
    }
  }
  return table;
}

TEST(NumberedWithinFour, TellsTheFourAsTheLookAtEachOneDoes) {
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    std::int32_t highest = 0;
    const ChainTable table = mixed_table(random, highest);
    ASSERT_GE(highest, 2);
    const std::pair<std::int32_t, std::int32_t> ranges[] = {{1, highest},
                                                            {1, 1},
                                                            {highest, highest},
                                                            {2, highest - 1},
                                                            {1, highest / 2},
                                                            {highest / 2 + 1, highest},
                                                            {highest, highest + 1000},
                                                            {1, (1 << 27) - 1},
                                                            {kHighNumbers, (1 << 27) - 1},
                                                            {kHighNumbers + 20, kHighNumbers + 40},
                                                            {highest, kHighNumbers}};
    for (const auto& [first, last] : ranges) {
      if (first > last || first < 1) continue;
      for (ChainTable::Index index = 0; index + 4 <= table.total_records(); ++index) {
        unsigned expected = 0;
        for (ChainTable::Index k = 0; k < 4; ++k) {
          if (table.numbered_within(index + k, first, last)) expected |= 1u << k;
        }
        ASSERT_EQ(table.numbered_within_four(index, first, last), expected)
            << "round " << round << " entry " << index << " numbers " << first << " to " << last;
      }
    }
  }
}

}  // namespace
}  // namespace krz::testing
