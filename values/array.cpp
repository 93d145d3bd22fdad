// Arrays: the dimension service, the element index with its bounds test, and
// the owning string array of the program's transaction batch.
#include "values/array.hpp"

#include <cassert>
#include <cstdlib>
#include <memory>
#include <new>

#include "values/runtime_error.hpp"

namespace krz {

// A string element is a string variable's cell: one block address, so that
// zeroed storage is a row of empty strings.
static_assert(sizeof(StringVar) == sizeof(StringCell));
static_assert(alignof(StringVar) == alignof(StringCell));

namespace {

// Extents, counts and byte sizes must fit the 16-bit words of the descriptor.
constexpr std::uint32_t kLimit = 0xFFFF;

void require_known_dimensions(const ArrayDescriptor& descriptor) {
  const std::uint16_t n = descriptor.dimensions();
  if (n == 0 || n > ArrayDescriptor::kMaxDimensions) rt_raise(codes::kOutOfMemory);
}

// The element count of a descriptor that has been set up successfully.
std::uint32_t element_count(const ArrayDescriptor& descriptor) {
  std::uint32_t count = 1;
  for (int k = 1; k <= descriptor.dimensions(); ++k) count *= descriptor.upper_bound(k) + 1u;
  return count;
}

// Strides from the last dimension backwards: stride(k) is the product of the
// extents of dimensions k+1 .. n; the product of all extents is the count.
// "OM" when an extent or a partial product does not fit in 16 bits.
std::uint16_t set_strides(ArrayDescriptor& descriptor) {
  const int n = descriptor.dimensions();
  std::uint32_t span = 1;
  for (int k = n; k >= 1; --k) {
    if (k < n) descriptor.words[k] = static_cast<std::uint16_t>(span);
    const std::uint32_t bound = descriptor.upper_bound(k);
    if (bound >= kLimit) rt_raise(codes::kOutOfMemory);
    span *= bound + 1;
    if (span > kLimit) rt_raise(codes::kOutOfMemory);
  }
  return static_cast<std::uint16_t>(span);
}

// rt_alloc with the fill: zero bytes are integer 0, the empty string and
// Decimal zero alike.
void* allocate_zeroed(std::uint32_t count, std::uint16_t element_size) {
  void* block = std::calloc(count, element_size);
  if (block == nullptr) rt_raise(codes::kOutOfMemory);
  return block;
}

StringVar* string_elements(ArrayCell& array) {
  return static_cast<StringVar*>(array.data);
}

// Frees every element string (empty ones included) and then the storage.
void release_string_array(ArrayCell& array) {
  if (array.data == nullptr) return;
  const std::uint32_t count = element_count(array.descriptor);
  std::destroy_n(string_elements(array), count);
  release_array_storage(array);
}

}  // namespace

// ---------------------------------------------------------------------------
// The dimension service
// ---------------------------------------------------------------------------

// The old storage goes first, so a set-up that fails with "OM" leaves an
// array with no storage and the flag clear: array_index then refuses it.
std::uint16_t dim_array(ArrayCell& array, std::uint16_t element_size, const std::uint16_t* bounds) {
  assert(element_size > 0);
  release_array_storage(array);
  ArrayDescriptor& descriptor = array.descriptor;
  require_known_dimensions(descriptor);
  const int n = descriptor.dimensions();
  if (bounds != nullptr) {
    for (int k = 1; k <= n; ++k) descriptor.words[n + k - 1] = bounds[k - 1];
  }
  const std::uint16_t count = set_strides(descriptor);
  if (static_cast<std::uint32_t>(count) * element_size > kLimit) rt_raise(codes::kOutOfMemory);
  array.data = allocate_zeroed(count, element_size);
  descriptor.dimensioned = 1;
  return count;
}

std::uint16_t dim_string_array(ArrayCell& array, const std::uint16_t* bounds) {
  release_string_array(array);
  const std::uint16_t count = dim_array(array, sizeof(StringCell), bounds);
  StringVar* elements = string_elements(array);
  for (std::uint16_t i = 0; i < count; ++i) new (&elements[i]) StringVar();
  return count;
}

std::uint16_t dim_numeric_array(ArrayCell& array, std::uint16_t element_size,
                                const std::uint16_t* bounds) {
  assert(element_size == 2 || element_size == 8);
  return dim_array(array, element_size, bounds);
}

void release_array_storage(ArrayCell& array) {
  std::free(array.data);
  array.data = nullptr;
  array.descriptor.dimensioned = 0;
}

// ---------------------------------------------------------------------------
// The element index
// ---------------------------------------------------------------------------

// Each index is taken unsigned, so a negative one is a huge one and fails the
// same test as one above the bound.
std::uint16_t array_index(const ArrayDescriptor& descriptor, const std::int16_t* indexes) {
  if (descriptor.dimensioned == 0) rt_raise(codes::kArrayBounds);
  const int n = descriptor.dimensions();
  std::uint32_t element = 0;
  for (int k = 1; k <= n; ++k) {
    const auto index = static_cast<std::uint16_t>(indexes[k - 1]);
    if (index > descriptor.upper_bound(k)) rt_raise(codes::kArrayBounds);
    element += k < n ? static_cast<std::uint32_t>(index) * descriptor.stride(k) : index;
  }
  return static_cast<std::uint16_t>(element);
}

// ---------------------------------------------------------------------------
// StringArray
// ---------------------------------------------------------------------------

StringArray::~StringArray() {
  release_string_array(cell_);
}

std::uint16_t StringArray::dim(std::uint16_t upper_bound) {
  return dim_string_array(cell_, &upper_bound);
}

StringVar& StringArray::operator[](std::int16_t index) {
  return string_elements(cell_)[array_index(cell_.descriptor, &index)];
}

}  // namespace krz
