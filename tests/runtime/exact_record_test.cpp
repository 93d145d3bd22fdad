// Tests of a record file's exact records, taken from their places at once:
// every slot read and written that way and by the decode of every value
// gives the same values, the same errors and the same file.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "read_targets.hpp"
#include "runtime/record_file.hpp"
#include "station_dir.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

using testing::StationDir;
using Access = RecordFile::SlotAccess;

constexpr int kRecordLength = 24;

// The variables of one read, one per letter.
struct Targets : testing::ReadTargets<4> {
  std::string shown(std::string_view descriptor) const {
    std::string text;
    for (std::size_t i = 0; i < descriptor.size(); ++i) {
      if (descriptor[i] == 's') {
        text.append("[").append(strings[i].view()).append("]");
        if (strings[i].get() == nullptr) text += "null";
      } else if (descriptor[i] == 'i') {
        text.append("i").append(std::to_string(integers[i]));
      } else {
        text.append("b").append(decimal_to_string(numbers[i]));
      }
      text += ' ';
    }
    return text;
  }
};

// The values of one write: the letters' texts and numbers.
struct Write {
  const char* descriptor;
  std::array<const char*, 4> texts;  // "s": the text; "i", "b": the number
};

template <std::size_t... I>
void read_into(RecordFile& file, std::int32_t record, std::string_view descriptor, Targets& targets,
               std::index_sequence<I...>) {
  file.read_record(record, descriptor, {targets.target(descriptor[I], I)...});
}

template <std::size_t... I>
void write_from(RecordFile& file, std::int32_t record, const Write& write,
                std::index_sequence<I...>) {
  auto value = [&](std::size_t i) -> OutValue {
    const char letter = write.descriptor[i];
    if (letter == 's') return make_temp(write.texts[i]);
    if (letter == 'i') return static_cast<std::int16_t>(std::stoi(write.texts[i]));
    return text_to_decimal(write.texts[i]);
  };
  file.write_record(record, write.descriptor, {value(I)...});
}

template <class Call>
void with_count(std::size_t count, Call&& call) {
  switch (count) {
    case 1:
      return call(std::make_index_sequence<1>());
    case 2:
      return call(std::make_index_sequence<2>());
    case 3:
      return call(std::make_index_sequence<3>());
    case 4:
      return call(std::make_index_sequence<4>());
    default:
      FAIL() << "no call with " << count << " values here";
  }
}

// What reads of record 1 and 2 with each descriptor say, then what each
// write over record 1 (and one past the end) says and the file it leaves.
std::string transcript(const std::string& slot, Access access) {
  static const char* const kReads[] = {"si", "s", "sib", "is", "b", "i", "ss", "sii"};
  static const Write kWrites[] = {
      {"si", {"xy", "9"}},
      {"s", {"x"}},
      {"si", {"a much longer texts", "1"}},  // a byte more than the record holds
      {"si", {"a much longer text", "1"}},   // the record's length exactly
      {"sib", {"abc", "-2", "12.5"}},
      {"b", {"41"}},
      {"i", {"-32768"}},
  };
  StationDir dir;
  dir.write("DATES", slot);
  std::string said;
  auto attempt = [&](const std::string& what, auto&& call) {
    try {
      said += what + ": " + call() + "\n";
    } catch (const RuntimeError& error) {
      said += what + ": " + error_code_letters(error.code()) + " " + error.text() + "\n";
    }
  };
  for (const char* descriptor : kReads) {
    RecordFile file(dir.path("DATES"), kRecordLength, 3, FileHandle::Mode::kExisting,
                    BlockCache::kDefaultBlockCount, access);
    for (std::int32_t record : {1, 2}) {
      attempt(std::string("read ") + descriptor + " of " + std::to_string(record), [&] {
        Targets targets;
        targets.strings[0] = StringVar("kept");
        with_count(std::string_view(descriptor).size(),
                   [&](auto keys) { read_into(file, record, descriptor, targets, keys); });
        return targets.shown(descriptor);
      });
    }
    file.close();
  }
  for (const Write& write : kWrites) {
    dir.write("DATES", slot);
    RecordFile file(dir.path("DATES"), kRecordLength, 3, FileHandle::Mode::kExisting,
                    BlockCache::kDefaultBlockCount, access);
    for (std::int32_t record : {1, 3}) {
      attempt(std::string("write ") + write.descriptor + " of " + std::to_string(record), [&] {
        with_count(std::string_view(write.descriptor).size(),
                   [&](auto keys) { write_from(file, record, write, keys); });
        return std::string("written");
      });
    }
    file.close();
    said += "file: ";
    for (unsigned char byte : dir.read("DATES")) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", byte);
      said += hex;
    }
    said += "\n";
  }
  return said;
}

// A slot of the file's length: the bytes given, zeros after them.
std::string slot_of(std::initializer_list<int> bytes) {
  std::string slot;
  for (int byte : bytes) slot += static_cast<char>(byte);
  slot.resize(kRecordLength, '\0');
  return slot;
}

TEST(ExactRecord, ReadsAndWritesAsTheDecodeDoes) {
  // A string of `length` characters at the start, then the bytes given.
  auto string_then = [](int length, const std::string& after) {
    std::string slot = "S";
    slot += static_cast<char>(length);
    slot += '\0';
    slot += std::string(static_cast<std::size_t>(length), 'w');
    return slot + after;
  };
  const std::string slots[] = {
      slot_of({'S', 2, 0, 'a', 'b', 'I', 7, 0}),                     // exactly "si"
      slot_of({'S', 2, 0, 'a', 'b', 'I', 0xFF, 0x7F, 0, 'X', 'Y'}),  // bytes after the end
      slot_of({'S', 2, 0, 'a', 'b', 'I', 7, 0, 'B', 0x42, 0x12, 0, 0, 0, 0, 0, 0}),  // one more
      slot_of({'S', 2, 0, 'a', 'b'}),                                                // one fewer
      slot_of({'S', 0, 0, 'I', 0, 0x80}),                               // empty text, -32768
      slot_of({'I', 1, 0, 'S', 1, 0, 'z'}),                             // other letters
      slot_of({'B', 0x45, 0x12, 0x34, 0x50, 0, 0, 0, 0}),               // 12345 as "b"
      slot_of({'B', 0x46, 0x10, 0, 0, 0, 0, 0, 0}),                     // 100000, past "i"
      slot_of({'B', 0x41, 0x25, 0, 0, 0, 0, 0, 0}),                     // 2.5, rounded for "i"
      slot_of({'B', 0x45, 0xAB, 0xCD, 0, 0, 0, 0, 0}),                  // nibbles above 9
      slot_of({'Q', 1, 2}),                                             // unknown tag
      slot_of({'S', 0xFF, 0}),                                          // string past the slot
      slot_of({}),                                                      // never written
      string_then(kRecordLength - 3, ""),                               // a string to the end
      string_then(kRecordLength - 5, "I\x01"),                          // integer past the slot
      string_then(kRecordLength - 4, "S"),                              // length past the slot
      string_then(kRecordLength - 8, std::string("B\x41\x10\0\0", 5)),  // number past the slot
  };
  for (const std::string& slot : slots) {
    EXPECT_EQ(transcript(slot, Access::kExactRecordsAtOnce),
              transcript(slot, Access::kDecodedAlways))
        << "slot: " << ::testing::PrintToString(slot);
  }
}

}  // namespace
}  // namespace krz
