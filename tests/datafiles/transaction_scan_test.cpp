// The scan's loop for records that hold exactly their layout against the
// scan that decodes every record and reads each link as a link: on files of
// every shape of record (exact, a value more or less, a link that is no
// text, damaged, never written, bytes changed after the values), links of
// every kind (plain, past the file, "END", odd texts that only look like a
// link), strings of many lengths and runs of many sizes, both give the same
// table, entry by entry, and the same checksums.
#include "datafiles/transaction_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "runtime/checksum.hpp"
#include "values/decimal.hpp"

namespace krz {
namespace {

// A transaction file's slots, the records at hand together in runs of the
// size given.
class RunRecords : public RecordSource {
 public:
  RunRecords(int file, std::int64_t run)
      : length_(static_cast<std::size_t>(catalogue::transaction_file(file).old_file.record_length)),
        run_(run) {}

  std::span<std::uint8_t> add() {
    bytes_.resize(bytes_.size() + length_, 0);
    return {bytes_.data() + bytes_.size() - length_, length_};
  }
  std::span<const std::uint8_t> all() const { return bytes_; }

  std::int64_t record_count() const override {
    return static_cast<std::int64_t>(bytes_.size() / length_);
  }
  std::span<const std::uint8_t> slot(std::int64_t record) override {
    return {bytes_.data() + static_cast<std::size_t>(record - 1) * length_, length_};
  }
  std::int64_t slots_from(std::int64_t record, std::span<const std::uint8_t>& bytes) override {
    const std::int64_t count = std::min(run_, record_count() - record + 1);
    bytes = {bytes_.data() + static_cast<std::size_t>(record - 1) * length_,
             static_cast<std::size_t>(count) * length_};
    return count;
  }

 private:
  std::size_t length_;
  std::int64_t run_;
  std::vector<std::uint8_t> bytes_;
};

class RandomFiles {
 public:
  explicit RandomFiles(unsigned seed) : random_(seed) {}

  void fill(RunRecords (&files)[2]) {
    const std::int64_t counts[2] = {pick(0, 9), pick(0, 9)};
    for (int file = 0; file < 2; ++file) {
      for (std::int64_t record = 1; record <= counts[file]; ++record) {
        put(file, files[file].add(), counts);
      }
    }
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string_view text(std::string value) { return texts_.emplace_back(std::move(value)); }

  std::string plain(int file, std::int64_t record) {
    std::string digits = std::to_string(record);
    return std::string(1, file == 0 ? '0' : '1') + std::string(6 - digits.size(), '0') + digits;
  }

  std::string_view link(const std::int64_t (&counts)[2]) {
    const int file = pick(0, 1);
    switch (pick(0, 15)) {
      case 0:
        return "END";
      case 1:
        return text(plain(file, counts[file] + 1));  // past the file
      case 2:
        return "0000000";
      case 3:
        return text(std::string(1, "2 9X"[pick(0, 3)]) + plain(file, 1).substr(1));
      case 4:
        return text("0END");
      case 5:
        return text(plain(file, 1).substr(0, static_cast<std::size_t>(pick(0, 6))));
      case 6:
        return text(plain(file, 1) + std::string(static_cast<std::size_t>(pick(1, 2)), '4'));
      case 7: {
        std::string odd = plain(file, 1);
        odd[static_cast<std::size_t>(pick(1, 6))] = ":/ a"[pick(0, 3)];
        return text(odd);
      }
      default:
        return text(
            plain(file, pick(1, static_cast<int>(std::max<std::int64_t>(counts[file], 1)))));
    }
  }

  std::vector<SlotValue> values(int file, std::string_view link) {
    auto any_text = [&] { return text(std::string(static_cast<std::size_t>(pick(0, 9)), 'T')); };
    const SlotValue amount = SlotValue::of_decimal(decimal_from_integer(pick(-99, 99)));
    if (file == 0) {
      return {SlotValue::of_string(any_text()),
              SlotValue::of_integer(static_cast<std::int16_t>(pick(-5, 5))),
              SlotValue::of_string(any_text()),
              amount,
              amount,
              SlotValue::of_string(link),
              SlotValue::of_integer(9)};
    }
    return {SlotValue::of_string(any_text()),
            SlotValue::of_string(any_text()),
            SlotValue::of_string(any_text()),
            amount,
            SlotValue::of_string(any_text()),
            amount,
            amount,
            SlotValue::of_string(link),
            SlotValue::of_integer(-1)};
  }

  void put(int file, std::span<std::uint8_t> slot, const std::int64_t (&counts)[2]) {
    std::vector<SlotValue> v = values(file, link(counts));
    const std::size_t link_index = catalogue::transaction_file(file).link_index();
    const int shape = pick(0, 12);
    switch (shape) {
      case 0:
        v.push_back(SlotValue::of_integer(1));  // a value more
        break;
      case 1:
        v.pop_back();  // the last value missing
        break;
      case 2:
        v[link_index] = SlotValue::of_integer(7);  // the link no text
        break;
      case 3:
        v.back() = SlotValue::of_string("X");  // a text for an integer
        break;
      case 4:
        v.resize(static_cast<std::size_t>(pick(0, static_cast<int>(v.size()))));
        break;
      default:
        break;
    }
    if (encoded_size(v) > slot.size()) v.resize(2);
    encode_slot(v, slot);
    const std::uint8_t bytes[] = {0, 1, 3, 'S', 'I', 'B', 0x7F, 0xFF};
    if (shape == 5 || shape == 6) {  // a byte changed anywhere, after the values too
      slot[static_cast<std::size_t>(pick(0, static_cast<int>(slot.size()) - 1))] =
          bytes[pick(0, 7)];
    } else if (shape == 7) {
      std::fill(slot.begin(), slot.end(), 0);  // never written
    }
  }

  std::mt19937 random_;
  std::deque<std::string> texts_;
};

TEST(TransactionScan, RecordsInPlaceGiveTheTableTheDecodingScanGives) {
  for (unsigned seed = 0; seed < 600; ++seed) {
    SCOPED_TRACE(seed);
    const std::int64_t runs[2] = {1 + seed % 4, 1 + seed % 7};
    RunRecords files[2] = {RunRecords(0, runs[0]), RunRecords(1, runs[1])};
    RandomFiles(seed).fill(files);
    ChainTable in_place, decoded;
    const auto sums = scan_transaction_files(files[0], files[1], in_place, ScanWay::kInPlace);
    const auto read_sums =
        scan_transaction_files(files[0], files[1], decoded, ScanWay::kDecodingEach);
    for (int file = 0; file < 2; ++file) {
      EXPECT_EQ(sums[file], read_sums[file]);
      EXPECT_EQ(sums[file], crc32c(0, files[file].all()));
    }
    ASSERT_EQ(in_place.total_records(), decoded.total_records());
    for (ChainTable::Index i = 0; i < in_place.total_records(); ++i) {
      SCOPED_TRACE(i);
      const ChainTable::Index next = decoded.successor(i);
      ASSERT_EQ(in_place.successor(i), next);
      EXPECT_EQ(in_place.uncopyable(i), decoded.uncopyable(i));
      EXPECT_EQ(in_place.has_plain_link(i), decoded.has_plain_link(i));
      if (next != ChainTable::kBroken) {
        EXPECT_EQ(std::string(in_place.link_text(i)), std::string(decoded.link_text(i)));
      }
    }
  }
}

}  // namespace
}  // namespace krz
