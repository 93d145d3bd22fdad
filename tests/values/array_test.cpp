// Tests of the arrays: set-up, strides, the bounds test of the element index,
// the "OM" limits and the ownership of element strings.
#include <gtest/gtest.h>

#include "error_of.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "values/array.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

// An array variable of n dimensions as the program's initial data holds it;
// frees whatever storage a test leaves (numeric elements only).
struct RawArray {
  explicit RawArray(std::uint16_t dimensions) { cell.descriptor.words[0] = dimensions; }
  RawArray(const RawArray&) = delete;
  RawArray& operator=(const RawArray&) = delete;
  ~RawArray() { release_array_storage(cell); }
  ArrayCell cell;
};

std::uint16_t index_of(const ArrayCell& cell, std::initializer_list<std::int16_t> indexes) {
  std::vector<std::int16_t> words(indexes);
  return array_index(cell.descriptor, words.data());
}

// ---------------------------------------------------------------------------
// The program's one-dimensional arrays
// ---------------------------------------------------------------------------

TEST(ArrayIndex, OneDimensionWithBound11) {
  NumericArray<std::int16_t> counts;
  EXPECT_EQ(error_of([&] { counts[0]; }), codes::kArrayBounds) << "before the set-up";
  ASSERT_EQ(counts.dim(11), 12);
  EXPECT_EQ(counts.cell().descriptor.dimensioned, 1);

  const std::pair<std::int16_t, ErrorCode> cases[] = {
      {0, 0},
      {11, 0},
      {12, codes::kArrayBounds},
      {-1, codes::kArrayBounds},
      {-32768, codes::kArrayBounds},
      {32767, codes::kArrayBounds},
  };
  // Plain variables rather than a structured binding: clang 14 cannot
  // capture a binding in a lambda.
  for (const auto& entry : cases) {
    const std::int16_t index = entry.first;
    const ErrorCode code = entry.second;
    EXPECT_EQ(error_of([&] { EXPECT_EQ(index_of(counts.cell(), {index}), index); }), code) << index;
  }
}

TEST(ArrayStorage, FreshElementsAreZeroAndASecondSetUpDiscardsOldValues) {
  NumericArray<std::int16_t> counts;
  counts.dim(11);
  for (std::int16_t i = 0; i <= 11; ++i) {
    EXPECT_EQ(counts[i], 0);
    counts[i] = static_cast<std::int16_t>(i + 100);
  }
  counts.dim(11);
  for (std::int16_t i = 0; i <= 11; ++i) EXPECT_EQ(counts[i], 0);

  NumericArray<Decimal> amounts;
  ASSERT_EQ(amounts.dim(11), 12);
  for (std::int16_t i = 0; i <= 11; ++i) EXPECT_TRUE(amounts[i].is_zero());
  EXPECT_EQ(error_of([&] { amounts[12]; }), codes::kArrayBounds);
}

// ---------------------------------------------------------------------------
// Several dimensions
// ---------------------------------------------------------------------------

TEST(ArrayIndex, StridesAreRowMajor) {
  RawArray table(3);
  const std::uint16_t bounds[] = {1, 2, 3};  // extents 2, 3, 4
  ASSERT_EQ(dim_array(table.cell, 2, bounds), 24);
  const ArrayDescriptor& d = table.cell.descriptor;
  EXPECT_EQ(d.stride(1), 12);
  EXPECT_EQ(d.stride(2), 4);
  EXPECT_EQ(d.upper_bound(1), 1);
  EXPECT_EQ(d.upper_bound(3), 3);

  EXPECT_EQ(index_of(table.cell, {0, 0, 0}), 0);
  EXPECT_EQ(index_of(table.cell, {0, 0, 3}), 3);
  EXPECT_EQ(index_of(table.cell, {0, 1, 0}), 4);
  EXPECT_EQ(index_of(table.cell, {1, 2, 3}), 23);
  EXPECT_EQ(error_of([&] { index_of(table.cell, {2, 0, 0}); }), codes::kArrayBounds);
  EXPECT_EQ(error_of([&] { index_of(table.cell, {0, 3, 0}); }), codes::kArrayBounds);
  EXPECT_EQ(error_of([&] { index_of(table.cell, {0, 0, -1}); }), codes::kArrayBounds);
}

// The common-area loader reads the bounds into the descriptor itself and
// sets up without passing any.
TEST(ArraySetUp, WithoutBoundsUsesThoseInTheDescriptor) {
  RawArray slot(2);
  slot.cell.descriptor.words[2] = 4;  // bound of dimension 1
  slot.cell.descriptor.words[3] = 9;  // bound of dimension 2
  EXPECT_EQ(dim_array(slot.cell, 4, nullptr), 50);
  EXPECT_EQ(slot.cell.descriptor.stride(1), 10);
  EXPECT_EQ(index_of(slot.cell, {4, 9}), 49);
}

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

