// Tests of record files on channels: values, letters, refusals, extension and
// the buffered I/O against a simple model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "counting_system_calls.hpp"
#include "expect_error.hpp"
#include "runtime/channels.hpp"
#include "runtime/record_slot.hpp"
#include "station_dir.hpp"

namespace krz {
namespace {

using testing::CountingSystemCalls;
using testing::expect_error;
using testing::StationDir;
using testing::SystemCall;

// Writes values to numbered record slots through Channels and reads them back, with one descriptor
// letter for each value: i for an integer, s for a string, b for a decimal. Most tests stay within
// the channel calls; others close the channel and look at the raw file, or write the file's bytes
// by hand before opening it. The order matters there, since changes may sit in the channel's
// buffer until it is closed. Refusals are checked by error code and by parts of the message, and
// the two long tests compare the records with a map.
Decimal num(std::string_view text) {
  return text_to_decimal(text);
}

class RecordFileTest : public ::testing::Test {
 protected:
  void open_new(const std::string& name, int length, int channel) {
    channels.open_new(ConstString(dir.path(name)), length, channel);
  }
  void open(const std::string& name, int length, int channel) {
    channels.open(ConstString(dir.path(name)), length, channel);
  }
  // Members are destroyed in reverse order, so the channels go before the directory that holds
  // their files. Keep this one declared first.
  StationDir dir;
  Channels channels;
};

TEST_F(RecordFileTest, RoundTripsEveryValueType) {
  // The explicit length of 7 keeps the zero byte after the first letter; without it the string
  // would end there. The quote, comma and line ends would upset a text format, but a slot stores
  // strings by length.
  const std::string odd_bytes("a\0\"\n,\r\xff", 7);
  open_new("TRANSREC", 65, 10);
  channels.write_record(10, 1, "sisbbsi",
                        {StringVar(odd_bytes), std::int16_t{-32768}, make_temp(""), num("-41.5"),
                         num("12345678901234"), StringVar("END"), std::int16_t{32767}});
  channels.close(10);

  open("TRANSREC", 65, 10);
  StringVar a, c, link;
  std::int16_t b = 0, g = 0;
  Decimal d, e;
  channels.read_record(10, 1, "sisbbsi", {a, b, c, d, e, link, g});
  EXPECT_EQ(a.view(), odd_bytes);
  EXPECT_EQ(b, -32768);
  EXPECT_EQ(c.view(), "");
  EXPECT_EQ(d, num("-41.5"));
  EXPECT_EQ(e, num("12345678901234"));
  EXPECT_EQ(link.view(), "END");
  EXPECT_EQ(g, 32767);
}

TEST_F(RecordFileTest, IntegerReadsAsDecimalExactly) {
  open_new("TRANS", 65, 12);
  channels.write_record(12, 1, "ii", {std::int16_t{-7}, std::int16_t{30000}});
  Decimal x, y;
  // The letters of a read need not be those of the write: the two stored integers are converted as
  // they are read into decimals.
  channels.read_record(12, 1, "bb", {x, y});
  EXPECT_EQ(x, decimal_from_integer(-7));
  EXPECT_EQ(y, decimal_from_integer(30000));
}

TEST_F(RecordFileTest, DecimalReadsAsIntegerRoundedWithinSixteenBits) {
  struct Case {
    const char* stored;
    bool fits;
    std::int16_t expected;
  };
  // Halves round away from zero, so 41.5 gives 42 and -2.5 gives -3. The range applies to the
  // rounded value: 32767.5 would become 32768 and -32768.5 would become -32769, so both are
  // refused although their whole parts fit.
  const Case cases[] = {
      {"41.5", true, 42},     {"-2.5", true, -3},       {"0.4", true, 0},
      {"32767", true, 32767}, {"-32768", true, -32768}, {"32767.5", false, 0},
      {"-32768.5", false, 0}, {"99999.7", false, 0},    {"1E20", false, 0},
  };
  open_new("TRANS", 65, 12);
  std::int32_t record = 0;
  for (const Case& c : cases) {
    // Each case has a record of its own, so the refusal can be checked for the right record
    // number.
    channels.write_record(12, ++record, "b", {num(c.stored)});
    std::int16_t n = 0;
    if (c.fits) {
      channels.read_record(12, record, "i", {n});
      EXPECT_EQ(n, c.expected) << c.stored;
    } else {
      expect_error([&] { channels.read_record(12, record, "i", {n}); }, codes::kRecordLayout,
                   {"TRANS record " + std::to_string(record), "outside the integer range"});
    }
  }
}

TEST_F(RecordFileTest, ReadRefusalsNameFileAndRecord) {
  open_new("DATES", 150, 2);
  channels.write_record(2, 1, "si", {StringVar("text"), std::int16_t{1}});
  channels.write_record(2, 2, "b", {num("5")});
  StringVar s;
  std::int16_t i = 0;
  Decimal b;
  // Two records exist, so 3 is the first number past the end and 0, below, lies before the first.
  // Both are range errors, while a record that exists but holds other values gives a layout error.
  expect_error([&] { channels.read_record(2, 3, "s", {s}); }, codes::kRecordRange,
               {"DATES record 3", "beyond the end (2 records)"});
  expect_error([&] { channels.read_record(2, 0, "s", {s}); }, codes::kRecordRange,
               {"DATES record 0"});
  expect_error(
      [&] {
        channels.read_record(2, 1, "sii", {s, i, i});
      },
      codes::kRecordLayout, {"DATES record 1", "3 values asked, the record holds 2"});
  expect_error([&] { channels.read_record(2, 1, "b", {b}); }, codes::kRecordLayout,
               {"DATES record 1", "a string where a number is read"});
  expect_error([&] { channels.read_record(2, 2, "s", {s}); }, codes::kRecordLayout,
               {"DATES record 2", "a number where a string is read"});
  // A refused read leaves the variables as they were, even the ones before
  // the value at fault.
  s = StringVar("kept");
  // The first s matches the stored string "text" and only the second meets the integer, so this
  // fails after a value has already matched. The empty list means that just the code is checked.
  expect_error([&] { channels.read_record(2, 1, "ss", {s, s}); }, codes::kRecordLayout, {});
  EXPECT_EQ(s.view(), "kept");
}

TEST_F(RecordFileTest, WriteThatDoesNotFitIsRefusedAndWritesNothing) {
  open_new("ACCOUNTS", 14, 3);
  channels.write_record(3, 1, "i", {std::int16_t{5}});
  // 3 + 11 characters take 14 bytes and fit exactly; one more does not.
  channels.write_record(3, 2, "s", {StringVar("12345678901")});
  expect_error([&] { channels.write_record(3, 1, "s", {StringVar("123456789012")}); },
               codes::kRecordLayout,
               {"ACCOUNTS record 1", "15 bytes, the record has 14; nothing written"});
  expect_error([&] { channels.write_record(3, 9, "s", {StringVar("123456789012")}); },
               codes::kRecordLayout, {"ACCOUNTS record 9"});
  channels.close(3);
  // Two slots of 14 bytes: the refused write to record 9 has not extended the file either.
  EXPECT_EQ(dir.read("ACCOUNTS").size(), 28u);
  open("ACCOUNTS", 14, 3);
  std::int16_t n = 0;
  channels.read_record(3, 1, "i", {n});
  EXPECT_EQ(n, 5);
}

TEST_F(RecordFileTest, WriteKeepsTheValuesAfterThoseWritten) {
  open_new("ACCOUNTS", 14, 3);
  channels.write_record(3, 1, "bi", {num("123.25"), std::int16_t{9}});
  // The first value shrinks from a 9-byte decimal to a 3-byte integer, so the kept integer 9 has
  // to move from byte 9 of the slot to byte 3. The read below finds it there as the second value.
  channels.write_record(3, 1, "i", {std::int16_t{0}});
  Decimal x;
  std::int16_t n = 0, kept = 0;
  channels.read_record(3, 1, "ii", {n, kept});
  EXPECT_EQ(n, 0);
  EXPECT_EQ(kept, 9);
  // Kept values that no longer fit behind a longer first value refuse the
  // write rather than being dropped.
  expect_error([&] { channels.write_record(3, 1, "s", {StringVar("123456789")}); },
               codes::kRecordLayout, {"nothing written"});
  channels.read_record(3, 1, "bi", {x, kept});
  EXPECT_EQ(x, decimal_from_integer(0));
}

TEST_F(RecordFileTest, WritePastTheEndExtendsWithEmptySlots) {
  open_new("BILLING", 10, 15);
  // The file is new, so writing record 4 also creates records 1 to 3. They are 30 zero bytes, and
  // the tag of record 4 stands at byte 30.
  channels.write_record(15, 4, "b", {num("7")});
  EXPECT_EQ(channels.record_count(15), 4);
  Decimal x;
  // Record 2 lies within the file, so this is a layout error and not a range error: an empty slot
  // counts as a record that holds no values.
  expect_error([&] { channels.read_record(15, 2, "b", {x}); }, codes::kRecordLayout,
               {"BILLING record 2", "1 values asked, the record holds 0"});
  channels.close(15);
  const std::string bytes = dir.read("BILLING");
  ASSERT_EQ(bytes.size(), 40u);
  EXPECT_EQ(bytes.substr(0, 30), std::string(30, '\0'));
  EXPECT_EQ(bytes[30], 'B');
}

TEST_F(RecordFileTest, WritesAndReadsOnTheChannelGoRecordByRecord) {
  open_new("BILLING", 10, 15);
  for (int n = 1; n <= 3; ++n) channels.write(15, "b", {decimal_from_integer(n * 10)});
  EXPECT_EQ(channels.record_count(15), 3);
  Decimal x;
  channels.read_record(15, 2, "b", {x});
  EXPECT_EQ(x, decimal_from_integer(20));
  // Reading in sequence starts at record 1 although three writes and a direct read of record 2
  // came before, so none of those moves the read position. The fourth read then finds the end of
  // the data.
  for (int n = 1; n <= 3; ++n) {
    channels.read(15, "b", {x});
    EXPECT_EQ(x, decimal_from_integer(n * 10));
  }
  EXPECT_THROW(channels.read(15, "b", {x}), EndOfData);
}

// The slot a sequential write past the end would fill, taken as that write:
// the same records in the same places as the writes, and none handed out
// over an existing record or for values too large for a slot.
TEST_F(RecordFileTest, AppendedSlotsStandWhereTheWritesPutTheirRecords) {
  open_new("WRITTEN", 10, 14);
  open_new("APPENDED", 10, 15);
  for (int n = 1; n <= 3; ++n) {
    const Decimal x = decimal_from_integer(static_cast<std::int16_t>(n * 10));
    channels.write(14, "b", {x});
    const std::span<std::uint8_t> slot = channels.append_record(15, 9);
    ASSERT_EQ(slot.size(), 10u);
    slot[0] = slot_layout::kDecimalTag;
    std::memcpy(slot.data() + 1, x.bytes.data(), 8);
    slot[9] = 0;
  }
  EXPECT_TRUE(channels.append_record(15, 11).empty());
  channels.write(14, "i", {std::int16_t{5}});
  channels.write(15, "i", {std::int16_t{5}});
  channels.close(14);
  channels.close(15);
  EXPECT_EQ(dir.read("APPENDED"), dir.read("WRITTEN"));
  open("APPENDED", 10, 15);
  EXPECT_TRUE(channels.append_record(15, 9).empty());  // the next write is record 1
  channels.close(15);
}

TEST_F(RecordFileTest, FileOfPartialSlotIsRefusedOnOpen) {
  // Two whole records of 210 bytes and 5 bytes over. A refused open must also leave the channel
  // closed, which the last line checks.
  dir.write("PMAS", std::string(420 + 5, '\0'));
  expect_error([&] { open("PMAS", 210, 1); }, codes::kFileOpen,
               {"cannot open PMAS", "425 bytes is not a whole number of 210-byte records"});
  EXPECT_FALSE(channels.is_open(1));
}

TEST_F(RecordFileTest, DamagedSlotIsAnErrorNamingFileAndRecord) {
  // Three slots of 14 bytes, numbered from 1, so record 2 starts at byte 14 and record 3 at byte
  // 28.
  std::string bytes(3 * 14, '\0');
  bytes.replace(14, 3, std::string("X\1\0", 3));     // record 2: unknown tag
  // The length bytes 0x20 0x00 claim 32 characters, but only 11 bytes of the slot remain after the
  // tag and the length.
  bytes.replace(28, 4, std::string("S\x20\0a", 4));  // record 3: string past the slot
  dir.write("ACCOUNTS", bytes);
  open("ACCOUNTS", 14, 3);
  std::int16_t n = 0;
  StringVar s;
  expect_error([&] { channels.read_record(3, 2, "i", {n}); }, codes::kRecordLayout,
               {"ACCOUNTS record 2", "damaged record: unknown tag 0x58 at byte 0"});
  expect_error([&] { channels.read_record(3, 3, "s", {s}); }, codes::kRecordLayout,
               {"ACCOUNTS record 3", "string runs past the slot"});
  // A write keeps the values behind those it replaces, so it depends on what the slot already
  // holds and is refused when that is damaged.
  expect_error([&] { channels.write_record(3, 2, "i", {std::int16_t{0}}); }, codes::kRecordLayout,
               {"write of ACCOUNTS record 2", "damaged"});
}

// A random mix of record reads, writes, runs of whole slots written past
// the cache, syncs, releases of the cache's memory and reopenings over a file larger than the
// cache, checked against a map of what each record holds, and the bytes on disk decoded slot by
// slot at the end.
TEST_F(RecordFileTest, BufferedIoMatchesAModelUnderRandomMix) {
  constexpr int kLength = 65;
  constexpr int kRecords = 6000;  // about six 64 KiB blocks
  struct Stored {
    std::int16_t number;
    std::string text;
  };
  std::map<std::int32_t, Stored> model;
  std::int32_t count = 0;
  // The fixed seed gives the same steps on each run with the same library, so the step number in a
  // failure message can be reached again.
  std::mt19937 random(20241122);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<>(low, high)(random); };
  open_new("TRANS", kLength, 12);
  for (int step = 0; step < 20000; ++step) {
    const int action = pick(0, 99);
    // The first step is forced to be a write: with no records yet, the read branch would ask for a
    // number between 1 and 0.
    if (action < 45 || count == 0) {
      // Actions below 10 write 1 to 3 records past the end and so can leave up to two empty slots
      // between. The others take a number from the whole range, which may also lie far past the
      // end while the file is short.
      const std::int32_t record = action < 10 ? count + pick(1, 3) : pick(1, kRecords);
      Stored value{
          static_cast<std::int16_t>(pick(-32768, 32767)),
          std::string(static_cast<std::size_t>(pick(0, 40)), static_cast<char>(pick(0, 255)))};
      // The largest value takes 3 + 3 + 40 = 46 bytes and fits a slot of 65. Both values of the
      // record are replaced, so nothing older is kept that the model would have to know of.
      channels.write_record(12, record, "is", {value.number, StringVar(value.text)});
      model[record] = value;
      count = std::max(count, record);
    } else if (action < 50) {
      // The run may start inside the file and go over its end, or start up to two empty slots
      // after it.
      const std::int32_t first = pick(1, count + 3);
      const int records = pick(1, 300);
      std::vector<std::uint8_t> run(static_cast<std::size_t>(records) * kLength);
      for (int k = 0; k < records; ++k) {
        Stored value{static_cast<std::int16_t>(pick(-32768, 32767)),
                     std::string(static_cast<std::size_t>(pick(0, 40)), 'r')};
        const SlotValue values[] = {SlotValue::of_integer(value.number),
                                    SlotValue::of_string(value.text)};
        encode_slot(values, {run.data() + static_cast<std::size_t>(k) * kLength, kLength});
        model[first + k] = value;
      }
      ASSERT_TRUE(channels.put_slots(12, first, run));
      // The last record of the run is first + records - 1: three records from 10 on end at 12. A
      // run that lies inside the file leaves the count alone.
      count = std::max(count, first + records - 1);
    } else if (action < 96) {
      const std::int32_t record = pick(1, count);
      std::int16_t number = 0;
      StringVar text;
      auto it = model.find(record);
      // A number up to count that the model lacks is a slot skipped by some write past the end. It
      // holds no values, so reading two from it must fail.
      if (it == model.end()) {
        EXPECT_THROW(channels.read_record(12, record, "is", {number, text}), RuntimeError);
        continue;
      }
      channels.read_record(12, record, "is", {number, text});
      ASSERT_EQ(number, it->second.number) << "record " << record << " step " << step;
      ASSERT_EQ(text.view(), it->second.text) << "record " << record << " step " << step;
    } else if (action < 98) {
      if (action == 97) {
        channels.sync(12);
      } else {
        channels.release_buffer(12);
      }
    } else {
      // The reopened channel has to find the number of records from the file itself, and the check
      // after the branches compares it with the model's count.
      channels.close(12);
      open("TRANS", kLength, 12);
    }
    ASSERT_EQ(channels.record_count(12), count);
  }
  channels.close(12);

