// Full purge of one patient's chain: the choice of the start link, the copy
// into the new transaction files with renumbered links, and the new marks.
#include <gtest/gtest.h>

#include "runtime/channels.hpp"
#include "runtime/record_slot.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

struct ChainCase {
  const char* what;
  Patient patient;
  std::vector<Transaction> first, second;  // old TRANSREC, TRANSRC2
  std::vector<Transaction> new_first, new_second;
  PatientLinks links;  // head, tail, master mark, dates mark after the purge
};

// T1 -> T2 -> T3 -> END, all in TRANSREC.
const std::vector<Transaction> kThree = {{"T1", "0000002"}, {"T2", "0000003"}, {"T3", "END"}};

// The link to record n of the first transaction file.
std::string first_file_link(int n) {
  std::string digits = std::to_string(n);
  return std::string(7 - digits.size(), '0') + digits;
}

std::vector<Transaction> straight_chain(int length) {
  std::vector<Transaction> chain;
  for (int n = 1; n <= length; ++n) {
    chain.push_back(
        {std::string("T").append(std::to_string(n)), n == length ? "END" : first_file_link(n + 1)});
  }
  return chain;
}

std::vector<ChainCase> cases() {
  std::vector<ChainCase> c;
  c.push_back({"rule 1: head is the master mark, the whole chain is kept",
               patient('2', "0000001", "0000003", "0000001", "0000003"),
               kThree,
               {},
               {{"T1", "0000002"}, {"T2", "0000003"}, {"T3", "END"}},
               {},
               {"0000001", "0000003", "0000001", "0000003"}});
  c.push_back({"rule 2: equal marks start the copy",
               patient('2', "0000001", "0000003", "0000002", "0000002"),
               kThree,
               {},
               {{"T2", "0000002"}, {"T3", "END"}},
               {},
               {"0000001", "0000002", "0000001", "0000001"}});
  c.push_back({"rule 3: only the dates mark is set",
               patient('2', "0000001", "0000003", "0000000", "0000002"),
               kThree,
               {},
               {{"T2", "0000002"}, {"T3", "END"}},
               {},
               {"0000001", "0000002", "0000000", "0000001"}});
  c.push_back({"rule 4: only the master mark is set",
               patient('2', "0000001", "0000003", "0000002", "0000000"),
               kThree,
               {},
               {{"T2", "0000002"}, {"T3", "END"}},
               {},
               {"0000001", "0000002", "0000001", "0000000"}});
  c.push_back({"rule 5: the walk meets the dates mark after the master mark",
               patient('2', "0000001", "0000003", "0000002", "0000003"),
               kThree,
               {},
               {{"T2", "0000002"}, {"T3", "END"}},
               {},
               {"0000001", "0000002", "0000001", "0000002"}});
  c.push_back({"rule 5: the walk reaches the end, the dates mark comes first",
               patient('2', "0000001", "0000003", "0000003", "0000002"),
               kThree,
               {},
               {{"T2", "0000002"}, {"T3", "END"}},
               {},
               {"0000001", "0000002", "0000002", "0000001"}});
  c.push_back({"mode 1: the dates mark follows the master mark",
               patient('1', "0000001", "0000003", "0000002", "0000003"),
               kThree,
               {},
               {{"T2", "0000002"}, {"T3", "END"}},
               {},
               {"0000001", "0000002", "0000001", "0000001"}});
  c.push_back({"a chain of one record",
               patient('2', "0000001", "0000001", "0000001", "0000000"),
               {{"T1", "END"}},
               {},
               {{"T1", "END"}},
               {},
               {"0000001", "0000001", "0000001", "0000000"}});
  c.push_back({"a chain alternating between the two files",
               patient('2', "0000001", "1000002", "0000001", "1000001"),
               {{"A1", "1000001"}, {"A3", "1000002"}},
               {{"B2", "0000002"}, {"B4", "END"}},
               {{"A1", "1000001"}, {"A3", "1000002"}},
               {{"B2", "0000002"}, {"B4", "END"}},
               {"0000001", "1000002", "0000001", "1000001"}});
  c.push_back({"a chain starting in the second file",
               patient('2', "1000002", "0000001", "1000002", "0000000"),
               {{"A2", "END"}},
               {{"unreached", "END"}, {"B1", "0000001"}},
               {{"A2", "END"}},
               {{"B1", "0000001"}},
               {"1000001", "0000001", "1000001", "0000000"}});
  c.push_back({"odd selectors: a successor keeps its own, head and tail become 1",
               patient('2', "X000001", "Y000002", "X000001", "0000000"),
               {},
               {{"B1", "Y000002"}, {"B2", "END"}},
               {},
               {{"B1", "Y000002"}, {"B2", "END"}},
               {"1000001", "1000002", "1000001", "0000000"}});
  return c;
}

