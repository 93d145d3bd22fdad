// The verification's quick walk against its general walk: on stations that
// cross every boundary of the quick loop (records of odd layouts, links that
// loop, meet another chain, name no record or only look like "END", marks on
// and off the chain, damaged patients and dates), both give the same
// findings, each with its text, in the same order, and the same summary.
#include "datafiles/quick_chain_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "datafiles/station_verification.hpp"
#include "runtime/record_slot.hpp"
#include "values/decimal.hpp"

namespace krz {
namespace {

// ---------------------------------------------------------------------------
// A station in memory
// ---------------------------------------------------------------------------

// A station file's slots; the records at hand together come in runs of three.
class MemoryRecords : public RecordSource {
 public:
  explicit MemoryRecords(int record_length) : length_(static_cast<std::size_t>(record_length)) {}

  std::span<std::uint8_t> slot_to_write(std::int64_t record) {
    const auto end = static_cast<std::size_t>(record) * length_;
    if (bytes_.size() < end) bytes_.resize(end, 0);
    return {bytes_.data() + end - length_, length_};
  }
  void put(std::int64_t record, const std::vector<SlotValue>& values) {
    encode_slot(values, slot_to_write(record));
  }

  std::int64_t record_count() const override {
    return static_cast<std::int64_t>(bytes_.size() / length_);
  }
  std::span<const std::uint8_t> slot(std::int64_t record) override {
    return {bytes_.data() + static_cast<std::size_t>(record - 1) * length_, length_};
  }
  std::int64_t slots_from(std::int64_t record, std::span<const std::uint8_t>& bytes) override {
    const std::int64_t count = std::min<std::int64_t>(3, record_count() - record + 1);
    bytes = {bytes_.data() + static_cast<std::size_t>(record - 1) * length_,
             static_cast<std::size_t>(count) * length_};
    return count;
  }

 private:
  std::size_t length_;
  std::vector<std::uint8_t> bytes_;
};

// How a transaction record holds its values.
enum class Shape {
  kExact,        // exactly its file's layout
  kExtraValue,   // a value more: decoded, and copied
  kTooFew,       // its last value missing: the link is there, the copy cannot read it
  kLinkInteger,  // the link value is an integer: no link
  kWrongKind,    // a text where the layout has an integer: not copyable
  kDamaged,      // an unknown tag
  kEmpty,        // never written
};

struct Record {
  std::string link;
  Shape shape = Shape::kExact;
};

struct Patient {
  std::string head = "0000000", tail = "0000000", master = "0000000", dates = "0000000";
  char mode = '2';
  enum class Text { kPatient, kDeleted, kNone, kWithExtraValue, kShort } text = Text::kPatient;
  enum class Dates { kText, kNone, kPastTheFile } dates_record = Dates::kText;
};

struct StationModel {
  std::vector<Patient> patients;
  std::vector<Record> files[2];
  int next_patient_change = 0;  // added to header value 3
  int next_transaction_change = 0;
  bool header_damaged = false, no_header = false;
};

std::string plain(int file, std::int64_t record) {
  std::string digits = std::to_string(record);
  return std::string(1, file == 0 ? '0' : '1') + std::string(6 - digits.size(), '0') + digits;
}

Decimal number(std::int64_t n) {
  return text_to_decimal(std::to_string(n));
}

std::vector<SlotValue> transaction_values(int file, const Record& r) {
  std::vector<SlotValue> values =
      file == 0 ? std::vector<SlotValue>{SlotValue::of_string("0102921"),
                                         SlotValue::of_integer(3),
                                         SlotValue::of_string("LAB"),
                                         SlotValue::of_decimal(number(45)),
                                         SlotValue::of_decimal(number(12)),
                                         SlotValue::of_string(r.link),
                                         SlotValue::of_integer(9)}
                : std::vector<SlotValue>{
                      SlotValue::of_string("0102921"),  SlotValue::of_string("OFFICE VISIT"),
                      SlotValue::of_string("99213"),    SlotValue::of_decimal(number(45)),
                      SlotValue::of_string("DR"),       SlotValue::of_decimal(number(12)),
                      SlotValue::of_decimal(number(3)), SlotValue::of_string(r.link),
                      SlotValue::of_integer(-1)};
  const std::size_t link = catalogue::transaction_file(file).link_index();
  switch (r.shape) {
    case Shape::kExact:
    case Shape::kDamaged:
    case Shape::kEmpty:
      break;
    case Shape::kExtraValue:
      values.push_back(SlotValue::of_integer(1));
      break;
    case Shape::kTooFew:
      values.pop_back();
      break;
    case Shape::kLinkInteger:
      values[link] = SlotValue::of_integer(7);
      break;
    case Shape::kWrongKind:
      values.back() = SlotValue::of_string("X");
      break;
  }
  return values;
}

std::string patient_text(const Patient& p) {
  std::string text(200, 'p');
  text[catalogue::kMarkModePosition - 1] = p.mode;
  text.replace(catalogue::kHeadLinkPosition - 1, 7, p.head);
  text.replace(catalogue::kTailLinkPosition - 1, 7, p.tail);
  text.replace(catalogue::kMasterMarkPosition - 1, 7, p.master);
  return text;
}

struct MemoryStation {
  MemoryRecords patients{catalogue::kPatients.record_length};
  MemoryRecords dates{catalogue::kDates.record_length};
  MemoryRecords files[2] = {MemoryRecords(catalogue::kTransactions.record_length),
                            MemoryRecords(catalogue::kTransactions2.record_length)};
  std::vector<std::string> texts;  // the values' texts live as long as the station

