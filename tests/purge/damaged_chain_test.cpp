// Damaged chains and full transaction files stop the first pass before any
// harm: a loop is found by the walk or by the copy, and no link number past
// six digits is given.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "runtime/channels.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

struct DamagedStation {
  Station station;
  Snapshot before;

  DamagedStation(const std::vector<Patient>& patients, const std::vector<Transaction>& first,
                 const std::vector<Transaction>& second) {
    station.write_status("010192", 7);
    station.write_patients(patients);
    station.write_transactions(first, second);
    station.write_handover();
    before = snapshot(station);
  }
  DamagedStation(const Patient& p, const std::vector<Transaction>& first,
                 const std::vector<Transaction>& second)
      : DamagedStation(std::vector<Patient>{p}, first, second) {}

  // What krzdata check prints for the station, and its exit status.
  std::pair<int, std::string> check() const {
    const KrzdataResult r = run_krzdata(station, "check");
    return {r.status, r.output};
  }
  int check_status() const { return check().first; }

  // A refused purge changes no byte of the station, nor the date.
  void expect_untouched() const {
    EXPECT_EQ(snapshot(station), before);
    EXPECT_EQ(station.status_values()[0], "010192");
  }
};

Patient patient(char mode, std::string head, std::string master, std::string dates) {
  Patient p;
  p.mark_mode = mode;
  p.head = p.tail = std::move(head);
  p.master_mark = std::move(master);
  p.dates_mark = std::move(dates);
  return p;
}

// Replaces one of the PMAS header's first values (3 to 5), the others kept.
void set_header_text(const Station& station, int value, const std::string& number) {
  Channels channels;
  channels.open(make_temp((station.data_dir() / "PMAS").string()), 210, 1);
  std::int16_t first = 0, second = 0;
  Decimal values[3];
  channels.read_record(1, 1, "iibbb", {first, second, values[0], values[1], values[2]});
  values[value - 3] = text_to_decimal(number);
  channels.write_record(1, 1, "iibbb", {first, second, values[0], values[1], values[2]});
  channels.close(1);
}
void set_header_value(const Station& station, int value, int number) {
  set_header_text(station, value, std::to_string(number));
}

// The verification stores no line of its own: the last one stored before it
// is the opening of ACCOUNTS.
constexpr std::int16_t kVerificationLine = 177;

void expect_zafail(const RunResult& result, const std::string& code, std::int16_t line,
                   const std::string& text_part, const std::string& record = "2") {
  ASSERT_EQ(result.started, "ZAFAIL") << result.error_output;
  ASSERT_TRUE(result.received);
  std::string_view text = result.received->error_text().view();
  EXPECT_EQ(text.substr(0, 2), code) << text;
  EXPECT_NE(text.find(text_part), std::string_view::npos) << text;
  EXPECT_EQ(result.received->error_line(), line);
  EXPECT_EQ(result.received->error_detail_1().view(), record);
}

TEST(DamagedChain, LoopFoundBeforeTheWalk) {
  // T1 -> T2 -> T3 -> T2 ...; the walk from the master mark T2 would never
  // meet the dates mark.
  DamagedStation s(patient('2', "0000001", "0000002", "1000001"),
                   {{"T1", "0000002"}, {"T2", "0000003"}, {"T3", "0000002"}}, {{"U1", "END"}});
  EXPECT_EQ(s.check_status(), 1);
  RunResult result = s.station.run_krz();
  expect_zafail(result, "DC", kVerificationLine, "patient 1 (PMAS record 2)");
  s.expect_untouched();
}

TEST(DamagedChain, LoopFoundBeforeTheCopy) {
  DamagedStation s(patient('2', "0000001", "0000001", "0000000"),
                   {{"T1", "0000002"}, {"T2", "0000001"}}, {});
  EXPECT_EQ(s.check_status(), 1);
  RunResult result = s.station.run_krz();
  expect_zafail(result, "DC", kVerificationLine, "patient 1");
  s.expect_untouched();
  EXPECT_FALSE(fs::exists(s.station.trans_dir() / "TRANS"));
}

// No chain is damaged: the rules give this patient's copy no start, and the
// whole chain is kept.
TEST(DamagedChain, UnknownMarkModeWithoutMarks) {
  DamagedStation s(patient('7', "0000001", "0000000", "0000000"), {{"T1", "END"}}, {});
  EXPECT_EQ(s.check_status(), 0);
  RunResult result = s.station.run_krz();
  ASSERT_EQ(result.started, "ZAMENU") << result.error_output;
  const PatientLinks links = links_of(s.station, 1);
  EXPECT_EQ(links.head, "0000001");
  EXPECT_EQ(links.master_mark, "0000001");
  EXPECT_EQ(links.dates_mark, "0000001");
}

