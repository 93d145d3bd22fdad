// krzdata repair on generated stations, each damaged in one way check finds
// and one in several at once: a dry run changes nothing and lists the
// change; the repair leaves a station check calls sound, with every
// transaction record still in the files, that krz purges to ZAMENU; the
// backup holds the damaged files' bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "krz_station.hpp"
#include "runtime/record_slot.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

constexpr const char* kRepairedFiles[] = {"PMAS", "DATES", "TRANSREC", "TRANSRC2"};

std::vector<json> dump_lines(const fs::path& file) {
  std::vector<json> lines;
  for (const std::string& line : lines_of(krzdata({"dump", "--fields", file.string()}).out)) {
    lines.push_back(json::parse(line));
  }
  return lines;
}

// A station's files in the fields form, damaged by editing and loaded back.
class StationEdit {
 public:
  explicit StationEdit(const fs::path& dir) : dir_(dir) {
    for (const char* name : kRepairedFiles) lines_[name] = dump_lines(dir / name);
  }
  json& patient(int n) { return lines_["PMAS"][static_cast<std::size_t>(n)]["fields"]; }
  json& dates(int n) { return lines_["DATES"][static_cast<std::size_t>(n - 1)]["fields"]; }
  json& header() { return lines_["PMAS"][0]["fields"]; }
  // The transaction record a link names.
  json& record(const std::string& link) {
    auto& file = lines_[link[0] == '0' ? "TRANSREC" : "TRANSRC2"];
    return file[static_cast<std::size_t>(std::stoi(link.substr(1)) - 1)]["fields"];
  }
  // The patient's chain as generated (it is only asked of undamaged ones).
  std::vector<std::string> chain(int n) {
    std::vector<std::string> links;
    if (!patient(n).contains("head_link")) return links;
    for (std::string link = patient(n)["head_link"]; link != "END" && link != "0000000";
         link = record(link)["link"]) {
      links.push_back(link);
    }
    return links;
  }
  // The first patient from `from` on, not yet chosen, with a chain of at
  // least `length` transactions and one of the mark modes.
  int patient_with(std::size_t length, const std::string& modes, int from = 1) {
    for (int n = from; n < static_cast<int>(lines_["PMAS"].size()); ++n) {
      if (!chosen_.contains(n) && patient(n).contains("mark_mode") && chain(n).size() >= length &&
          modes.find(patient(n)["mark_mode"].get<std::string>()) != std::string::npos) {
        chosen_.insert(n);
        return n;
      }
    }
    throw std::runtime_error("the station has no such patient left");
  }
  void write() {
    for (const char* name : kRepairedFiles) {
      std::string input;
      for (const json& line : lines_[name]) input += line.dump() + "\n";
      const ToolResult r = krzdata({"load", "--fields", (dir_ / name).string()}, input);
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

 private:
  fs::path dir_;
  std::map<std::string, std::vector<json>> lines_;
  std::set<int> chosen_;
};

// The transaction records as values, the links left out.
std::vector<json> transactions_without_links(const fs::path& dir) {
  std::vector<json> records;
  for (const char* name : {"TRANSREC", "TRANSRC2"}) {
    for (json line : dump_lines(dir / name)) {
      line["fields"].erase("link");
      records.push_back(line);
    }
  }
  return records;
}

std::map<std::string, std::string> station_bytes(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : kRepairedFiles) files[name] = read_bytes(dir / name);
  return files;
}

struct Damage {
  const char* what;
  std::function<void(StationEdit&)> make;
  std::vector<std::string> options;  // of the repair
  std::vector<std::string> planned;  // parts of the dry run's lines
};

// Patient 1 < p; p's chain of at least 3 with a mark in force, q's of 2.
const Damage kDamages[] = {
    {"link to a missing record",
     [](StationEdit& e) {
       const int p = e.patient_with(3, "12");
       e.record(e.chain(p)[1])["link"] = "0999999";
     },
     {},
     {" link: \"0999999\" -> \"END\" (the link names a record that is not there: the chain ends "
      "here)",
      " tail_link: "}},
    {"head link to a missing record",
     [](StationEdit& e) { e.patient(e.patient_with(1, "012"))["head_link"] = "1999999"; },
     {},
     {" head_link: \"1999999\" -> \"0000000\""}},
    {"loop",
     [](StationEdit& e) {
       const int p = e.patient_with(3, "12");
       const auto chain = e.chain(p);
       e.record(chain[2])["link"] = chain[0];
     },
     {},
     {"\" -> \"END\" (the link leads back into the chain: the chain ends here)"}},
    {"record reached by two chains",
     [](StationEdit& e) {
       const int q = e.patient_with(2, "012");
       const int p = e.patient_with(3, "12", q + 1);
       e.record(e.chain(q).back())["link"] = e.chain(p)[0];
       e.patient(0)["keep"] = p;  // read back by the case below
     },
     {"--keep-shared"},
     {"\"END\" (", " is kept by the chain of patient "}},
    // A mode the suite does not know lets both marks choose the start, for
    // repair as for the purge: the master mark left past the cut no longer
    // lies on the chain, and the purge keeps the whole chain.
    {"unknown mark mode, the master mark past a cut of the chain",
     [](StationEdit& e) {
       const int p = e.patient_with(3, "12");
       const auto chain = e.chain(p);
       e.patient(p)["mark_mode"] = "7";
       e.patient(p)["master_mark"] = chain[2];
       e.dates(p)["dates_mark"] = "0000000";
       e.record(chain[1])["link"] = "0999999";
     },
     {},
     {" link: \"0999999\" -> \"END\""}},
    // Fields are named as dump --fields names them, never by their place.
    // The first round counts the patients again and so brings the last one's
    // broken chain into the walk: a second change of PMAS (its tail), whose
    // backup must still hold PMAS as it was before the first.
    {"patient count too low over a link to a missing record",
     [](StationEdit& e) {
       const int p = e.patient_with(3, "12", 30);
       e.record(e.chain(p)[1])["link"] = "0999999";
       e.header()["next_patient"] = std::to_string(p + 1);
     },
     {},
     {"PMAS record 1 next_patient: "}},
};

// Runs the whole repair story on a station damaged by make.
void repair_and_purge(const std::function<void(StationEdit&)>& make,
                      std::vector<std::string> options, const std::vector<std::string>& planned) {
  TempDir dir;
  const KrzStation station(dir.path(), 40);
  StationEdit edit(station.dir());
  make(edit);
  if (!options.empty() && options.back() == "--keep-shared") {
    options.push_back(std::to_string(edit.patient(0)["keep"].get<int>()));
    edit.patient(0).erase("keep");
  }
  edit.write();
  const auto transactions = transactions_without_links(station.dir());
  const auto damaged = station_bytes(station.dir());
  ASSERT_EQ(krzdata({"check", station.dir().string()}).status, 1);

  std::vector<std::string> dry = {"repair", station.dir().string(), "--dry-run"};
  dry.insert(dry.end(), options.begin(), options.end());
  const ToolResult plan = krzdata(dry);
  EXPECT_EQ(plan.status, 1) << plan.err;  // the station is not sound before the changes
  for (const std::string& part : planned)
    EXPECT_NE(plan.out.find(part), std::string::npos) << plan.out;
  EXPECT_TRUE(station_bytes(station.dir()) == damaged);

  std::vector<std::string> args = {"repair", station.dir().string()};
  args.insert(args.end(), options.begin(), options.end());
  const ToolResult repair = krzdata(args);
  ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("unreachable: sound"), std::string::npos) << repair.out;
  // The lock repair holds is its own, no sign of a running krz.
  EXPECT_EQ(repair.out.find("krz is running"), std::string::npos) << repair.out;
  EXPECT_EQ(transactions_without_links(station.dir()), transactions);
  int kept_files = 0;
  for (const auto& [name, bytes] : damaged) {
    const std::string kept = kept_path(repair.err, name);
    if (kept.empty()) continue;
    ++kept_files;
    EXPECT_EQ(read_bytes(kept), bytes) << name;
  }
  EXPECT_GT(kept_files, 0) << repair.err;

  ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
  const ToolResult after = krzdata({"check", station.dir().string()});
  EXPECT_EQ(after.status, 0) << after.out;
}