  const std::string bytes = dir.read("TRANS");
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(count) * kLength);
  std::vector<SlotValue> values;
  for (std::int32_t record = 1; record <= count; ++record) {
    const auto* slot = reinterpret_cast<const std::uint8_t*>(bytes.data()) +
                       static_cast<std::size_t>(record - 1) * kLength;
    // decode_slot returns the damage it finds, so false means that the slot is intact. An empty
    // slot is intact too and gives no values.
    ASSERT_FALSE(decode_slot({slot, kLength}, values));
    auto it = model.find(record);
    if (it == model.end()) {
      EXPECT_TRUE(values.empty()) << record;
      continue;
    }
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].integer, it->second.number);
    EXPECT_EQ(values[1].text, it->second.text);
  }
}

// A pass that rewrites only some records, read again in record order a few
// records apart (the cleared patients' PMAS records), reads ahead over
// records changed and not yet written out: every record reads as last
// written, and the file holds the same at the end.
TEST_F(RecordFileTest, RecordsReadAFewApartInOrderReadAsWritten) {
  constexpr int kLength = 210;
  constexpr int kRecords = 9000;  // more than the cache's slots
  open_new("PMAS", kLength, 4);
  for (std::int32_t record = 1; record <= kRecords; ++record) {
    channels.write_record(4, record, "s", {StringVar("first " + std::to_string(record))});
  }
  // Closing and reopening makes the next pass start from records on disk rather than from what the
  // writes left in the buffer.
  channels.close(4);
  open("PMAS", kLength, 4);
  std::mt19937 random(20261226);
  std::map<std::int32_t, std::string> rewritten;
  // Steps of 1 to 40 records leave gaps of untouched records between the rewritten ones, so old
  // and new texts lie mixed in the file.
  for (std::int32_t record = 1; record <= kRecords; record += 1 + static_cast<int>(random() % 40)) {
    StringVar text;
    channels.read_record(4, record, "s", {text});
    ASSERT_EQ(text.view(), "first " + std::to_string(record));
    rewritten[record] = "again " + std::to_string(record);
    channels.write_record(4, record, "s", {StringVar(rewritten[record])});
  }
  // These steps are only 1 to 5 records, and the channel has not been closed or synced since the
  // rewriting. A read ahead that took old bytes from disk over a changed record would show "first"
  // where the map has "again".
  for (std::int32_t record = 1; record <= kRecords; record += 1 + static_cast<int>(random() % 5)) {
    StringVar text;
    channels.read_record(4, record, "s", {text});
    const auto it = rewritten.find(record);
    ASSERT_EQ(text.view(), it != rewritten.end() ? it->second : "first " + std::to_string(record));
  }
  channels.close(4);
  const std::string bytes = dir.read("PMAS");
  std::vector<SlotValue> values;
  for (std::int32_t record = 1; record <= kRecords; ++record) {
    const auto* slot = reinterpret_cast<const std::uint8_t*>(bytes.data()) +
                       static_cast<std::size_t>(record - 1) * kLength;
    ASSERT_FALSE(decode_slot({slot, kLength}, values));
    const auto it = rewritten.find(record);
    ASSERT_EQ(values.at(0).text,
              it != rewritten.end() ? it->second : "first " + std::to_string(record));
  }
}

}  // namespace
// Every write-out of the changes a cache holds goes in file order, whatever
// order the records were changed in: in record order (the slots round their
// end), from the middle of the file round to its start, downwards, at
// random; a cache of eight slots writes out in the middle of the changes.
// Each write is seen by the file's bytes just before the next: within one
// write-out (writes with no read between), each write starts past the
// records the one before changed.
TEST_F(RecordFileTest, ChangesWriteOutInFileOrder) {
  constexpr int kLength = 50;  // two records a block
  constexpr std::int32_t kRecords = 61;
  std::vector<std::int32_t> in_order(kRecords);
  for (std::int32_t k = 0; k < kRecords; ++k) in_order[static_cast<std::size_t>(k)] = k + 1;
  std::vector<std::int32_t> from_middle = in_order;
  std::rotate(from_middle.begin(), from_middle.begin() + 37, from_middle.end());
  std::vector<std::int32_t> downwards(in_order.rbegin(), in_order.rend());
  std::vector<std::int32_t> at_random = in_order;
  std::shuffle(at_random.begin(), at_random.end(), std::mt19937(20270105));
  for (const auto& order : {in_order, from_middle, downwards, at_random}) {
    for (const std::int32_t touched : {kRecords, 9, 3}) {
      channels.set_cache_block_count(8);
      open_new("TRANS", kLength, 12);
      for (std::int32_t record = 1; record <= kRecords; ++record) {
        channels.write_record(12, record, "s", {StringVar("old")});
      }
      channels.close(12);
      // The records each write changed, seen at the next call on the file.
      struct Write {
        bool starts_write_out;
        std::int32_t low = 0, high = 0;  // 0: no byte changed
      };
      std::vector<Write> writes;
      std::string before = dir.read("TRANS");
      bool pending = false;
      const auto see_write = [&] {
        const std::string now = dir.read("TRANS");
        for (std::size_t byte = 0; byte < now.size(); ++byte) {
          if (byte < before.size() && now[byte] == before[byte]) continue;
          const auto record = static_cast<std::int32_t>(byte / kLength) + 1;
          if (writes.back().low == 0) writes.back().low = record;
          writes.back().high = record;
        }
        before = now;
        pending = false;
      };
      const std::vector<std::int32_t> changed(order.begin(), order.begin() + touched);
      {
        CountingSystemCalls seam([&](const testing::SeamCall& call) {
          if (call.path != dir.path("TRANS")) return 0;
          const bool follows_write = pending;
          if (pending) see_write();
          if (call.entry == SystemCall::pwrite) {
            writes.push_back({!follows_write});
            pending = true;
          }
          return 0;
        });
        open("TRANS", kLength, 12);  // seen by the seam
        for (const std::int32_t record : changed) {
          const auto slot = channels.change_record(12, record);
          ASSERT_EQ(slot.size(), static_cast<std::size_t>(kLength));
          slot[3] = static_cast<std::uint8_t>('n');
        }
        channels.sync(12);
        channels.close(12);
      }
      ASSERT_FALSE(pending);
      ASSERT_FALSE(writes.empty());
      std::int32_t last = 0;
      for (const Write& write : writes) {
        if (write.starts_write_out) last = 0;
        if (write.low == 0) continue;
        EXPECT_GT(write.low, last) << "a write-out went back in the file";
        last = write.high;
      }
      const std::string bytes = dir.read("TRANS");
      for (std::int32_t record = 1; record <= kRecords; ++record) {
        const bool is_changed = std::find(changed.begin(), changed.end(), record) != changed.end();
        EXPECT_EQ(bytes[static_cast<std::size_t>(record - 1) * kLength + 3], is_changed ? 'n' : 'o')
            << record;
      }
    }
  }
}

}  // namespace krz