RunResult full_purge(Station& station, const std::vector<Patient>& patients,
                     const std::vector<Transaction>& first,
                     const std::vector<Transaction>& second) {
  station.write_status("010192", 7);
  station.write_patients(patients);
  station.write_transactions(first, second);
  station.write_handover();
  return station.run_krz();
}

void expect_transactions(const std::vector<Transaction>& actual,
                         const std::vector<Transaction>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].payload, expected[i].payload) << "record " << i + 1;
    EXPECT_EQ(actual[i].link, expected[i].link) << "record " << i + 1;
  }
}

TEST(ChainCopy, StartLinkRulesAndRenumbering) {
  for (const ChainCase& c : cases()) {
    SCOPED_TRACE(c.what);
    Station station;
    RunResult result = full_purge(station, {c.patient}, c.first, c.second);
    ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
    expect_transactions(station.read_transactions("TRANSREC", false), c.new_first);
    expect_transactions(station.read_transactions("TRANSRC2", true), c.new_second);
    PatientLinks links = links_of(station, 1);
    EXPECT_EQ(links.head, c.links.head);
    EXPECT_EQ(links.tail, c.links.tail);
    EXPECT_EQ(links.master_mark, c.links.master_mark);
    EXPECT_EQ(links.dates_mark, c.links.dates_mark);
  }
}

// The copy takes records 32 at a time while their successors' entries are
// fetched: a chain that fills the batch exactly, one record more or less, and
// one over two batches; the links must run on across each batch boundary.
TEST(ChainCopy, ChainsAroundThePendingBatch) {
  for (int length : {31, 32, 33, 65}) {
    SCOPED_TRACE(length);
    Station station;
    std::vector<Transaction> chain = straight_chain(length);
    std::string tail = first_file_link(length);
    RunResult result =
        full_purge(station, {patient('2', "0000001", tail, "0000001", "0000000")}, chain, {});
    ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
    expect_transactions(station.read_transactions("TRANSREC", false), chain);
    EXPECT_EQ(links_of(station, 1).tail, tail);
  }
}

// The mark that is not the start is found again as a successor in the copy.
TEST(ChainCopy, MovedMarkFollowsTheOtherMark) {
  Station station;
  // Chain 1 -> 2 -> 3 -> 4 -> END; head is the dates mark, so the copy starts
  // at the head and meets the master mark at record 3.
  std::vector<Transaction> chain = straight_chain(4);
  RunResult result =
      full_purge(station, {patient('2', "0000001", "0000004", "0000003", "0000001")}, chain, {});
  ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
  PatientLinks links = links_of(station, 1);
  EXPECT_EQ(links.head, "0000001");
  EXPECT_EQ(links.master_mark, "0000003");
  EXPECT_EQ(links.dates_mark, "0000001");
}

// A record is copied as its values, not as its bytes: numbers stored as
// integers where the layout has Decimals become Decimals (record 2), and a
// value beyond those of the layout is left behind (record 3), as reading and
// writing the values do.
TEST(ChainCopy, RecordsHoldingOtherKindsOfValuesAreCopiedAsTheirValues) {
  Station station;
  station.write_status("010192", 7);
  station.write_patients({patient('1', "0000001", "0000003", "0000001", "0000000")});
  station.write_transactions(kThree, {});
  const std::string old_path = (station.trans_dir() / "TRANSREC").string();
  {
    Channels channels;
    channels.open(make_temp(old_path), 65, 10);
    channels.write_record(10, 2, "sisiisi",
                          {make_temp("T2"), std::int16_t{2}, make_temp("x"), std::int16_t{5},
                           std::int16_t{6}, make_temp("0000003"), std::int16_t{7}});
    channels.write_record(
        10, 3, "sisbbsis",
        {make_temp("T3"), std::int16_t{3}, make_temp("x"), decimal_from_integer(1),
         decimal_from_integer(2), make_temp("END"), std::int16_t{7}, make_temp("extra")});
    channels.close(10);
  }
  station.write_handover();
  RunResult result = station.run_krz();
  ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
  expect_transactions(station.read_transactions("TRANSREC", false), kThree);

  Channels channels;
  channels.open(make_temp(old_path), 65, 10);
  std::vector<SlotValue> stored;
  ASSERT_FALSE(decode_slot(channels.peek_record(10, 2), stored).has_value());
  ASSERT_EQ(stored.size(), 7u);
  EXPECT_EQ(stored[3].kind, SlotValue::Kind::kDecimal);
  EXPECT_EQ(decimal_to_string(stored[3].decimal), "5");
  EXPECT_EQ(stored[4].kind, SlotValue::Kind::kDecimal);
  EXPECT_EQ(decimal_to_string(stored[4].decimal), "6");
  ASSERT_FALSE(decode_slot(channels.peek_record(10, 3), stored).has_value());
  EXPECT_EQ(stored.size(), 7u);
}

}  // namespace
}  // namespace krz::testing