  explicit MemoryStation(const StationModel& m) {
    texts.reserve(2 * m.patients.size() + 2);
    for (int file = 0; file < 2; ++file) {
      for (std::size_t i = 0; i < m.files[file].size(); ++i) {
        const Record& r = m.files[file][i];
        const auto record = static_cast<std::int64_t>(i + 1);
        files[file].slot_to_write(record);
        if (r.shape == Shape::kEmpty) continue;
        files[file].put(record, transaction_values(file, r));
        if (r.shape == Shape::kDamaged) files[file].slot_to_write(record)[0] = '?';
      }
    }
    if (m.no_header) return;  // PMAS without a record
    put_header(m);
    for (std::size_t i = 0; i < m.patients.size(); ++i) put_patient(m.patients[i], i + 1);
  }

  void put_header(const StationModel& m) {
    std::vector<SlotValue> header = {SlotValue::of_integer(35), SlotValue::of_integer(1992)};
    const std::int64_t counts[3] = {
        static_cast<std::int64_t>(m.patients.size()) + 2 + m.next_patient_change,
        static_cast<std::int64_t>(m.files[0].size()) + 1 + m.next_transaction_change,
        static_cast<std::int64_t>(m.files[1].size()) + 1};
    for (const std::int64_t count : counts) header.push_back(SlotValue::of_decimal(number(count)));
    while (header.size() < 16) header.push_back(SlotValue::of_decimal(number(0)));
    patients.put(1, header);
    if (m.header_damaged) patients.slot_to_write(1)[3] = '?';
  }