// Bytes of a damaged station that a terminal would obey (an escape
// sequence, a bell) reach neither the operator through check nor ZAFAIL's
// text as they are: both show them escaped.
TEST(DamagedChain, ControlBytesOfTheFilesReachMessagesEscaped) {
  struct Case {
    const char* what;
    Patient patient;
    std::vector<Transaction> first;
    std::string shown;
    bool refused = true;  // else only check shows it, in a notice
  } cases[] = {
      {"link",
       patient('0', "0000001", "0000000", "0000000"),
       {{"T1", "\x1b]2;X\x07"}},
       "\"\\x1B]2;X\\x07\""},
      {"mark mode",
       patient('\x1b', "0000001", "0000000", "0000000"),
       {{"T1", "END"}},
       "\"\\x1B\"",
       false},
  };
  const auto all_printable = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DamagedStation s(c.patient, c.first, {});
    const auto [status, report] = s.check();
    EXPECT_EQ(status, c.refused ? 1 : 0);
    EXPECT_TRUE(all_printable(report)) << report;
    EXPECT_NE(report.find(c.shown), std::string::npos) << report;
    if (!c.refused) continue;
    RunResult result = s.station.run_krz();
    expect_zafail(result, "DC", kVerificationLine, c.shown);
    EXPECT_TRUE(all_printable(result.received->error_text().view()));
    s.expect_untouched();
  }
}