TEST(KrzdataRepair, EachDefectKindIsRepairedAndTheStationPurges) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    repair_and_purge(d.make, d.options, d.planned);
  }
}

TEST(KrzdataRepair, SeveralDefectsAtOnce) {
  repair_and_purge(
      [](StationEdit& e) {
        for (const Damage& d : kDamages) {
          if (d.options.empty()) d.make(e);
        }
      },
      {},
      {"(the link names a record that is not there", "(the link leads back into the chain",
       "(the chain now ends at this record)"});
}

// Marks from which the rules would start the copy off the chain, and a tail
// in the other file than the last record, are no defects: check calls the
// station sound, repair leaves it as it is, and krz keeps such a patient's
// whole chain and writes the right tail.
TEST(KrzdataRepair, LeavesWhatThePurgeMendsAsItIs) {
  struct Mended {
    const char* what;
    std::function<int(StationEdit&)> make;  // gives the patient
    bool kept_whole;
  } cases[] = {
      {"tail in the other file than the last record",
       [](StationEdit& e) {
         // A patient the purge keeps: a cleared one's tail goes with its chain.
         const int p = e.patient_with(2, "12");
         e.patient(p)["master_mark"] = e.chain(p)[0];
         std::string tail = e.chain(p).back();
         tail[0] = tail[0] == '0' ? '1' : '0';
         e.patient(p)["tail_link"] = tail;
         return p;
       },
       false},
      {"master mark of mode 1 on another chain",
       [](StationEdit& e) {
         const int p = e.patient_with(2, "1");
         e.patient(p)["master_mark"] = e.chain(e.patient_with(1, "012", p + 1))[0];
         return p;
       },
       true},
      {"dates mark on another chain after the master mark",
       [](StationEdit& e) {
         const int p = e.patient_with(2, "2");
         e.patient(p)["master_mark"] = e.chain(p).back();
         e.dates(p)["dates_mark"] = e.chain(e.patient_with(1, "012", p + 1))[0];
         return p;
       },
       true},
      {"unknown mark mode without marks",
       [](StationEdit& e) {
         const int p = e.patient_with(2, "12");
         e.patient(p)["mark_mode"] = "7";
         e.patient(p)["master_mark"] = "0000000";
         e.dates(p)["dates_mark"] = "0000000";
         return p;
       },
       true},
  };
  for (const Mended& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const KrzStation station(dir.path(), 40);
    StationEdit edit(station.dir());
    const int p = c.make(edit);
    const std::size_t length = edit.chain(p).size();
    edit.write();
    const auto before = station_bytes(station.dir());
    const ToolResult check = krzdata({"check", station.dir().string()});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out.find("'s whole chain") != std::string::npos, c.kept_whole) << check.out;
    const ToolResult repair = krzdata({"repair", station.dir().string()});
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_TRUE(station_bytes(station.dir()) == before) << repair.out;

    ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
    StationEdit after(station.dir());
    const std::vector<std::string> chain = after.chain(p);
    if (c.kept_whole) {
      EXPECT_EQ(chain.size(), length);
    }
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(after.patient(p)["tail_link"], chain.back());
    EXPECT_EQ(krzdata({"check", station.dir().string()}).status, 0);
  }
}