struct LimitCase {
  std::vector<std::uint16_t> bounds;
  std::uint16_t element_size;
  ErrorCode expected;
};

TEST(ArraySetUp, ExtentCountAndByteSizeMustFitIn16Bits) {
  const LimitCase cases[] = {
      {{65535}, 1, codes::kOutOfMemory},        // extent 65,536
      {{65534}, 1, 0},                          // 65,535 bytes
      {{32766}, 2, 0},                          // 65,534 bytes
      {{32767}, 2, codes::kOutOfMemory},        // 65,536 bytes
      {{8190}, 8, 0},                           // Decimals: 65,528 bytes
      {{8191}, 8, codes::kOutOfMemory},         // 65,536 bytes
      {{254, 256}, 1, 0},                       // 255 x 257 = 65,535
      {{255, 255}, 1, codes::kOutOfMemory},     // 256 x 256 = 65,536
      {{0, 65535}, 1, codes::kOutOfMemory},     // extent of the last dimension
      {{15, 15, 255}, 1, codes::kOutOfMemory},  // partial products 256, 4,096, 65,536
  };
  for (const LimitCase& c : cases) {
    RawArray array(static_cast<std::uint16_t>(c.bounds.size()));
    EXPECT_EQ(error_of([&] { dim_array(array.cell, c.element_size, c.bounds.data()); }), c.expected)
        << "first bound " << c.bounds[0] << ", size " << c.element_size;
  }
}

TEST(ArraySetUp, FailedSetUpLeavesNoStorageAndRefusesIndexes) {
  NumericArray<std::int16_t> counts;
  counts.dim(11);
  counts[3] = 7;
  EXPECT_EQ(error_of([&] { counts.dim(65535); }), codes::kOutOfMemory);
  EXPECT_EQ(counts.cell().data, nullptr);
  EXPECT_EQ(counts.cell().descriptor.dimensioned, 0);
  EXPECT_EQ(error_of([&] { counts[3]; }), codes::kArrayBounds);
}

// The descriptor has room for eight dimensions; a count outside 1 .. 8 must
// not make the set-up write past it.
TEST(ArraySetUp, DimensionCountOutsideTheDescriptorIsRefused) {
  for (std::uint16_t n : {0, 9, 65535}) {
    RawArray array(n);
    const std::uint16_t bounds[16] = {};
    EXPECT_EQ(error_of([&] { dim_array(array.cell, 2, bounds); }), codes::kOutOfMemory) << n;
  }
}

// ---------------------------------------------------------------------------
// String arrays
// ---------------------------------------------------------------------------

TEST(StringArray, ElementsStartEmptyAndHoldTheirStrings) {
  StringArray links;
  EXPECT_EQ(error_of([&] { links[0]; }), codes::kArrayBounds) << "before the set-up";
  ASSERT_EQ(links.dim(11), 12);
  for (std::int16_t i = 0; i <= 11; ++i) EXPECT_TRUE(links[i].empty());
  rt_let(links[0], make_temp("0000012"));
  rt_let(links[11], make_temp("END"));
  EXPECT_EQ(links[0].view(), "0000012");
  EXPECT_EQ(links[11].view(), "END");
  EXPECT_EQ(error_of([&] { links[12]; }), codes::kArrayBounds);
  EXPECT_EQ(error_of([&] { links[-1]; }), codes::kArrayBounds);
  // The elements' strings go with the array; any left would leak.
}

TEST(StringArray, SecondSetUpReleasesTheOldStringsAndEmptiesAll) {
  StringArray links;
  links.dim(11);
  for (std::int16_t i = 0; i <= 11; i += 2) rt_let(links[i], str_from_int(i));
  ASSERT_EQ(links.dim(11), 12);
  for (std::int16_t i = 0; i <= 11; ++i) EXPECT_TRUE(links[i].empty()) << i;
}

// The old strings are counted from the bounds in force before the new set-up,
// whether the new one is smaller or fails.
TEST(StringArray, ResizingOrFailingReleasesEveryOldString) {
  RawArray raw(1);
  const std::uint16_t twelve[] = {11};
  const std::uint16_t three[] = {2};
  const std::uint16_t too_many[] = {65535};
  ASSERT_EQ(dim_string_array(raw.cell, twelve), 12);
  auto* elements = static_cast<StringVar*>(raw.cell.data);
  rt_let(elements[11], make_temp("last"));
  ASSERT_EQ(dim_string_array(raw.cell, three), 3);
  elements = static_cast<StringVar*>(raw.cell.data);
  rt_let(elements[2], make_temp("kept until the next set-up"));
  EXPECT_EQ(error_of([&] { dim_string_array(raw.cell, too_many); }), codes::kOutOfMemory);
  EXPECT_EQ(raw.cell.data, nullptr);
}

}  // namespace
}  // namespace krz
