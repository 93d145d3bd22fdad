// krzdata check on a small hand-made station: each defect is reported for
// its patient, and nothing else is; a sound station passes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/channels.hpp"
#include "tool_run.hpp"

namespace krz::testing {
namespace {

// A link or mark is seven characters: the first selects the file, 0 for TRANSREC and 1 for
// TRANSRC2, and the other six are the record number, so 1000005 is TRANSRC2 record 5. All zeros
// means none. Fixture::write puts them at fixed places, so a string of another length would move
// the text behind it.
struct FixturePatient {
  std::string head = "0000000", tail = "0000000";
  std::string master_mark = "0000000", dates_mark = "0000000";
  char mark_mode = '2';
  bool deleted = false;
};

// A sound station: patient 1's chain runs TRANSREC 1 -> TRANSRC2 1 ->
// TRANSREC 2; patient 2 has TRANSREC 3 alone, with a dates mark that is not
// in force (mode "1") and so never checked; patient 3 is deleted, patient 4
// has no transactions.
struct Fixture {
  // Element i is patient i + 1, held in PMAS record i + 2 because the header takes record 1. The
  // deleted patient's head and tail are not written, and the last entry keeps the defaults, that
  // is, no chain and no marks.
  std::vector<FixturePatient> patients = {
      {"0000001", "0000002", "1000001", "0000002", '2', false},
      {"0000003", "0000003", "0000003", "0000999", '1', false},
      {"", "", "", "", '2', true},
      {},
  };
  // Element i is the link stored in record i + 1 of its file. Changing one string is enough to
  // break or bend a chain, which is how several cases below do it.
  std::vector<std::string> first_links = {"1000001", "END", "END"};
  std::vector<std::string> second_links = {"0000002"};
  int header_patients_delta = 0, header_first_delta = 0, header_second_delta = 0;