  void put_patient(const Patient& p, std::size_t patient) {
    const auto record = static_cast<std::int64_t>(patient + 1);
    using Text = Patient::Text;
    const std::string& text = texts.emplace_back(patient_text(p));
    switch (p.text) {
      case Text::kPatient:
        patients.put(record, {SlotValue::of_string(text)});
        break;
      case Text::kDeleted:
        patients.put(record, {SlotValue::of_string(catalogue::kDeletedPatient)});
        break;
      case Text::kNone:
        patients.put(record, {SlotValue::of_integer(0)});
        break;
      case Text::kWithExtraValue:
        patients.put(record, {SlotValue::of_string(text), SlotValue::of_integer(4)});
        break;
      case Text::kShort:  // ends inside the tail link
        patients.put(record, {SlotValue::of_string(std::string_view(text).substr(0, 172))});
        break;
    }
    using Dates = Patient::Dates;
    if (p.dates_record == Dates::kPastTheFile) return;
    std::string& dates_text = texts.emplace_back(130, 'd');
    dates_text.replace(catalogue::kDatesMarkPosition - 1, 7, p.dates);
    const auto dates_record = static_cast<std::int64_t>(patient);
    if (p.dates_record == Dates::kNone) {
      dates.put(dates_record, {SlotValue::of_integer(0)});
    } else {
      dates.put(dates_record, {SlotValue::of_string(dates_text), SlotValue::of_integer(1),
                               SlotValue::of_integer(2), SlotValue::of_integer(3)});
    }
  }
};

// ---------------------------------------------------------------------------
// One verification, written down
// ---------------------------------------------------------------------------

std::string written(const StationDefect& d) {
  std::ostringstream out;
  out << (d.harms_purge ? "defect " : "notice ") << static_cast<int>(d.kind) << " " << d.who << ": "
      << d.what << " | " << d.pmas_record << " " << d.shared_record << " " << d.file << " "
      << d.record << " " << d.value << " [" << d.old_value << "] [" << d.new_value << "] "
      << d.other_patient << " " << d.unreached << " chain";
  for (const std::string& link : d.chain) out << " " << link;
  out << " first";
  for (const std::int64_t record : d.first_unreached) out << " " << record;
  for (const auto& [patient, records] : d.cut_off) {
    out << " cut " << patient << ":";
    for (const std::int64_t record : records) out << " " << record;
  }
  return out.str();
}

struct Verified {
  std::vector<std::string> findings;
  std::vector<StationDefect::Kind> kinds;
  std::string summary;
};

Verified verify(const StationModel& model, bool quick, bool name_owners,
                std::optional<bool> keeps_archive) {
  MemoryStation station(model);
  ChainTable table;
  Verified v;
  VerificationHooks hooks;
  auto note = [&](const StationDefect& d) {
    v.findings.push_back(written(d));
    v.kinds.push_back(d.kind);
  };
  hooks.defect = note;
  hooks.notice = note;
  hooks.name_owners = name_owners;
  hooks.keeps_archive = keeps_archive;
  hooks.quick_walks = quick;
  const VerificationSummary s = verify_station(
      {station.patients, station.dates, station.files[0], station.files[1]}, table, hooks);
  std::ostringstream out;
  out << s.patients << " " << s.deleted << " " << s.chainless << " " << s.chains << " "
      << s.reachable << " " << s.defects << " " << s.reachable_in[0] << " " << s.reachable_in[1]
      << " " << s.shared_records << " " << s.notices << " "
      << (s.first_harmful ? written(*s.first_harmful) : "-") << " " << s.transaction_checksums[0]
      << " " << s.transaction_checksums[1] << " " << s.copied << " " << s.dropped << " owners";
  for (const std::uint32_t owner : s.owners) out << " " << owner;
  out << " whole";
  for (const bool whole : s.whole_chains) out << whole;
  out << " reached";
  for (ChainTable::Index i = 0; i < table.total_records(); ++i) out << table.reached(i);
  v.summary = out.str();
  return v;
}

// Both walks, under each way the purge and the tools ask; the kinds found.
std::set<StationDefect::Kind> expect_same_findings(const StationModel& model) {
  struct Asked {
    bool name_owners;
    std::optional<bool> keeps_archive;
  } const asked[] = {{true, false}, {false, std::nullopt}, {true, true}};
  std::set<StationDefect::Kind> kinds;
  for (const Asked& a : asked) {
    const Verified general = verify(model, false, a.name_owners, a.keeps_archive);
    const Verified quick = verify(model, true, a.name_owners, a.keeps_archive);
    EXPECT_EQ(quick.findings, general.findings);
    EXPECT_EQ(quick.summary, general.summary);
    kinds.insert(general.kinds.begin(), general.kinds.end());
  }
  return kinds;
}

// ---------------------------------------------------------------------------
// Stations
// ---------------------------------------------------------------------------

// Sound chains of a few records each, spread over both files in a random
// order, with a few records no chain reaches; then damage of every kind.
class RandomStation {
 public:
  explicit RandomStation(unsigned seed) : random_(seed) {}

