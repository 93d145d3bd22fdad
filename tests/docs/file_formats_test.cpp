// The examples of docs/file-formats.md, decoded with the project's own
// readers, so that the document stays true: every hex block is read back
// and must give what the JSON block after it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/krz_station.hpp"
#include "../tools/tool_run.hpp"
#include "datafiles/catalogue.hpp"
#include "linkage/common_area.hpp"
#include "linkage/handover_file.hpp"
#include "linkage/handover_name.hpp"
#include "purge/program_slots.hpp"
#include "purgefiles/journal.hpp"
#include "runtime/program_control.hpp"

namespace krz::testing {
namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------
// The examples of the document
// ---------------------------------------------------------------------------
// An example is a block "```hex KIND [slots=...]" of lines as `xxd -g1`
// prints them ("000000d2: 53 cb 00 ...  S..."), and, before the next hex
// block, the block "```json [krzdata ARGS]" of what they decode to.

struct Example {
  int line = 0;  // of the hex block in the document
  std::string kind;
  std::map<std::string, std::string> attributes;
  std::string bytes;  // each byte at its offset, zero bytes between
  // Each line's bytes at its offset: an example may show a file in parts.
  std::vector<std::pair<std::size_t, std::string>> pieces;
  std::string decoder;
  std::string expected;
};

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// "000000d2: 53 cb 00  S.." puts 0x53 0xcb 0x00 at 0xd2.
void put_hex_line(const std::string& line, Example& example) {
  const std::size_t colon = line.find(": ");
  if (colon == std::string::npos) throw std::runtime_error("not a hex line: " + line);
  const std::size_t start = std::stoul(line.substr(0, colon), nullptr, 16);
  std::string hex = line.substr(colon + 2);
  hex = hex.substr(0, hex.find("  "));  // the characters column
  std::string piece;
  for (const std::string& pair : words_of(hex)) {
    piece += static_cast<char>(std::stoul(pair, nullptr, 16));
  }
  std::string& bytes = example.bytes;
  if (bytes.size() < start + piece.size()) bytes.resize(start + piece.size(), '\0');
  bytes.replace(start, piece.size(), piece);
  example.pieces.emplace_back(start, piece);
}

std::vector<Example> examples_of(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<Example> examples;
  enum class In { kProse, kHex, kJson, kOther } state = In::kProse;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const bool fence = line.rfind("```", 0) == 0;
    if (state == In::kProse && fence) {
      const std::vector<std::string> info = words_of(line.substr(3));
      state = In::kOther;
      if (!info.empty() && info[0] == "hex" && info.size() >= 2) {
        Example& example = examples.emplace_back();
        example.line = number;
        example.kind = info[1];
        for (std::size_t i = 2; i < info.size(); ++i) {
          const std::size_t equals = info[i].find('=');
          example.attributes[info[i].substr(0, equals)] = info[i].substr(equals + 1);
        }
        state = In::kHex;
      } else if (!info.empty() && info[0] == "json" && !examples.empty() &&
                 examples.back().decoder.empty() && examples.back().expected.empty()) {
        examples.back().decoder = line.substr(line.find("json") + 4);
        state = In::kJson;
      }
    } else if (fence) {
      state = In::kProse;
    } else if (state == In::kHex) {
      put_hex_line(line, examples.back());
    } else if (state == In::kJson) {
      examples.back().expected += line + "\n";
    }
  }
  return examples;
}

const std::vector<Example>& examples() {
  static const std::vector<Example> all = examples_of(KRZ_FILE_FORMATS);
  return all;
}

// The JSON values of a block: one document, or one per line.
std::vector<json> json_values(const std::string& text) {
  if (json::accept(text)) return {json::parse(text)};
  std::vector<json> values;
  for (const std::string& line : lines_of(text)) {
    if (line.find_first_not_of(' ') != std::string::npos) values.push_back(json::parse(line));
  }
  return values;
}

// Every member that part names is in whole with what part says; arrays are
// equal element by element.
bool contains(const json& whole, const json& part) {
  if (part.is_object()) {
    if (!whole.is_object()) return false;
    for (const auto& [key, value] : part.items()) {
      const auto member = whole.find(key);
      if (member == whole.end() || !contains(*member, value)) return false;
    }
    return true;
  }
  if (part.is_array()) {
    if (!whole.is_array() || whole.size() != part.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (!contains(whole[i], part[i])) return false;
    }
    return true;
  }
  return whole == part;
}

// ---------------------------------------------------------------------------
// The decoders
// ---------------------------------------------------------------------------

