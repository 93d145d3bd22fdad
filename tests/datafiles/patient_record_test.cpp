// The one reader of a patient's records: the same text and fields whether
// the slot holds exactly a patient text or must be decoded, none for a slot
// without a text first, and the last patient the purge's loop visits.
#include "datafiles/patient_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krz {
namespace {

std::vector<std::uint8_t> slot_of(const std::vector<SlotValue>& values, std::size_t length) {
  std::vector<std::uint8_t> slot(length, 0);
  encode_slot(values, slot);
  return slot;
}

// A PMAS text with the mode, head, tail and master mark at their places.
std::string patient_text() {
  std::string text(catalogue::kPatientTextLength, '.');
  text.replace(catalogue::kMarkModePosition - 1, 1, "2");
  text.replace(catalogue::kHeadLinkPosition - 1, 7, "0000001");
  text.replace(catalogue::kTailLinkPosition - 1, 7, "1000002");
  text.replace(catalogue::kMasterMarkPosition - 1, 7, "0000003");
  return text;
}

TEST(PatientRecord, ExactAndDecodedSlotsGiveTheSameFields) {
  const std::string text = patient_text();
  const std::vector<std::vector<SlotValue>> shapes = {
      {SlotValue::of_string(text)},                            // exactly the layout
      {SlotValue::of_string(text), SlotValue::of_integer(7)},  // a value more: decoded
  };
  for (const auto& shape : shapes) {
    const auto slot = slot_of(shape, 250);
    std::vector<SlotValue> values;
    const auto read = read_patient_record(slot, values);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, text);
    EXPECT_EQ(read->mark_mode(), "2");
    EXPECT_EQ(read->head(), "0000001");
    EXPECT_EQ(read->tail(), "1000002");
    EXPECT_EQ(read->master_mark(), "0000003");
    EXPECT_FALSE(read->deleted());
  }
}

TEST(PatientRecord, ShortDeletedAndMissingTexts) {
  std::vector<SlotValue> values;
  // A text that ends before the head: the fields are cut as the purge cuts them.
  const auto short_slot = slot_of({SlotValue::of_string(std::string(165, 'x'))}, 210);
  const auto shortened = read_patient_record(short_slot, values);
  ASSERT_TRUE(shortened);
  EXPECT_EQ(shortened->head(), "xxxx");
  EXPECT_EQ(shortened->tail(), "");
  EXPECT_EQ(shortened->master_mark(), "");

  const auto deleted_slot = slot_of({SlotValue::of_string("*")}, 210);
  const auto deleted = read_patient_record(deleted_slot, values);
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->deleted());

  EXPECT_FALSE(read_patient_record(slot_of({SlotValue::of_integer(1)}, 210), values));
  EXPECT_FALSE(read_patient_record(std::vector<std::uint8_t>(210, 0), values));  // never written
  std::vector<std::uint8_t> damaged(210, 0);
  damaged[0] = '?';  // no tag of a value
  EXPECT_FALSE(read_patient_record(damaged, values));
}

TEST(PatientRecord, DatesMarkFromExactAndDecodedSlots) {
  std::string text(catalogue::kDatesTextLength, '-');
  text.replace(catalogue::kDatesMarkPosition - 1, 7, "1000004");
  std::vector<SlotValue> values;
  const auto exact = slot_of({SlotValue::of_string(text), SlotValue::of_integer(1),
                              SlotValue::of_integer(2), SlotValue::of_integer(3)},
                             150);
  EXPECT_EQ(read_dates_mark(exact, values), "1000004");
  EXPECT_EQ(read_dates_mark(slot_of({SlotValue::of_string(text)}, 150), values), "1000004");
  EXPECT_FALSE(read_dates_mark(slot_of({SlotValue::of_integer(3)}, 150), values));
}

// The loop visits record 2, 3, ... while the record is at most value 3 less
// one, as Decimals, and no further than the bound.
TEST(PatientRecord, LastPatientRecordTheLoopVisits) {
  struct Case {
    const char* next_free;
    std::int64_t beyond, last;
  } cases[] = {
      {"10", 100, 9},
      {"10", 9, 9},
      {"10", 5, 5},
      {"3", 100, 2},
      {"2", 100, 1},
      {"1", 100, 1},
      {"0", 100, 1},
      {"-7", 100, 1},
      {"5.5", 100, 4},
      {"5.4", 100, 4},
      {"4.6", 100, 3},
      {"3.0001", 100, 2},
      {"99999999999999", 50, 50},
      {"10", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.next_free) + " within " + std::to_string(c.beyond));
    EXPECT_EQ(last_patient_record(text_to_decimal(std::string_view(c.next_free)), c.beyond),
              c.last);
  }
}

TEST(PatientRecord, NextFreePatientFromTheHeader) {
  std::vector<SlotValue> values;
  const auto header = slot_of({SlotValue::of_integer(35), SlotValue::of_integer(1992),
                               SlotValue::of_decimal(text_to_decimal(std::string_view("7")))},
                              210);
  const auto next = next_free_patient(header, values);
  ASSERT_TRUE(next);
  EXPECT_EQ(decimal_to_long(*next), 7);
  const auto integers = slot_of(
      {SlotValue::of_integer(35), SlotValue::of_integer(1992), SlotValue::of_integer(7)}, 210);
  EXPECT_FALSE(next_free_patient(integers, values));
  EXPECT_FALSE(next_free_patient(std::vector<std::uint8_t>(210, 0), values));
}

}  // namespace
}  // namespace krz