// Which chain keeps a shared record is the operator's choice: without it
// repair changes nothing and says what to give.
TEST(KrzdataRepair, SharedRecordNeedsTheChoiceOfItsChain) {
  TempDir dir;
  generate(dir / "s", 30, 3);
  StationEdit edit(dir / "s");
  kDamages[3].make(edit);
  edit.patient(0).erase("keep");
  edit.write();
  const auto damaged = station_bytes(dir / "s");
  const ToolResult r = krzdata({"repair", (dir / "s").string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("(not repaired: give --keep-shared "), std::string::npos) << r.out;
  EXPECT_TRUE(station_bytes(dir / "s") == damaged);
}

// A defect check reports that no change of a value can settle is reported
// by repair as the operator's, and the station is left as it is.
TEST(KrzdataRepair, LeavesWhatItCannotSettleToTheOperator) {
  TempDir dir;
  generate(dir / "s", 30, 3);
  StationEdit edit(dir / "s");
  const int p = edit.patient_with(2, "12");
  // Where the chain goes on is not in the files.
  edit.record(edit.chain(p)[0])["link"] = "1000001END";
  edit.write();
  const auto damaged = station_bytes(dir / "s");
  const ToolResult r = krzdata({"repair", (dir / "s").string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("\"1000001END\" ends in \"END\" without being the end of the chain (not "
                       "repaired: it needs an operator)"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(station_bytes(dir / "s") == damaged);
}

TEST(KrzdataRepair, RefusesWhileAFullPurgeIsInterrupted) {
  TempDir dir;
  generate(dir / "s", 5);
  write_bytes(dir / "s" / "KRZJRNL", "x");
  const auto before = station_bytes(dir / "s");
  const ToolResult r = krzdata({"repair", (dir / "s").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the next krz run finishes it"), std::string::npos) << r.err;
  EXPECT_TRUE(station_bytes(dir / "s") == before);
}

// ---------------------------------------------------------------------------
// A record cut short at the end of a file
// ---------------------------------------------------------------------------

// The bytes the repair names as kept apart ("the N bytes cut short at the
// end of NAME are kept as PATH"); empty when it names none.
std::string kept_cut(const std::string& err, const std::string& name) {
  const std::string lead = "cut short at the end of " + name + " are kept as ";
  const std::size_t at = err.find(lead);
  if (at == std::string::npos) return {};
  const std::size_t start = at + lead.size();
  return read_bytes(err.substr(start, err.find('\n', start) - start));
}

// A cut that takes only the last record's zero fill and leaves the zero
// tag that ends its values. The values of every file's layout end in an
// integer, whose two bytes may be zero too: three zeros are left.
std::size_t fill_only(const std::string& file, std::size_t record_length) {
  const std::string last = file.substr(file.size() - record_length);
  const std::size_t zeros = last.size() - 1 - last.find_last_not_of('\0');
  if (zeros < 4) throw std::runtime_error("the last record has no zero fill to cut");
  return zeros - 3;
}

// A cut that takes the zero tag too, after the fill, and leaves the last
// record's values as they were written: nothing says they ended there.
constexpr std::size_t kFillAndTag = SIZE_MAX;
std::size_t fill_and_tag(const std::string& file, std::size_t record_length) {
  const std::string last = file.substr(file.size() - record_length);
  std::vector<SlotValue> values;
  if (decode_slot({reinterpret_cast<const std::uint8_t*>(last.data()), last.size()}, values)) {
    throw std::runtime_error("the last record does not decode");
  }
  return record_length - encoded_size(values);
}

// Each station file that a write cut short: check says what repair does,
// dump shows the whole records, and the repair makes the file whole, keeps
// the cut bytes apart byte for byte (or puts back the zero fill, when that
// is all the cut took), and leaves a station krz purges. A cut DATES record
// is the patient's dates, which no file holds any more: the repair leaves
// it to the operator, who puts the record back.
TEST(KrzdataRepair, SalvagesARecordCutShortInEachFile) {
  struct Cut {
    const char* file;
    std::size_t record_length;
    // Cut from the end; 0: the last record's zero fill only; kFillAndTag: its
    // fill and the zero tag.
    std::size_t bytes;
    bool left_to_operator;
  } cuts[] = {
      {"TRANSREC", 65, 30, false}, {"TRANSRC2", 112, 30, false},         {"PMAS", 210, 30, false},
      {"DATES", 150, 30, true},    {"ACCOUNTS", 14, 12, false},          {"TRANSREC", 65, 0, false},
      {"DATES", 150, 0, false},    {"TRANSREC", 65, kFillAndTag, false},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(std::string(c.file) + " less " +
                 (c.bytes == kFillAndTag ? "its fill and zero tag" : std::to_string(c.bytes)));
    TempDir dir;
    const KrzStation station(dir.path(), 40);
    const fs::path file = station / c.file;
    const std::string whole = read_bytes(file);
    const std::size_t cut = c.bytes == 0             ? fill_only(whole, c.record_length)
                            : c.bytes == kFillAndTag ? fill_and_tag(whole, c.record_length)
                                                     : c.bytes;
    const std::string damaged = whole.substr(0, whole.size() - cut);
    write_bytes(file, damaged);
    const std::size_t kept_records = damaged.size() / c.record_length;
    const std::size_t offset = kept_records * c.record_length;
    const std::string dir_text = station.dir().string();

    const ToolResult check = krzdata({"check", dir_text});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("its last record is cut short: krzdata repair makes the file whole"),
              std::string::npos)
        << check.out;
    const ToolResult dump = krzdata({"dump", file.string()});
    EXPECT_EQ(dump.status, 1);
    EXPECT_EQ(lines_of(dump.out).size(), kept_records);
    EXPECT_NE(dump.err.find("left out of the dump"), std::string::npos) << dump.err;
    EXPECT_NE(dump.err.find("record " + std::to_string(kept_records + 1) + " is cut short after " +
                            std::to_string(damaged.size() - offset) + " of its bytes"),
              std::string::npos)
        << dump.err;
    const ToolResult dry = krzdata({"repair", dir_text, "--dry-run"});
    EXPECT_EQ(dry.status, 1);
    EXPECT_NE(dry.out.find(std::string(c.file) + " record " + std::to_string(kept_records + 1) +
                           ": cut short after "),
              std::string::npos)
        << dry.out;
    const ToolResult plan = krzdata({"repair", dir_text, "--dry-run", "--json"});
    EXPECT_EQ(plan.status, 1);
    const json salvage = json::parse(lines_of(plan.out).at(0));
    EXPECT_EQ(salvage["action"], "salvage");
    EXPECT_EQ(salvage["file"], c.file);
    EXPECT_EQ(salvage["record"], kept_records + 1);
    EXPECT_EQ(salvage["record_length"], c.record_length);
    EXPECT_EQ(salvage["offset"], offset);
    EXPECT_EQ(salvage["bytes"], damaged.size() - offset);
    EXPECT_EQ(salvage["values_whole"], c.bytes == 0);
    const json last = json::parse(lines_of(plan.out).back());
    EXPECT_EQ(last["action"] == "left", c.left_to_operator) << plan.out;
    EXPECT_TRUE(read_bytes(file) == damaged);

    const ToolResult repair = krzdata({"repair", dir_text});
    EXPECT_EQ(repair.status, c.left_to_operator ? 1 : 0) << repair.out << repair.err;
    EXPECT_TRUE(read_bytes(kept_path(repair.err, c.file)) == damaged) << repair.err;
    const std::string after = read_bytes(file);
    if (c.bytes == 0) {
      EXPECT_TRUE(after == whole);  // the fill put back, the record as it was
      EXPECT_EQ(kept_cut(repair.err, c.file), "");
    } else {
      EXPECT_EQ(after.size(), offset);
      EXPECT_TRUE(kept_cut(repair.err, c.file) == damaged.substr(offset)) << repair.err;
    }
    if (c.left_to_operator) {
      EXPECT_NE(repair.out.find("(not repaired: the patient's dates are not in the files"),
                std::string::npos)
          << repair.out;
      write_bytes(file, after + whole.substr(offset));  // put back from a backup
    }
    const ToolResult sound = krzdata({"check", dir_text});
    EXPECT_EQ(sound.status, 0) << sound.out;
    ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
    EXPECT_EQ(krzdata({"check", dir_text}).status, 0);
  }
}

// A station file left as a write cut it is never changed by a dry run,
// and a PMAS without a whole header is not salvaged at all.
TEST(KrzdataRepair, LeavesAPatientMasterWithoutAWholeHeader) {
  TempDir dir;
  generate(dir / "s", 5);
  const std::string header = read_bytes(dir / "s" / "PMAS").substr(0, 100);
  write_bytes(dir / "s" / "PMAS", header);
  const auto before = station_bytes(dir / "s");
  const ToolResult r = krzdata({"repair", (dir / "s").string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("the header itself (not repaired: put PMAS back from a backup)"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(station_bytes(dir / "s") == before);
}

// ---------------------------------------------------------------------------
// Records cut off from a chain
// ---------------------------------------------------------------------------

// A chain broken after its second record leaves the rest unreached: check
// counts them with the first few numbers and the patient whose tail names
// them, and what the next full purge does with them (archived where the
// station keeps krz-archive); the repair's plan names every one of them,
// in text and in JSON.
TEST(KrzdataRepair, NamesTheRecordsCutOffFromABrokenChain) {
  for (const bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "with krz-archive" : "without an archive");
    TempDir dir;
    const KrzStation station(dir.path(), 40);
    StationEdit edit(station.dir());
    const int p = edit.patient_with(4, "12");
    const std::vector<std::string> chain = edit.chain(p);
    edit.record(chain[1])["link"] = "0999999";
    edit.write();
    if (archive) fs::create_directory(station / "krz-archive");
    std::map<std::string, std::vector<std::int64_t>> cut_off;  // by file, in record order
    for (std::size_t i = 2; i < chain.size(); ++i) {
      cut_off[chain[i][0] == '0' ? "TRANSREC" : "TRANSRC2"].push_back(
          std::stoll(chain[i].substr(1)));
    }
    for (auto& [file, records] : cut_off) std::sort(records.begin(), records.end());
    const std::string fate = archive
                                 ? "the next full purge archives them in krz-archive and drops them"
                                 : "the next full purge drops them";
    const std::string patient = "patient " + std::to_string(p) + "'s chain";

    const ToolResult check = krzdata({"check", station.dir().string()});
    EXPECT_EQ(check.status, 1);
    const ToolResult dry = krzdata({"repair", station.dir().string(), "--dry-run"});
    const ToolResult plan = krzdata({"repair", station.dir().string(), "--dry-run", "--json"});
    EXPECT_EQ(plan.status, 1);
    std::vector<json> lines;
    for (const std::string& line : lines_of(plan.out)) lines.push_back(json::parse(line));
    for (const auto& entry : cut_off) {
      // Named apart: a lambda below takes the file, which a binding cannot give it.
      const std::string& file = entry.first;
      const std::vector<std::int64_t>& records = entry.second;
      SCOPED_TRACE(file);
      std::string first_few;
      for (std::size_t i = 0; i < std::min<std::size_t>(records.size(), 5); ++i) {
        first_few += (i == 0 ? "" : ", ") + std::to_string(records[i]);
      }
      const std::string count =
          std::to_string(records.size()) + (records.size() == 1 ? " record" : " records") +
          " no chain reaches: " + first_few +
          (records.size() > 5 ? " and " + std::to_string(records.size() - 5) + " more" : "");
      const std::string s = records.size() == 1 ? "it" : "them";
      EXPECT_NE(check.out.find("notice: " + file + ": " + count), std::string::npos) << check.out;
      // A fresh station has no other record that no chain reaches.
      EXPECT_NE(check.out.find(count + (records.size() == 1 ? "; it lies" : "; all lie") +
                               " past the break in " + patient),
                std::string::npos)
          << check.out;
      std::string all;
      for (const std::int64_t r : records) all += (all.empty() ? "" : ", ") + std::to_string(r);
      EXPECT_NE(
          dry.out.find("cut off: " + file + (records.size() == 1 ? " record " : " records ") + all),
          std::string::npos)
          << dry.out;
      const auto named = std::find_if(lines.begin(), lines.end(), [&](const nlohmann::json& l) {
        return l["action"] == "cut_off" && l["file"] == file;
      });
      ASSERT_NE(named, lines.end()) << plan.out;
      EXPECT_EQ((*named)["patient"], p);
      EXPECT_EQ((*named)["records"].get<std::vector<std::int64_t>>(), records);
      EXPECT_EQ((*named)["next_full_purge"], archive ? "archives" : "drops");
    }
    EXPECT_NE(check.out.find(fate.substr(0, fate.size() - 4)), std::string::npos) << check.out;
    const auto change = std::find_if(lines.begin(), lines.end(), [&](const nlohmann::json& l) {
      return l["action"] == "change" && l["field"] == "link";
    });
    ASSERT_NE(change, lines.end()) << plan.out;
    EXPECT_EQ((*change)["file"], chain[1][0] == '0' ? "TRANSREC" : "TRANSRC2");
    EXPECT_EQ((*change)["record"], std::stoll(chain[1].substr(1)));
    EXPECT_EQ((*change)["old"], "0999999");
    EXPECT_EQ((*change)["new"], "END");
    EXPECT_NE((*change)["why"].get<std::string>().find("the chain ends here"), std::string::npos);

    const ToolResult repair = krzdata({"repair", station.dir().string()});
    EXPECT_EQ(repair.status, 0) << repair.out;
    EXPECT_NE(repair.out.find("cut off: "), std::string::npos) << repair.out;
    EXPECT_NE(repair.out.find("records no chain reaches"), std::string::npos) << repair.out;
    ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
    const ToolResult after = krzdata({"check", station.dir().string()});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out.find("no chain reaches"), std::string::npos) << after.out;
  }
}

// ---------------------------------------------------------------------------
// Exit statuses
// ---------------------------------------------------------------------------

// As check's: 0 sound (a dry run: nothing to do), 1 defects remain (a dry
// run: anything planned or left). A station repair cannot mend keeps
// check's status after the repair.
TEST(KrzdataRepair, ExitStatusesFollowCheck) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    int check, dry_run, repair;
  } cases[] = {
      {"a sound station", [](const fs::path&) {}, 0, 0, 0},
      {"a link to a missing record",
       [](const fs::path& s) {
         StationEdit e(s);
         e.record(e.chain(e.patient_with(3, "12"))[1])["link"] = "0999999";
         e.write();
       },
       1, 1, 0},
      {"a link repair cannot settle",
       [](const fs::path& s) {
         StationEdit e(s);
         e.record(e.chain(e.patient_with(2, "12"))[0])["link"] = "1000001END";
         e.write();
       },
       1, 1, 1},
      {"a record cut short",
       [](const fs::path& s) {
         const std::string bytes = read_bytes(s / "TRANSRC2");
         write_bytes(s / "TRANSRC2", bytes.substr(0, bytes.size() - 30));
       },
       1, 1, 0},
      {"a station file no command can read",
       [](const fs::path& s) {
         fs::remove(s / "DATES");
         ASSERT_EQ(::mkfifo((s / "DATES").c_str(), 0600), 0);
       },
       1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    generate(dir / "s", 30, 3);
    c.damage(dir / "s");
    const std::string s = (dir / "s").string();
    EXPECT_EQ(krzdata({"check", s}).status, c.check);
    EXPECT_EQ(krzdata({"repair", s, "--dry-run"}).status, c.dry_run);
    const ToolResult repair = krzdata({"repair", s});
    EXPECT_EQ(repair.status, c.repair) << repair.out << repair.err;
    EXPECT_EQ(krzdata({"check", s}).status, c.repair);
  }
  // --json is a form of the dry run's plan.
  EXPECT_EQ(krzdata({"repair", "/nonexistent", "--json"}).status, 2);
}

}  // namespace
}  // namespace krz::testing