// Each expected line is in the line of the same record (of the same place,
// for a sequential file) of what krzdata printed for the file.
void expect_station_file(const Example& example) {
  const auto entry = catalogue::find_file(example.kind);
  ASSERT_TRUE(entry.has_value());
  TempDir dir;
  std::string bytes = example.bytes;
  // The zero bytes that end the last slot may be left out of an example.
  if (const auto length = static_cast<std::size_t>(entry->record_length); length > 0) {
    bytes.resize((bytes.size() + length - 1) / length * length, '\0');
  }
  write_bytes(dir / example.kind, bytes);
  std::vector<std::string> args = words_of(example.decoder);
  ASSERT_FALSE(args.empty()) << "the JSON block names no krzdata command";
  ASSERT_EQ(args.front(), "krzdata");
  args.erase(args.begin());
  args.push_back((dir / example.kind).string());
  const ToolResult r = krzdata(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> printed = json_values(r.out);
  const std::vector<json> expected = json_values(example.expected);
  ASSERT_FALSE(expected.empty());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json* same_place = i < printed.size() ? &printed[i] : nullptr;
    if (expected[i].contains("record")) {
      const auto record = std::find_if(printed.begin(), printed.end(), [&](const json& line) {
        return line["record"] == expected[i]["record"];
      });
      same_place = record != printed.end() ? &*record : nullptr;
    }
    ASSERT_NE(same_place, nullptr) << "krzdata printed nothing for " << expected[i];
    EXPECT_TRUE(contains(*same_place, expected[i])) << *same_place << "\nlacks\n" << expected[i];
  }
}

void expect_journal(const Example& example) {
  const auto journal = parse_journal(example.bytes);
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal_text(*journal), example.bytes);
  const json expected = json::parse(example.expected);
  EXPECT_EQ(expected["TRANS"], journal->trans_size);
  EXPECT_EQ(expected["TRANS2"], journal->trans2_size);
  EXPECT_EQ(expected["POINTER"], journal->pointer_size);
  EXPECT_EQ(expected["new_trans_next"], journal->new_trans_next);
  EXPECT_EQ(expected["new_trans2_next"], journal->new_trans2_next);
}

void expect_decimals(const Example& example) {
  const json expected = json::parse(example.expected);
  ASSERT_EQ(example.bytes.size(), expected.size() * sizeof(Decimal));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Decimal x;
    std::copy_n(example.bytes.begin() + static_cast<std::ptrdiff_t>(i * sizeof x), sizeof x,
                x.bytes.begin());
    EXPECT_EQ(decimal_to_plain_text(x), expected[i]) << "number " << i + 1;
  }
}

void expect_link(const Example& example) {
  const json expected = json::parse(example.expected);
  const RecordPlace place = place_of_link(example.bytes);
  EXPECT_EQ(expected["file"], catalogue::transaction_file(place.file).old_file.name);
  EXPECT_EQ(expected["record"], place.record);
}

// "slots=S,AI": a string, then an array of integers; no attribute: the
// purge's own slots.
struct ExampleTable {
  std::vector<std::uint16_t> words;
  SlotTable table = kPurgeSlotTable;

  explicit ExampleTable(const Example& example) {
    const auto slots = example.attributes.find("slots");
    if (slots == example.attributes.end()) return;
    const std::map<char, std::uint8_t> type_of = {
        {'R', 0b00}, {'I', 0b01}, {'S', 0b10}, {'L', 0b11}};
    std::vector<std::uint8_t> codes;
    std::istringstream in(slots->second);
    for (std::string slot; std::getline(in, slot, ',');) {
      const bool array = slot.front() == 'A';
      codes.push_back(
          static_cast<std::uint8_t>((array ? SlotCode::kArrayBit : 0) | type_of.at(slot.back())));
    }
    words.assign((codes.size() + SlotTable::kSlotsPerWord - 1) / SlotTable::kSlotsPerWord, 0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const int shift = 13 - SlotTable::kBitsPerSlot * static_cast<int>(i % 5);
      words[i / SlotTable::kSlotsPerWord] |= static_cast<std::uint16_t>(codes[i] << shift);
    }
    table = SlotTable{codes.size(), words};
  }
};

template <class T>
json element_values(const ArrayVariable& array) {
  json values = json::array();
  for (std::uint16_t i = 0; i < array.element_count(); ++i) {
    if constexpr (std::is_same_v<T, StringVar>) {
      values.push_back(std::string(array.elements<T>()[i].view()));
    } else if constexpr (std::is_same_v<T, Decimal>) {
      values.push_back(decimal_to_plain_text(array.elements<T>()[i]));
    } else {
      values.push_back(array.elements<T>()[i]);
    }
  }
  return values;
}

json array_json(const ArrayVariable& array) {
  json bounds = json::array();
  const ArrayDescriptor& d = array.cell().descriptor;
  for (int k = 1; k <= d.dimensions(); ++k) bounds.push_back(d.upper_bound(k));
  switch (array.element_type()) {
    case SlotType::kString:
      return {{"bounds", bounds}, {"s", element_values<StringVar>(array)}};
    case SlotType::kInteger:
      return {{"bounds", bounds}, {"i", element_values<std::int16_t>(array)}};
    case SlotType::kLongInteger:
      return {{"bounds", bounds}, {"l", element_values<std::int32_t>(array)}};
    case SlotType::kDecimal:
      return {{"bounds", bounds}, {"b", element_values<Decimal>(array)}};
  }
  return nullptr;
}

