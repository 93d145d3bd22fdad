// The common area's variables: one per slot, empty or zero at start.
#include "linkage/common_area.hpp"

#include <new>

#include "linkage/registration.hpp"

namespace krz {

// ---------------------------------------------------------------------------
// Array slots
// ---------------------------------------------------------------------------

ArrayVariable::ArrayVariable(ArrayVariable&& other) noexcept
    : cell_(other.cell_), element_type_(other.element_type_) {
  // The moved-from variable must give up the storage: its destructor then finds null and releases
  // nothing, where otherwise both variables would release the same data.
  other.cell_.data = nullptr;
}

// dimension() passes this size to the service, so it must match the type that elements() casts the
// storage to.
std::uint16_t ArrayVariable::element_size() const {
  switch (element_type_) {
    case SlotType::kDecimal:
      return sizeof(Decimal);
    case SlotType::kInteger:
      return sizeof(std::int16_t);
    case SlotType::kString:
      return sizeof(StringVar);
    case SlotType::kLongInteger:
      return sizeof(std::int32_t);
  }
  return 0;
}

// The product of the extents of the upper bounds in the descriptor, as the
// dimension service computed it when the storage was set up.
std::uint16_t ArrayVariable::element_count() const {
  if (cell_.data == nullptr) return 0;
  const ArrayDescriptor& d = cell_.descriptor;
  std::uint32_t count = 1;
  // Index 0 is an element too, hence one more than the bound per dimension: upper bounds 2 and 3
  // give 3 x 4 = 12.
  for (int k = 1; k <= d.dimensions(); ++k) count *= d.upper_bound(k) + 1u;
  return static_cast<std::uint16_t>(count);
}

void ArrayVariable::release() {
  if (cell_.data == nullptr) return;
  // String cells lie inside the storage, so their destructors have to run before it is given back.
  if (element_type_ == SlotType::kString) {
    StringVar* strings = static_cast<StringVar*>(cell_.data);
    for (std::uint16_t i = 0, n = element_count(); i < n; ++i) strings[i].~StringVar();
  }
  release_array_storage(cell_);
}

std::uint16_t ArrayVariable::dimension() {
  release();
  std::uint16_t count = dim_array_service(cell_, element_size(), nullptr);
  // String cells are constructed in place here, because a later assignment or release() treats
  // them as live objects.
  if (element_type_ == SlotType::kString) {
    for (std::uint16_t i = 0; i < count; ++i)
      new (static_cast<StringVar*>(cell_.data) + i) StringVar();
  }
  return count;
}

// ---------------------------------------------------------------------------
// The area
// ---------------------------------------------------------------------------

namespace {

CommonArea::Variable initial_variable(SlotCode code) {
  // The array test comes first: type() of an array slot is its element type, which the switch
  // would turn into a plain variable.
  if (code.is_array()) return CommonArea::Variable(std::in_place_type<ArrayVariable>, code.type());
  switch (code.type()) {
    case SlotType::kDecimal:
      return CommonArea::Variable(std::in_place_type<Decimal>);
    case SlotType::kInteger:
      return CommonArea::Variable(std::in_place_type<std::int16_t>, 0);
    case SlotType::kString:
      return CommonArea::Variable(std::in_place_type<StringVar>);
    case SlotType::kLongInteger:
      return CommonArea::Variable(std::in_place_type<std::int32_t>, 0);
  }
  return CommonArea::Variable(std::in_place_type<std::int16_t>, 0);
}

}  // namespace

CommonArea::CommonArea(const SlotTable& table) : table_(table) {
  variables_.reserve(table.slot_count);
  // Slot 1 lands at index 0, which is what get() relies on when it subtracts one.
  for (std::size_t slot = 1; slot <= table.slot_count; ++slot) {
    variables_.push_back(initial_variable(table.code(slot)));
  }
}

}  // namespace krz