  StationModel make() {
    StationModel m;
    const int patients = pick(1, 6);
    std::vector<std::vector<std::pair<int, std::int64_t>>> chains(
        static_cast<std::size_t>(patients));
    std::vector<std::pair<int, std::int64_t>> places;
    std::int64_t sizes[2] = {0, 0};
    for (auto& chain : chains) chain.resize(static_cast<std::size_t>(pick(1, 5)));
    for (auto& chain : chains) {
      for (auto& place : chain) {
        const int file = pick(0, 1);
        place = {file, ++sizes[file]};
      }
    }
    sizes[0] += pick(0, 2);  // records no chain reaches
    sizes[1] += pick(0, 2);
    // Each file's records shuffled, so that a chain wanders through it.
    for (int file = 0; file < 2; ++file) {
      std::vector<std::int64_t> order(static_cast<std::size_t>(sizes[file]));
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int64_t>(i) + 1;
      std::shuffle(order.begin(), order.end(), random_);
      for (auto& chain : chains) {
        for (auto& place : chain) {
          if (place.first == file) place.second = order[static_cast<std::size_t>(place.second - 1)];
        }
      }
      m.files[file].assign(static_cast<std::size_t>(sizes[file]), Record{"END"});
    }
    for (const auto& chain : chains) {
      for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto [file, record] = chain[i];
        m.files[file][static_cast<std::size_t>(record - 1)].link =
            i + 1 < chain.size() ? plain(chain[i + 1].first, chain[i + 1].second) : "END";
      }
      Patient p;
      p.head = plain(chain.front().first, chain.front().second);
      p.tail = plain(chain.back().first, chain.back().second);
      p.master = mark(chains, chain);
      p.dates = mark(chains, chain);
      const char modes[] = {'2', '2', '2', '1', '0', 'X'};
      p.mode = modes[pick(0, 5)];
      m.patients.push_back(p);
    }
    for (int damage = pick(0, 3); damage > 0; --damage) harm(m);
    return m;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // A mark as practices leave them: none, the head, a record of the chain, a
  // record of another chain, or a record that is not there.
  std::string mark(const std::vector<std::vector<std::pair<int, std::int64_t>>>& chains,
                   const std::vector<std::pair<int, std::int64_t>>& own) {
    switch (pick(0, 5)) {
      case 0:
        return "0000000";
      case 1:
        return plain(own.front().first, own.front().second);
      case 2:
      case 3: {
        const auto& p = own[static_cast<std::size_t>(pick(0, static_cast<int>(own.size()) - 1))];
        return plain(p.first, p.second);
      }
      case 4: {
        const auto& other =
            chains[static_cast<std::size_t>(pick(0, static_cast<int>(chains.size()) - 1))];
        return plain(other.back().first, other.back().second);
      }
      default:
        return "1999999";
    }
  }

  Record& any_record(StationModel& m) {
    int file = pick(0, 1);
    if (m.files[file].empty()) file = 1 - file;
    return m
        .files[file][static_cast<std::size_t>(pick(0, static_cast<int>(m.files[file].size()) - 1))];
  }
  std::string any_place(const StationModel& m) {
    int file = pick(0, 1);
    if (m.files[file].empty()) file = 1 - file;
    return plain(file, pick(1, static_cast<int>(m.files[file].size())));
  }
  Patient& any_patient(StationModel& m) {
    return m.patients[static_cast<std::size_t>(pick(0, static_cast<int>(m.patients.size()) - 1))];
  }

  void harm(StationModel& m) {
    const Shape odd[] = {Shape::kExtraValue, Shape::kTooFew,  Shape::kLinkInteger,
                         Shape::kWrongKind,  Shape::kDamaged, Shape::kEmpty};
    switch (pick(0, 13)) {
      case 0:  // a loop, a shared record or a record cut off
      case 1:
        any_record(m).link = any_place(m);
        return;
      case 2:
        any_record(m).link = "END";
        return;
      case 3:
        any_record(m).link = pick(0, 1) == 0 ? "0999999" : "1999999";
        return;
      case 4: {  // a link of another spelling to the same record, or one ending like "END"
        Record& r = any_record(m);
        if (r.link == "END") return;
        r.link =
            pick(0, 1) == 0 ? (r.link[0] == '1' ? "2" : "0") + r.link.substr(1) : r.link + "END";
        return;
      }
      case 5:
      case 6:
        any_record(m).shape = odd[pick(0, 5)];
        return;
      case 7: {
        using Text = Patient::Text;
        const Text texts[] = {Text::kDeleted, Text::kNone, Text::kWithExtraValue, Text::kShort};
        any_patient(m).text = texts[pick(0, 3)];
        return;
      }
      case 8:
        any_patient(m).dates_record = Patient::Dates::kNone;
        return;
      case 9:
        m.patients.back().dates_record = Patient::Dates::kPastTheFile;
        return;
      case 10:
        any_patient(m).tail = any_place(m);
        return;
      case 11:
        any_patient(m).head = pick(0, 1) == 0 ? "0000000" : any_place(m);
        return;
      case 12: {  // a mark of another spelling of a record of the chain
        Patient& p = any_patient(m);
        if (p.master[0] == '1') p.master[0] = '2';
        return;
      }
      default:
        if (pick(0, 1) == 0) {
          m.next_patient_change = pick(-1, 1);
        } else {
          m.next_transaction_change = pick(-1, 1);
        }
        return;
    }
  }

