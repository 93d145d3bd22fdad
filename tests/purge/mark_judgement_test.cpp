// Stray marks, links with other selector characters and wrong tails, judged
// by what the purge's rules do with them: a full purge refuses a station
// only where a chain itself is damaged; a patient whose marks would start
// the copy off the patient's own chain, or give it no start, is kept whole,
// and a tail in the other file than the chain's last record is mended.
// Every station purges to exactly the files the reference of the rules,
// with those mends, makes.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "rules_reference.hpp"
#include "station.hpp"

namespace krz::testing {
namespace {

void write_station(Station& station, const ReferenceStation& s) {
  station.write_status("010192", 7);  // a full purge is due
  station.write_patients(s.patients);
  station.write_transactions(s.files[0], s.files[1]);
  station.write_handover();
}

std::string describe(const std::vector<Transaction>& records) {
  std::string text;
  for (const Transaction& t : records) text += t.payload + ":" + t.link + " ";
  return text;
}

// The station after the run holds what the reference's run made: every
// patient's texts with its new links, the new transaction files, BILLING
// and the header's next free records.
void expect_as_reference(const Station& station, const ReferenceStation& in,
                         const ReferenceResult& ref) {
  for (std::size_t i = 0; i < in.patients.size(); ++i) {
    if (in.patients[i].deleted) continue;
    SCOPED_TRACE("patient " + std::to_string(i + 1));
    Patient expected = in.patients[i];
    expected.head = ref.links[i].head;
    expected.tail = ref.links[i].tail;
    expected.master_mark = ref.links[i].master_mark;
    expected.dates_mark = ref.links[i].dates_mark;
    const int number = static_cast<int>(i + 1);
    EXPECT_EQ(station.patient_text(number), Station::make_patient_text(expected, number));
    EXPECT_EQ(station.dates_text(number), Station::make_dates_text(expected, number));
  }
  EXPECT_EQ(describe(station.read_transactions("TRANSREC", false)), describe(ref.files[0]));
  EXPECT_EQ(describe(station.read_transactions("TRANSRC2", true)), describe(ref.files[1]));
  std::vector<int> billing;
  for (Decimal d : station.billing()) billing.push_back(decimal_to_long(d));
  EXPECT_EQ(billing, ref.billing);
  const std::vector<Decimal> header = station.header();
  EXPECT_EQ(decimal_to_long(header[1]), static_cast<int>(ref.files[0].size()) + 1);
  EXPECT_EQ(decimal_to_long(header[2]), static_cast<int>(ref.files[1].size()) + 1);
}

// The purge log's count of the patients kept whole, from the run's line.
nlohmann::json kept_whole_logged(const Station& station) {
  std::ifstream in(station.status_dir() / "KRZLOG");
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return nlohmann::json::parse(last)["totals"]["patients_kept_whole"];
}

// Runs krz on the station: refused at ZAFAIL with "DC" and nothing changed
// exactly when the run would fail, else the reference's files, with the
// patients kept whole counted in the purge log.
void expect_purge_follows_the_rules(const ReferenceStation& in) {
  const ReferenceResult ref = reference_full_purge(in);
  Station station;
  write_station(station, in);
  const Snapshot before = snapshot(station);
  const RunResult result = station.run_krz();
  if (ref.harms()) {
    ASSERT_EQ(result.started, "ZAFAIL") << result.error_output;
    ASSERT_TRUE(result.received);
    EXPECT_EQ(result.received->error_text().view().substr(0, 3), "DC:")
        << result.received->error_text().view();
    EXPECT_TRUE(snapshot(station) == before);
    return;
  }
  ASSERT_EQ(result.started, "ZAMENU")
      << (result.received ? std::string(result.received->error_text().view()) : "");
  expect_as_reference(station, in, ref);
  EXPECT_EQ(kept_whole_logged(station), ref.kept_whole());
}

// Patient 1's chain: TRANSREC 1 -> TRANSRC2 1 -> TRANSREC 2 -> TRANSREC 3.
// Patient 2's: TRANSREC 4 -> TRANSRC2 2. No chain reaches TRANSREC 5 (it
// ends), 6 (it leads back to itself), 7 (it leads into patient 1's chain
// at TRANSREC 2) or 8 (it names TRANSREC 9, which is not there).
ReferenceStation small_station(char mode, std::string master, std::string dates, std::string tail,
                               std::string second_tail, std::string second_master,
                               std::string second_dates) {
  ReferenceStation s;
  Patient first;
  first.mark_mode = mode;
  first.head = "0000001";
  first.tail = std::move(tail);
  first.master_mark = std::move(master);
  first.dates_mark = std::move(dates);
  Patient second;
  second.head = "0000004";
  second.tail = std::move(second_tail);
  second.master_mark = std::move(second_master);
  second.dates_mark = std::move(second_dates);
  s.patients = {first, second};
  s.files[0] = {{"T1", "1000001"}, {"T2", "0000003"}, {"T3", "END"},     {"T4", "1000002"},
                {"T5", "END"},     {"T6", "0000006"}, {"T7", "0000002"}, {"T8", "0000009"}};
  s.files[1] = {{"U1", "0000002"}, {"U2", "END"}};
  return s;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// What the mends change for a patient of the small station.
enum class Mend {
  kNone,    // purged exactly as the rules say
  kWhole1,  // patient 1's whole chain kept
  kWhole2,  // patient 2's
  kTail1,   // patient 1's tail, in the other file, mended
  kTail2,   // patient 2's
  kWholeAndTail1,
};

// The notice check gives for a patient kept whole.
std::string whole_chain_notice(int patient, const std::string& why) {
  const std::string number = std::to_string(patient);
  return "notice: patient " + number + " (PMAS record " + std::to_string(patient + 1) +
         "): " + why + "; the next full purge keeps patient " + number + "'s whole chain";
}

TEST(MarkJudgement, EachMarkAndTailIsJudgedByWhatTheRulesDoWithIt) {
  struct Case {
    const char* what;
    char mode;
    const char* master;
    const char* dates;
    Mend mend;
    // Why check says the patient is kept whole.
    const char* why = "";
    const char* tail = "0000003";
    const char* second_tail = "1000002";
    const char* second_master = "0000004";
    const char* second_dates = "0000000";
  } cases[] = {
      // Mode "0" clears whatever the marks hold; so does mode "1" without
      // a master mark, and mode "2" without either.
      {"0: marks anywhere", '0', "0000009", "0000004", Mend::kNone},
      {"0: a tail in the other file goes with the chain", '0', "0000000", "0000000", Mend::kNone,
       "", "1000001"},
      {"1: no master mark, the dates mark missing", '1', "0000000", "0000009", Mend::kNone},
      {"2: no mark", '2', "0000000", "0000000", Mend::kNone},
      // Mode "1": the master mark is the start; the dates mark is not in force.
      {"1: the head", '1', "0000001", "0000009", Mend::kNone},
      {"1: a record of the chain", '1', "0000002", "0000004", Mend::kNone},
      {"1: the same record by another selector", '1', "X000001", "0000000", Mend::kNone},
      {"1: a record of another chain", '1', "0000004", "0000000", Mend::kWhole1,
       "the master mark \"0000004\" lies on patient 2's chain"},
      {"1: an unreached record", '1', "0000005", "0000000", Mend::kWhole1,
       "the master mark \"0000005\" names TRANSREC record 5, which no chain reaches"},
      {"1: a missing record", '1', "0000009", "0000000", Mend::kWhole1,
       "the master mark \"0000009\" names TRANSREC record 9, which TRANSREC does not have"},
      {"1: a record of another chain, the tail in the other file", '1', "0000004", "0000000",
       Mend::kWholeAndTail1, "the master mark \"0000004\" lies on patient 2's chain", "1000003"},
      // Mode "2", one mark empty: the other is the start.
      {"2: dates mark alone on the chain", '2', "0000000", "0000002", Mend::kNone},
      {"2: master mark alone on the chain", '2', "1000001", "0000000", Mend::kNone},
      {"2: master mark alone on another chain", '2', "0000004", "0000000", Mend::kWhole1,
       "the master mark \"0000004\" lies on patient 2's chain"},
      {"2: dates mark alone unreached", '2', "0000000", "0000005", Mend::kWhole1,
       "the dates mark \"0000005\" names TRANSREC record 5, which no chain reaches"},
      // The head is a mark: the whole chain is kept, the other mark goes.
      {"2: master mark the head, dates mark missing", '2', "0000001", "0000009", Mend::kNone},
      {"2: master mark the head, dates mark on another chain", '2', "0000001", "0000004",
       Mend::kNone},
      // The walk from the master mark decides.
      {"2: master before dates", '2', "1000001", "0000002", Mend::kNone},
      {"2: dates before master", '2', "0000002", "1000001", Mend::kNone},
      {"2: master on another chain, its walk reaches END", '2', "0000004", "0000002", Mend::kNone},
      {"2: master unreached, its walk reaches END", '2', "0000005", "1000001", Mend::kNone},
      {"2: master by another selector, the walk meets dates", '2', "X000001", "0000002",
       Mend::kNone},
      {"2: dates by another selector, the walk misses it", '2', "0000002", "X000001", Mend::kNone},
      {"2: the same record as both marks by two selectors", '2', "1000001", "X000001", Mend::kNone},
      {"2: master missing, the walk cannot read it", '2', "0000009", "0000002", Mend::kWhole1,
       "the master mark \"0000009\" names TRANSREC record 9, which TRANSREC does not have"},
      {"2: master unreached, its walk leaves the files", '2', "0000008", "0000002", Mend::kWhole1,
       "the master mark \"0000008\" names TRANSREC record 8, which no chain reaches, and the walk "
       "from it to find the dates mark cannot follow the link in TRANSREC record 8"},
      {"2: master unreached, its walk never ends", '2', "0000006", "0000002", Mend::kWhole1,
       "the master mark \"0000006\" names TRANSREC record 6, which no chain reaches, and the walk "
       "from it to find the dates mark never reaches \"END\""},
      {"2: master unreached, its walk meets dates", '2', "0000007", "0000002", Mend::kWhole1,
       "the master mark \"0000007\" names TRANSREC record 7, which no chain reaches, and the walk "
       "from it meets the dates mark, so the rules would copy from there"},
      {"2: dates on another chain, after the walk", '2', "1000001", "0000004", Mend::kWhole1,
       "the dates mark \"0000004\" lies on patient 2's chain"},
      // An unknown mode clears nobody and lets both marks choose.
      {"7: no mark: no start", '7', "0000000", "0000000", Mend::kWhole1,
       "the mark mode \"7\" is not \"0\", \"1\" or \"2\" and no mark is set, so the rules give the "
       "copy no start"},
      {"7: master before dates", '7', "1000001", "0000002", Mend::kNone},
      {"7: master on another chain alone", '7', "0000004", "0000000", Mend::kWhole1,
       "the master mark \"0000004\" lies on patient 2's chain"},
      // Tails: the rules take only the selector; the mend the last record.
      {"tail: the last record's file, another record", '2', "0000001", "0000000", Mend::kNone, "",
       "0000001"},
      {"tail: the other file", '2', "0000001", "0000000", Mend::kTail1, "", "1000003"},
      {"tail: another selector for the last record", '2', "0000001", "0000000", Mend::kNone, "",
       "0000003", "X000002"},
      {"tail: another selector, another record of that file", '2', "0000001", "0000000",
       Mend::kNone, "", "0000003", "X000001"},
      {"tail: the other file, second patient", '2', "0000001", "0000000", Mend::kTail2, "",
       "0000003", "0000004"},
      // The second patient's walk runs through the first one's chain, which
      // the copy has renumbered by then.
      {"2: master on an earlier patient's chain, its walk reaches END", '2', "0000001", "0000000",
       Mend::kNone, "", "0000003", "1000002", "1000001", "1000002"},
      {"2: master on an earlier patient's chain, its walk meets dates", '2', "0000001", "0000000",
       Mend::kWhole2,
       "the master mark \"1000001\" lies on patient 1's chain, and the walk from it meets the "
       "dates mark, so the rules would copy from there",
       "0000003", "1000002", "1000001", "0000003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReferenceStation station = small_station(c.mode, c.master, c.dates, c.tail, c.second_tail,
                                                   c.second_master, c.second_dates);
    // The table says what the mends change; the reference must read it alike.
    const ReferenceResult ref = reference_full_purge(station);
    ASSERT_FALSE(ref.harms());
    const int whole = c.mend == Mend::kWhole1 || c.mend == Mend::kWholeAndTail1 ? 1
                      : c.mend == Mend::kWhole2                                 ? 2
                                                                                : 0;
    const int tail = c.mend == Mend::kTail1 || c.mend == Mend::kWholeAndTail1 ? 1
                     : c.mend == Mend::kTail2                                 ? 2
                                                                              : 0;
    for (int patient = 1; patient <= 2; ++patient) {
      const ReferencePatient& p = ref.patients[static_cast<std::size_t>(patient - 1)];
      EXPECT_EQ(p.kept_whole, patient == whole) << "patient " << patient;
      EXPECT_EQ(p.tail_mended, patient == tail) << "patient " << patient;
    }
    // check names the patient kept whole and says the station is sound.
    Station checked;
    write_station(checked, station);
    const KrzdataResult check = run_krzdata(checked, "check");
    EXPECT_EQ(check.status, 0) << check.output;
    if (whole != 0) {
      EXPECT_NE(check.output.find(whole_chain_notice(whole, c.why) + "\n"), std::string::npos)
          << check.output;
    }
    EXPECT_EQ(count_of(check.output, "'s whole chain"), whole != 0 ? 1u : 0u) << check.output;
    expect_purge_follows_the_rules(station);
  }
}

// Stations as years of the suite's other programs leave them: chains
// interleaved over both files, marks left on other chains' records, on
// unreached and missing records, links written with other selector
// characters, tails naming other records of either file.
ReferenceStation random_station(unsigned seed) {
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  ReferenceStation s;
  const int patients = 6 + static_cast<int>(next() % 12);
  s.patients.resize(static_cast<std::size_t>(patients));
  std::vector<std::vector<std::string>> chains(s.patients.size());
  auto link_to = [](int file, std::size_t record, char selector) {
    const std::string digits = std::to_string(record);
    return (file == 0 ? '0' : selector) + std::string(6 - digits.size(), '0') + digits;
  };
  // A selector other than "1" for some links into the second file.
  auto second_selector = [&] { return next() % 6 == 0 ? "X5"[next() % 2] : '1'; };
  for (int t = 0; t < patients * 4; ++t) {
    const auto p = next() % s.patients.size();
    const int file = static_cast<int>(next() % 2);
    // Some records no chain reaches.
    const bool unreached = next() % 9 == 0;
    std::string payload = "p";
    payload += std::to_string(p);
    payload += 't';
    payload += std::to_string(t);
    s.files[file].push_back({payload, "END"});
    const std::string link = link_to(file, s.files[file].size(), second_selector());
    if (unreached) continue;
    if (!chains[p].empty()) {
      const std::string& previous = chains[p].back();
      const int previous_file = previous[0] == '0' ? 0 : 1;
      s.files[previous_file][std::stoul(previous.substr(1)) - 1].link = link;
    }
    chains[p].push_back(link);
  }
  std::vector<std::string> every_link;
  for (const auto& chain : chains) every_link.insert(every_link.end(), chain.begin(), chain.end());
  auto stray = [&]() -> std::string {
    switch (next() % 4) {
      case 0:  // another patient's record, or one no chain reaches
        return every_link.empty() ? "0000001" : every_link[next() % every_link.size()];
      case 1:
        return link_to(static_cast<int>(next() % 2), 1 + next() % (s.files[1].size() + 1), '1');
      case 2:
        return "0999999";  // a missing record
      default:
        return "0000000";
    }
  };
  for (std::size_t p = 0; p < s.patients.size(); ++p) {
    Patient& patient = s.patients[p];
    const auto& links = chains[p];
    if (links.empty()) continue;
    if (next() % 13 == 0) {
      patient.deleted = true;
      continue;
    }
    patient.head = links.front();
    patient.tail = links.back();
    patient.mark_mode = "01222227"[next() % 8];
    patient.master_mark = links[next() % links.size()];
    patient.dates_mark = links[next() % links.size()];
    if (next() % 12 == 0) patient.master_mark = stray();
    if (next() % 12 == 0) patient.dates_mark = stray();
    if (next() % 6 == 0) {
      // Another selector for a record of the second file.
      std::string& mark = next() % 2 ? patient.master_mark : patient.dates_mark;
      if (mark[0] == '1') mark[0] = 'X';
    }
    if (next() % 14 == 0) {
      // A tail naming another record, of either file.
      patient.tail = links[next() % links.size()];
    }
  }
  return s;
}

// krzdata check and repair judge alike: a defect only where the purge
// refuses, each patient kept whole named, and a repair that changes nothing
// on a station that purges.
void expect_check_and_repair_agree(const ReferenceStation& in, const ReferenceResult& ref,
                                   std::size_t& notices) {
  Station station;
  write_station(station, in);
  const KrzdataResult check = run_krzdata(station, "check");
  EXPECT_EQ(check.status, ref.harms() ? 1 : 0) << check.output;
  if (ref.harms()) return;
  EXPECT_EQ(count_of(check.output, ": sound"), 1u) << check.output;
  notices += count_of(check.output, "notice: ");
  EXPECT_EQ(count_of(check.output, "'s whole chain"), static_cast<std::size_t>(ref.kept_whole()))
      << check.output;
  const Snapshot before = snapshot(station);
  const KrzdataResult repair = run_krzdata(station, "repair");
  EXPECT_EQ(repair.status, 0) << repair.output;
  EXPECT_TRUE(snapshot(station) == before) << repair.output;
}

TEST(MarkJudgement, GeneratedStationsPurgeAsTheRulesWithTheirOddPatientsKeptWhole) {
  int kept_whole = 0, mended_tails = 0;
  std::size_t notices = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ReferenceStation station = random_station(seed);
    const ReferenceResult ref = reference_full_purge(station);
    // Their chains are sound: no station is refused.
    EXPECT_FALSE(ref.harms());
    kept_whole += ref.kept_whole();
    for (const ReferencePatient& p : ref.patients) mended_tails += p.tail_mended ? 1 : 0;
    expect_check_and_repair_agree(station, ref, notices);
    expect_purge_follows_the_rules(station);
  }
  // Both mends are exercised, and stations carry stray marks and mended
  // tails, or the stations say nothing.
  EXPECT_GT(kept_whole, 5);
  EXPECT_GT(mended_tails, 2);
  EXPECT_GT(notices, 10u);
}

}  // namespace
}  // namespace krz::testing
