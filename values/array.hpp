// Arrays: the descriptor, the dimension service, the element index with its
// bounds test, and the owning array variables of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz {

// Descriptor of an array of up to kMaxDimensions dimensions, laid out as
// 16-bit words followed by one flag byte:
//   word 0            n, the number of dimensions
//   words 1 .. n-1    stride of dimensions 1 .. n-1 (elements one step spans)
//   words n .. 2n-1   upper bound of dimensions 1 .. n (indexes start at 0)
//   next byte         dimensioned flag: 0 until the first set-up, 1 after it
// For one dimension: {1, bound} and the flag. All counts, bounds, strides and
// element numbers are unsigned 16-bit.
struct ArrayDescriptor {
  static constexpr std::size_t kMaxDimensions = 8;
  std::uint16_t words[2 * kMaxDimensions] = {};
  std::uint8_t dimensioned = 0;

  std::uint16_t dimensions() const { return words[0]; }
  std::uint16_t stride(int k) const { return words[k]; }                          // k = 1 .. n-1
  std::uint16_t upper_bound(int k) const { return words[dimensions() + k - 1]; }  // k = 1 .. n
};
static_assert(sizeof(ArrayDescriptor) == 2 * 2 * ArrayDescriptor::kMaxDimensions + 2);

// The array variable: a data cell (address of the element storage, null
// before the first set-up) followed directly by its descriptor.
struct ArrayCell {
  void* data = nullptr;
  ArrayDescriptor descriptor;
};

// The dimension service: frees old storage, takes the bounds (or those already
// in the descriptor when bounds is null), computes strides, allocates zeroed
// storage, sets the flag and returns the element count; "OM" when an extent,
// the count or the byte size passes 65,535.
std::uint16_t dim_array(ArrayCell& array, std::uint16_t element_size, const std::uint16_t* bounds);
// The size of a string element: a string variable's cell, one block address.
inline constexpr std::uint16_t kStringElementSize = sizeof(StringCell);

// Releases the old element strings first; every element starts empty.
std::uint16_t dim_string_array(ArrayCell& array, const std::uint16_t* bounds);
// element_size 2 (integers) or 8 (Decimals); old values are discarded.
std::uint16_t dim_numeric_array(ArrayCell& array, std::uint16_t element_size,
                                const std::uint16_t* bounds);
// Element number of the indexes (one per dimension); "AB" before the set-up
// or for an index (taken unsigned) above its bound.
std::uint16_t array_index(const ArrayDescriptor& descriptor, const std::int16_t* indexes);

// Frees an array's storage (not its element strings), clears the data cell and
// the dimensioned flag: the array is as before its first set-up.
void release_array_storage(ArrayCell& array);

// Owning one-dimensional arrays, as the program declares them. Storage and
// element strings are released when the variable ends.
class StringArray {
 public:
  StringArray() { cell_.descriptor.words[0] = 1; }
  StringArray(const StringArray&) = delete;
  StringArray& operator=(const StringArray&) = delete;
  ~StringArray();
  std::uint16_t dim(std::uint16_t upper_bound);
  StringVar& operator[](std::int16_t index);  // checked by array_index
  ArrayCell& cell() { return cell_; }

 private:
  ArrayCell cell_;
};

template <class T>
class NumericArray {
  static_assert(std::is_same_v<T, std::int16_t> || std::is_same_v<T, Decimal>);

 public:
  NumericArray() { cell_.descriptor.words[0] = 1; }
  NumericArray(const NumericArray&) = delete;
  NumericArray& operator=(const NumericArray&) = delete;
  ~NumericArray() { release_array_storage(cell_); }
  std::uint16_t dim(std::uint16_t upper_bound) {
    return dim_numeric_array(cell_, sizeof(T), &upper_bound);
  }
  T& operator[](std::int16_t index) {
    return static_cast<T*>(cell_.data)[array_index(cell_.descriptor, &index)];
  }
  ArrayCell& cell() { return cell_; }

 private:
  ArrayCell cell_;
};

}  // namespace krz