  std::mt19937 random_;
};

TEST(QuickChainWalk, AgreesWithTheGeneralWalkOnRandomDamagedStations) {
  std::set<StationDefect::Kind> seen;
  for (unsigned seed = 1; seed <= 600; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomStation station(seed);
    const auto kinds = expect_same_findings(station.make());
    seen.insert(kinds.begin(), kinds.end());
    if (HasFailure()) return;
  }
  // The stations crossed every boundary the walks judge.
  using Kind = StationDefect::Kind;
  for (const Kind kind :
       {Kind::kHeaderValue, Kind::kNoPatientText, Kind::kMissingRecord, Kind::kLoop,
        Kind::kSharedRecord, Kind::kNoLink, Kind::kEndLikeLink, Kind::kUncopyable, Kind::kWrongTail,
        Kind::kMarkMode, Kind::kMarkOffChain, Kind::kStrayMark, Kind::kNoDates, Kind::kUnreached,
        Kind::kRecordsDropped}) {
    EXPECT_TRUE(seen.count(kind)) << "no station found kind " << static_cast<int>(kind);
  }
}

// The header's own faults end the verification before any chain is walked,
// or leave the patients to the walks as they stand.
TEST(QuickChainWalk, AgreesWithTheGeneralWalkWhenTheHeaderIsAtFault) {
  RandomStation random(7);
  StationModel damaged = random.make();
  damaged.header_damaged = true;
  expect_same_findings(damaged);
  StationModel headerless = random.make();
  headerless.no_header = true;
  expect_same_findings(headerless);
}

// A chain the quick loop gives up on after marking some of its records: a
// loop back to its own second record, and a chain that runs into the
// record of an earlier one. What it marked is taken back, so that the
// general walk tells the loop from the shared record.
TEST(QuickChainWalk, TakesBackWhatItMarkedWhenItGivesUp) {
  ChainTable table;
  table.reset(5, 0);
  table.set_link(0, "0000002");  // 1 -> 2 -> 3 -> 2: a loop
  table.set_link(1, "0000003");
  table.set_link(2, "0000002");
  table.set_link(3, "0000005");  // 4 -> 5 -> END
  table.set_link(4, "END");
  std::vector<std::uint32_t> owners(5, 0);
  QuickWalk walk;
  EXPECT_FALSE(
      walk_quickly(table, 0, {QuickWalk::kNoRecord, QuickWalk::kNoRecord}, 1, owners, walk));
  for (ChainTable::Index i = 0; i < 5; ++i) {
    EXPECT_FALSE(table.reached(i)) << i;
    EXPECT_EQ(owners[i], 0u) << i;
  }
  ASSERT_TRUE(walk_quickly(table, 3, {4, 0}, 2, owners, walk));
  EXPECT_EQ(walk.length, 2);
  EXPECT_EQ(walk.last, 4u);
  EXPECT_EQ(walk.before_last, 3u);
  EXPECT_EQ(walk.mark_position[0], 1);
  EXPECT_EQ(walk.mark_holder[0], 3u);
  EXPECT_EQ(walk.mark_position[1], -1);
  EXPECT_EQ(owners[4], 2u);
  table.set_link(2, "0000004");  // 1 -> 2 -> 3 -> 4, which patient 2 reached
  EXPECT_FALSE(
      walk_quickly(table, 0, {QuickWalk::kNoRecord, QuickWalk::kNoRecord}, 3, owners, walk));
  EXPECT_FALSE(table.reached(0));
  EXPECT_TRUE(table.reached(3));
  EXPECT_EQ(owners[3], 2u);
}

}  // namespace
}  // namespace krz