// {"1": {"s": "120192"}, "2": {"bounds": [2], "i": [1, -1, 3]}, ...}
json slots_json(const CommonArea& area) {
  json slots = json::object();
  for (std::size_t slot = 1; slot <= area.slot_count(); ++slot) {
    json& value = slots[std::to_string(slot)];
    const SlotCode code = area.table().code(slot);
    if (code.is_array()) {
      value = array_json(area.array(slot));
      continue;
    }
    switch (code.type()) {
      case SlotType::kString:
        value = {{"s", std::string(area.string(slot).view())}};
        break;
      case SlotType::kInteger:
        value = {{"i", area.integer(slot)}};
        break;
      case SlotType::kLongInteger:
        value = {{"l", area.long_integer(slot)}};
        break;
      case SlotType::kDecimal:
        value = {{"b", decimal_to_plain_text(area.decimal(slot))}};
        break;
    }
  }
  return slots;
}

// Loaded as a program with these slots loads it: a go-record passes control
// at once, which the run-time here only notes.
void expect_handover(const Example& example) {
  TempDir dir;
  const std::string prefix = dir.path().string() + "/";
  const HandoverName name([&](const char* variable) -> const char* {
    return std::string(variable) == "QZSTR" ? prefix.c_str() : nullptr;
  });
  write_bytes(name.path(), example.bytes);
  const ExampleTable table(example);
  CommonArea area(table.table);
  std::string started;
  Runtime runtime([](std::string_view) {},
                  [&](const std::string& path) {
                    started = path;
                    throw ProgramExit{0, path};
                  });
  try {
    load_common(runtime, area, name);
  } catch (const ProgramExit&) {
    // The go-record's program took over, as it should.
  }
  json decoded = {{"slots", slots_json(area)}};
  if (!started.empty()) decoded["go_record"] = started;
  EXPECT_TRUE(contains(decoded, json::parse(example.expected))) << decoded.dump(1) << "\nlacks\n"
                                                                << example.expected;
  // The writer gives the same bytes back, the go-record apart.
  write_common(area, (dir / "again").string());
  const std::string slot_bytes =
      example.bytes.substr(example.bytes.front() == handover::kGoRecord ? 3 + started.size() : 0);
  EXPECT_EQ(read_bytes(dir / "again"), slot_bytes);
}

// ---------------------------------------------------------------------------
// The tests
// ---------------------------------------------------------------------------

TEST(FileFormatsDocument, EveryExampleDecodesToWhatTheDocumentSays) {
  for (const Example& example : examples()) {
    SCOPED_TRACE("docs/file-formats.md line " + std::to_string(example.line) + ": " + example.kind);
    ASSERT_FALSE(example.bytes.empty());
    ASSERT_FALSE(example.expected.empty()) << "no JSON block follows the example";
    if (example.kind == "KRZJRNL") {
      expect_journal(example);
    } else if (example.kind == "decimal") {
      expect_decimals(example);
    } else if (example.kind == "link") {
      expect_link(example);
    } else if (example.kind == HandoverName::kTemplate) {
      expect_handover(example);
    } else {
      expect_station_file(example);
    }
  }
}

// The examples are the bytes of real files: the station the page names,
// then the journal and POINTER of its full purge stopped in the second pass
// (BILLING cannot be created while a directory bears its name). The
// journal's checksums are thereby those of the files it describes.
TEST(FileFormatsDocument, ExamplesAreTheBytesOfTheFilesTheyDescribe) {
  TempDir dir;
  const KrzStation station(dir.path(), 3, 1);
  auto expect_excerpts_of = [&](const std::set<std::string>& kinds) {
    for (const Example& example : examples()) {
      if (!kinds.count(example.kind) || !example.attributes.empty()) continue;
      SCOPED_TRACE("docs/file-formats.md line " + std::to_string(example.line));
      const std::string file = read_bytes(station / example.kind);
      for (const auto& [offset, bytes] : example.pieces) {
        EXPECT_EQ(file.substr(std::min(offset, file.size()), bytes.size()), bytes)
            << example.kind << " at byte " << offset;
      }
    }
  };
  expect_excerpts_of({"IFKRZ", "PMAS", "DATES", "ACCOUNTS", "TRANSREC", "TRANSRC2"});
  fs::create_directories(station / "BILLING");
  ASSERT_EQ(station.run(), "ZAFAIL\n") << station.last_run().err;
  expect_excerpts_of({"KRZJRNL", "POINTER", "TRANS", "TRANS2"});
}

TEST(FileFormatsDocument, EveryFormatHasAnExample) {
  std::set<std::string> kinds;
  for (const Example& example : examples()) kinds.insert(example.kind);
  for (const char* kind : {"decimal", "PMAS", "TRANSREC", "ACCOUNTS", "IFKRZ", "POINTER", "link",
                           HandoverName::kTemplate, "KRZJRNL"}) {
    EXPECT_TRUE(kinds.count(kind)) << kind;
  }
}

}  // namespace
}  // namespace krz::testing