  void write(const fs::path& dir) const {
    const auto name = [&](const char* file) { return make_temp((dir / file).string()); };
    const auto number = [](std::size_t n) { return text_to_decimal(std::to_string(n)); };
    Channels channels;
    channels.open_new(name("PMAS"), 210, 1);
    channels.open_new(name("DATES"), 150, 2);
    channels.open_new(name("TRANSREC"), 65, 10);
    channels.open_new(name("TRANSRC2"), 112, 11);
    // The header's sixteen values, as the first pass reads it.
    const Decimal zero = number(0);
    // The format has one letter per value, i for a 16-bit integer and b for a decimal. Values 3 to
    // 5 are next free record numbers: four patients and the header give 4 + 2 = 6, three TRANSREC
    // records give 4 and one TRANSRC2 record gives 2. A delta of -3 turns value 3 into 3, which
    // counts patient 1 alone; the unsigned sum comes out right as long as the result is not below
    // zero.
    channels.write_record(
        1, 1, "iibbbbbbbbbbbbbb",
        {std::int16_t{1}, std::int16_t{2}, number(patients.size() + 2 + header_patients_delta),
         number(first_links.size() + 1 + header_first_delta),
         number(second_links.size() + 1 + header_second_delta), zero, zero, zero, zero, zero, zero,
         zero, zero, zero, zero, zero});
    for (std::size_t i = 0; i < patients.size(); ++i) {
      const FixturePatient& p = patients[i];
      // A deleted patient is a master record holding a lone star, with no places for mark mode or
      // links.
      std::string text = "*";
      if (!p.deleted) {
        text.assign(200, 'P');
        text[115] = p.mark_mode;
        text.replace(161, 7, p.head);
        text.replace(168, 7, p.tail);
        text.replace(187, 7, p.master_mark);
      }
      // PMAS is one record ahead of DATES because of its header: patient 1 is PMAS record 2 but
      // DATES record 1.
      const auto record = static_cast<std::int32_t>(i + 1);
      channels.write_record(1, record + 1, "s", {make_temp(text)});
      std::string dates(130, 'D');
      // The deleted patient has an empty dates mark, so for it seven characters go out and none
      // come in, and its text is 123 long instead of 130.
      dates.replace(121, 7, p.dates_mark);
      channels.write_record(2, record, "siii",
                            {make_temp(dates), std::int16_t{0}, std::int16_t{0}, std::int16_t{0}});
    }
    // These writes carry no record number: the records follow one another, so the order in the
    // vector makes the numbers that the links name. The link is the sixth value here and the
    // eighth in the other file.
    for (const std::string& link : first_links) {
      channels.write(10, "sisbbsi",
                     {make_temp("x"), std::int16_t{1}, make_temp("y"), number(1), number(2),
                      make_temp(link), std::int16_t{3}});
    }
    for (const std::string& link : second_links) {
      channels.write(11, "sssbsbbsi",
                     {make_temp("a"), make_temp("b"), make_temp("c"), number(1), make_temp("d"),
                      number(2), number(3), make_temp(link), std::int16_t{4}});
    }
    for (int channel : {1, 2, 10, 11}) channels.close(channel);
    // The status and accounts files, which every run opens.
    write_bytes(dir / "IFKRZ", "\"010192\",30\n");
    write_bytes(dir / "ACCOUNTS", std::string(14 * patients.size(), '\0'));
    // It keeps an archive: what the next full purge drops (patient 1's
    // record before its marks) is not lost for good.
    fs::create_directory(dir / "krz-archive");
  }
};

// The four reachable records are three in TRANSREC and one in TRANSRC2, on the chains of patients
// 1 and 2. Patient 2's dates mark names record 999, which does not exist, so the pass also shows
// that a mark not in force is left alone.
TEST(KrzdataCheck, SoundFixturePasses) {
  TempDir dir;
  Fixture().write(dir.path());
  const ToolResult r = krzdata({"check", dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(after_station_heading(r.out),
            "4 patients (1 deleted, 1 without transactions), 2 chains, 4 transactions reachable, "
            "0 unreachable: sound\n");
}

// The records each damage below leaves no chain reaching, and whose chain
// they were cut from where its tail names them.
const std::map<std::string, std::vector<std::string>> kUnreachedAfter = {
    {"link to a missing record",
     {"notice: TRANSREC: 1 record no chain reaches: 2; it lies past the break in patient 1's "
      "chain (its tail or a mark names it); the next full purge archives it in krz-archive and "
      "drops it"}},
    {"head to a missing record",
     {"notice: TRANSREC: 1 record no chain reaches: 3; it lies past the break in patient 2's "
      "chain (its tail or a mark names it); the next full purge archives it in krz-archive and "
      "drops it"}},
    {"a record leading to itself",
     {"notice: TRANSREC: 1 record no chain reaches: 2; it lies past the break in patient 1's "
      "chain (its tail or a mark names it); the next full purge archives it in krz-archive and "
      "drops it",
      "notice: TRANSRC2: 1 record no chain reaches: 1; it lies past the break in patient 1's "
      "chain (its tail or a mark names it); the next full purge archives it in krz-archive and "
      "drops it"}},
    {"two chains meet",
     {"notice: TRANSREC: 1 record no chain reaches: 3; the next full purge archives it in "
      "krz-archive and drops it"}},
    {"header value 3 leaving out a patient with a chain",
     {"notice: TRANSREC: 1 record no chain reaches: 3; the next full purge archives it in "
      "krz-archive and drops it"}},
};

// A defect refuses the purge (exit 1); a notice says what the next full
// purge settles soundly (exit 0).
TEST(KrzdataCheck, EachDefectOrNoticeIsReportedOnceForItsPatient) {
  // The text in what is also the key into kUnreachedAfter, so a case renamed here alone would lose
  // its expected notices and fail. The report may be just the start of the line, and damage
  // changes the fixture before it is written.
  struct Case {
    const char* what;
    std::function<void(Fixture&)> damage;
    std::string report;
    bool notice = false;
    // krz's refusal of the same station, named before the defects: a quick
    // purge stops at the first record the header counts and PMAS lacks.
    std::string refusal = "";
  } cases[] = {
      {"link to a missing record", [](Fixture& f) { f.second_links[0] = "0000009"; },
       "patient 1 (PMAS record 2): the link in TRANSRC2 record 1 \"0000009\" names TRANSREC "
       "record 9, but TRANSREC has 3 records"},
      {"head to a missing record", [](Fixture& f) { f.patients[1].head = "1000005"; },
       "patient 2 (PMAS record 3): the head link \"1000005\" names TRANSRC2 record 5"},
      {"loop", [](Fixture& f) { f.first_links[1] = "0000001"; },
       "patient 1 (PMAS record 2): the chain does not reach \"END\": the link in TRANSREC record 2 "
       "\"0000001\" leads back to TRANSREC record 1 (a loop)"},
      {"loop back into the middle of the chain", [](Fixture& f) { f.first_links[1] = "1000001"; },
       "patient 1 (PMAS record 2): the chain does not reach \"END\": the link in TRANSREC record 2 "
       "\"1000001\" leads back to TRANSRC2 record 1 (a loop)"},
      {"a record leading to itself", [](Fixture& f) { f.first_links[0] = "0000001"; },
       "patient 1 (PMAS record 2): the chain does not reach \"END\": the link in TRANSREC record 1 "
       "\"0000001\" leads back to TRANSREC record 1 (a loop)"},
      {"tail in the other file than the last record, the copy mends it",
       [](Fixture& f) { f.patients[0].tail = "1000001"; },
       "notice: patient 1 (PMAS record 2): the tail link \"1000001\" is not the chain's last "
       "record, TRANSREC record 2, nor in its file; the next full purge writes the right one",
       true},
      {"tail in the last record's file, the copy mends it",
       [](Fixture& f) { f.patients[0].tail = "0000001"; },
       "notice: patient 1 (PMAS record 2): the tail link \"0000001\" is not the chain's last "
       "record, TRANSREC record 2; the next full purge writes the right one",
       true},
      {"master mark on another chain, the walk from it reaches END",
       [](Fixture& f) { f.patients[0].master_mark = "0000003"; },
       "notice: patient 1 (PMAS record 2): the master mark \"0000003\" lies off the chain; the "
       "next full purge starts at the dates mark and empties it",
       true},
      {"master mark naming a chain record by another selector",
       [](Fixture& f) { f.patients[0].master_mark = "X000001"; },
       "notice: patient 1 (PMAS record 2): the master mark \"X000001\" names TRANSRC2 record 1 "
       "of the chain, whose link there is \"1000001\"; the next full purge starts at it",
       true},
      {"dates mark naming a missing record, and so the start",
       [](Fixture& f) { f.patients[0].dates_mark = "1000009"; },
       "notice: patient 1 (PMAS record 2): the dates mark \"1000009\" names TRANSRC2 record 9, "
       "which TRANSRC2 does not have; the next full purge keeps patient 1's whole chain",
       true},
      {"master mark in force in mode 1 on an earlier patient's chain",
       [](Fixture& f) { f.patients[1].master_mark = "0000001"; },
       "notice: patient 2 (PMAS record 3): the master mark \"0000001\" lies on patient 1's "
       "chain; the next full purge keeps patient 2's whole chain",
       true},
      {"master mark in force in mode 1 on a later patient's chain",
       [](Fixture& f) {
         // Mode 1 takes patient 1's dates mark out of force, so the master mark on the other chain
         // is the one thing left to judge.
         f.patients[0].mark_mode = '1';
         f.patients[0].master_mark = "0000003";
       },
       "notice: patient 1 (PMAS record 2): the master mark \"0000003\" lies on patient 2's "
       "chain; the next full purge keeps patient 1's whole chain",
       true},
      {"unknown mark mode without marks",
       [](Fixture& f) {
         // The expected notice speaks of an unknown mode with no mark set. Patient 2 starts out
         // with both marks filled, so both are cleared along with the change of mode.
         f.patients[1].mark_mode = '7';
         f.patients[1].master_mark = "0000000";
         f.patients[1].dates_mark = "0000000";
       },
       "notice: patient 2 (PMAS record 3): the mark mode \"7\" is not \"0\", \"1\" or \"2\" "
       "and no mark is set, so the rules give the copy no start; the next full purge keeps "
       "patient 2's whole chain",
       true},
      {"two chains meet",
       [](Fixture& f) {
         // Patient 2 joins patient 1's chain at its second record. Tail and master mark move along
         // to records of that chain, so that the meeting is the only defect, and TRANSREC record 3
         // is left with no chain, as kUnreachedAfter expects.
         f.patients[1].head = "1000001";
         f.patients[1].tail = "0000002";
         f.patients[1].master_mark = "1000001";
       },
       "patient 2 (PMAS record 3): TRANSRC2 record 1 is reached by this chain and by the chain of "
       "patient 1"},
      {"header value 3", [](Fixture& f) { f.header_patients_delta = 1; },
       "header (PMAS record 1): value 3 is 7, but PMAS has 5 records (next free 6)", false,
       "krz refuses the station: RN: read of PMAS record 6: beyond the end (5 records) (line 183, "
       "PMAS record 6)"},
      {"header value 3 leaving out a patient with a chain",
       [](Fixture& f) { f.header_patients_delta = -3; },
       "header (PMAS record 1): value 3 is 3, but PMAS has 5 records (next free 6); record 3 "
       "after the last counted patient holds transaction links"},
      {"header value 4", [](Fixture& f) { f.header_first_delta = -1; },
       "notice: header (PMAS record 1): value 4 is 3, but TRANSREC has 3 records (next free 4); "
       "the next full purge sets it",
       true},
      {"header value 5", [](Fixture& f) { f.header_second_delta = 3; },
       "notice: header (PMAS record 1): value 5 is 5, but TRANSRC2 has 1 records (next free 2)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Fixture fixture;
    c.damage(fixture);
    fixture.write(dir.path());
    const ToolResult r = krzdata({"check", dir.path().string()});
    EXPECT_EQ(r.status, c.notice ? 0 : 1);
    auto lines = lines_of(after_station_heading(r.out));
    // The refusal has to be the first line. Taking it off leaves the same shape as in the other
    // cases, so the checks below serve for both; the assertion keeps front() off an empty vector.
    if (!c.refusal.empty()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), c.refusal);
      lines.erase(lines.begin());
    }
    // The records the damage leaves unreached are a notice of their own,
    // given after the patients' findings.
    const auto unreached = kUnreachedAfter.find(c.what);
    // The lines are then the finding, the notices and the summary. A record leading to itself
    // gives two notices, so four lines are expected, and removing the middle two leaves the pair
    // checked below.
    if (unreached != kUnreachedAfter.end()) {
      const std::vector<std::string>& notices = unreached->second;
      ASSERT_EQ(lines.size(), 2 + notices.size()) << r.out;
      EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1), notices);
      lines.erase(lines.begin() + 1, lines.end() - 1);
    }
    // The finding and the summary, nothing else: a damage reported twice, or for a second patient
    // too, fails here.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].substr(0, c.report.size()), c.report) << lines[0];
    // A refusal by krz counts as a defect of its own, so header value 3 set to 7 gives two; a
    // notice leaves the station sound.
    EXPECT_NE(lines[1].find(c.notice            ? ": sound, 1 notice"
                            : c.refusal.empty() ? ": 1 defect"
                                                : ": 2 defects"),
              std::string::npos)
        << lines[1];
  }
}

TEST(KrzdataCheck, DirectoriesApartAndUnreadableFiles) {
  TempDir dir;
  Fixture().write(dir.path());
  fs::create_directories(dir / "trans");
  // Both transaction files move, while ACCOUNTS is copied and so stays in the data directory too.
  // The same move leaves the first directory without TRANSREC for the second half of the test.
  for (const char* name : {"TRANSREC", "TRANSRC2"}) fs::rename(dir / name, dir / "trans" / name);
  fs::copy(dir / "ACCOUNTS", dir / "trans" / "ACCOUNTS");
  EXPECT_EQ(
      krzdata({"check", "--data-dir", dir.path().string(), "--trans-dir", (dir / "trans").string()})
          .status,
      0);
  // Without TRANSREC a full purge stops at its open: a refusal, named as krz
  // names it.
  const ToolResult missing = krzdata({"check", dir.path().string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("FO: cannot open TRANSREC: "), std::string::npos) << missing.out;
  // Naming no station gives status 2, apart from 0 for a sound station and 1 for defects or a
  // refusal.
  EXPECT_EQ(krzdata({"check"}).status, 2);
}

}  // namespace
}  // namespace krz::testing