// The refusal says a full purge seems interrupted only where the files show
// a second pass that had begun: POINTER beside TRANS and TRANS2, or a link
// past its old file's end that the new file holds. TRANS and TRANS2 alone
// are what a first pass that failed leaves too.
TEST(DamagedChain, InterruptionIsNamedOnlyWhereTheFilesShowIt) {
  struct Case {
    const char* what;
    std::string head;
    int trans_records, trans2_records;  // -1: no such file
    bool pointer, named;
  } cases[] = {
      {"TRANS holds the record the head names", "0000004", 4, 1, false, true},
      {"TRANS2 holds the record the head names", "1000003", 1, 3, false, true},
      {"TRANS ends before that record", "0000004", 3, 1, false, false},
      {"the selector's own new file ends before it", "1000003", 4, 2, false, false},
      {"POINTER beside TRANS and TRANS2", "0000004", 1, 1, true, true},
      {"POINTER without TRANS2", "0000004", 4, -1, true, false},
      {"no work files at all", "0000004", -1, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DamagedStation s(patient('0', c.head, "0000000", "0000000"), {{"T1", "END"}, {"T2", "END"}},
                     {{"U1", "END"}, {"U2", "END"}});
    const fs::path trans = s.station.trans_dir();
    auto leave = [&](const char* name, int records, std::size_t length) {
      if (records >= 0) std::ofstream(trans / name) << std::string(records * length, 'x');
    };
    leave("TRANS", c.trans_records, 65);
    leave("TRANS2", c.trans2_records, 112);
    if (c.pointer) std::ofstream(trans / "POINTER") << "2,\"0000001\"\r\n";
    s.before = snapshot(s.station);
    RunResult result = s.station.run_krz();
    expect_zafail(result, "DC", kVerificationLine, "patient 1 (PMAS record 2)");
    const std::string_view text = result.received->error_text().view();
    EXPECT_EQ(text.find("a full purge seems to have been interrupted") != std::string_view::npos,
              c.named)
        << text;
    s.expect_untouched();
  }
}

// Each kind of damage stops a full purge before it changes anything, with
// the first defect's patient and record, and krzdata check reports the same.
TEST(DamagedChain, EveryDefectKindIsRefusedBeforeAnyChange) {
  // Patient 1: TRANSREC 1 -> TRANSRC2 1 -> TRANSREC 2; patient 2: TRANSREC 3.
  struct Case {
    const char* what;
    std::function<void(std::vector<Patient>&, std::vector<Transaction>&, std::vector<Transaction>&)>
        damage;
    std::string text;
    std::string record;
  } cases[] = {
      {"missing record", [](auto&, auto&, auto& second) { second[0].link = "0000009"; },
       "patient 1 (PMAS record 2): the link in TRANSRC2 record 1 \"0000009\" names TRANSREC "
       "record 9, but TRANSREC has 3 records",
       "2"},
      {"loop", [](auto&, auto& first, auto&) { first[1].link = "0000001"; },
       "patient 1 (PMAS record 2): the chain does not reach \"END\"", "2"},
      {"shared record: one chain's end runs into another",
       [](auto&, auto& first, auto&) { first[2].link = "1000001"; },
       "patient 2 (PMAS record 3): TRANSRC2 record 1 is reached by this chain and by the chain "
       "of patient 1",
       "3"},
      {"shared record: a head inside another chain",
       [](auto& patients, auto&, auto&) {
         patients[1].head = patients[1].master_mark = "1000001";
         patients[1].tail = "0000002";
       },
       "patient 2 (PMAS record 3): TRANSRC2 record 1 is reached by this chain and by the chain "
       "of patient 1",
       "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Patient> patients = {patient('2', "0000001", "0000001", "1000001"),
                                     patient('1', "0000003", "0000003", "0000000")};
    patients[0].tail = "0000002";
    std::vector<Transaction> first = {{"T1", "1000001"}, {"T2", "END"}, {"T3", "END"}};
    std::vector<Transaction> second = {{"U1", "0000002"}};
    c.damage(patients, first, second);
    DamagedStation s(patients, first, second);
    const auto [status, report] = s.check();
    EXPECT_EQ(status, 1);
    EXPECT_NE(report.find(c.text), std::string::npos) << report;
    RunResult result = s.station.run_krz();
    expect_zafail(result, "DC", kVerificationLine, c.text, c.record);
    s.expect_untouched();
  }
}

// The header's next-patient value must name exactly the records PMAS
// holds; records past it may only be without transactions.
TEST(DamagedChain, HeaderDisagreeingWithPmasIsRefused) {
  struct Case {
    const char* what;
    int next_patient;
    std::string text;
  } cases[] = {
      {"too low, a patient with a chain left out", 3,
       "value 3 is 3, but PMAS has 3 records (next free 4); record 3 after the last counted "
       "patient holds transaction links"},
      {"zero", 0, "value 3 is 0, but PMAS has 3 records"},
      {"too high", 9, "value 3 is 9, but PMAS has 3 records (next free 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station station;
    station.write_status("010192", 7);
    station.write_patients({patient('2', "0000001", "0000001", "0000000"),
                            patient('2', "0000002", "0000002", "0000000")});
    station.write_transactions({{"T1", "END"}, {"T2", "END"}}, {});
    station.write_handover();
    set_header_value(station, 3, c.next_patient);
    const Snapshot before = snapshot(station);
    RunResult result = station.run_krz();
    expect_zafail(result, "DC", kVerificationLine, "header (PMAS record 1): " + c.text, "0");
    EXPECT_EQ(snapshot(station), before);
  }
}

// The purge's loop compares each record with value 3 less one as Decimals:
// at 3.5 it stops after record 2, so patient 2's chain is never numbered
// and its links would name the wrong records of the new file. Counted by
// rounding, the value would seem to take in record 3.
TEST(DamagedChain, FractionalPatientCountLeavingAChainOutIsRefused) {
  Station station;
  station.write_status("010192", 7);
  station.write_patients({patient('2', "0000001", "0000001", "0000000"),
                          patient('2', "0000002", "0000002", "0000000")});
  station.write_transactions({{"T1", "END"}, {"T2", "END"}}, {});
  station.write_handover();
  set_header_text(station, 3, "3.5");
  const std::string text =
      "value 3 is 3.5, but PMAS has 3 records (next free 4); record 3 after the last counted "
      "patient holds transaction links";
  const KrzdataResult check = run_krzdata(station, "check");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.output.find(text), std::string::npos) << check.output;
  const Snapshot before = snapshot(station);
  RunResult result = station.run_krz();
  expect_zafail(result, "DC", kVerificationLine, "header (PMAS record 1): " + text, "0");
  EXPECT_EQ(snapshot(station), before);
}

// Records past the counted patients that hold no chain are no defect.
TEST(DamagedChain, ChainlessRecordsPastTheHeaderAreAccepted) {
  Station station;
  station.write_status("010192", 7);
  Patient chainless;
  station.write_patients({patient('2', "0000001", "0000001", "0000000"), chainless});
  station.write_transactions({{"T1", "END"}}, {});
  station.write_handover();
  set_header_value(station, 3, 3);
  RunResult result = station.run_krz();
  EXPECT_EQ(result.started, "ZAMENU") << result.error_output;
}

TEST(DamagedChain, NoLinkNumberPastTheLimitRefusedBeforeAnyChange) {
  std::vector<Transaction> chain;
  for (int n = 1; n <= 5; ++n) {
    chain.push_back({"T" + std::to_string(n), n == 5 ? "END" : "000000" + std::to_string(n + 1)});
  }
  // Patient 2 needs five numbers where three can be given; patient 1 has no
  // chain, so ZAFAIL receives patient 2's record.
  Patient chainless = patient('2', "0000000", "0000000", "0000000");
  Patient p = patient('2', "0000001", "0000001", "0000000");
  p.tail = "0000005";
  DamagedStation s({chainless, p}, chain, {});
  RunResult result =
      s.station.run_in_process([](PurgeRun& run) { run.set_highest_link_number(3); });
  expect_zafail(result, "TF", 123, "TRANS would need record 4", "3");
  s.expect_untouched();
}

}  // namespace
}  // namespace krz::testing
