// The common area: the typed variables that the programs of the suite hand
// from one to the next, one variable per slot of the slot table.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "linkage/slot_table.hpp"
#include "values/array.hpp"
#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz {

// The variable of an array slot: its data cell and descriptor, and the type of
// its elements. String elements are StringVar cells living in the storage;
// the variable releases them and the storage when it is dimensioned again or
// ends.
class ArrayVariable {
 public:
  // One dimension with the upper bound 0 until a set-up or the loader says
  // otherwise.
  explicit ArrayVariable(SlotType element_type) : element_type_(element_type) {
    cell_.descriptor.words[0] = 1;
  }
  ArrayVariable(ArrayVariable&& other) noexcept;
  ArrayVariable& operator=(ArrayVariable&&) = delete;
  ArrayVariable(const ArrayVariable&) = delete;
  ArrayVariable& operator=(const ArrayVariable&) = delete;
  ~ArrayVariable() { release(); }

  SlotType element_type() const { return element_type_; }
  // Bytes of one element in memory (a string element is a StringVar cell).
  std::uint16_t element_size() const;
  ArrayCell& cell() { return cell_; }
  const ArrayCell& cell() const { return cell_; }

  // Sets up the storage for the bounds already in the descriptor, through
  // the bound dimension service; every element starts empty or zero.
  std::uint16_t dimension();
  // Elements in storage order; 0 before the first set-up.
  std::uint16_t element_count() const;

  template <class T>
  T* elements() {
    assert(matches<T>());
    return static_cast<T*>(cell_.data);
  }
  template <class T>
  const T* elements() const {
    assert(matches<T>());
    return static_cast<const T*>(cell_.data);
  }

 private:
  template <class T>
  bool matches() const {
    switch (element_type_) {
      case SlotType::kDecimal:
        return std::is_same_v<T, Decimal>;
      case SlotType::kInteger:
        return std::is_same_v<T, std::int16_t>;
      case SlotType::kString:
        return std::is_same_v<T, StringVar>;
      case SlotType::kLongInteger:
        return std::is_same_v<T, std::int32_t>;
    }
    return false;
  }
  void release();

  ArrayCell cell_;
  SlotType element_type_;
};

// The variables of a slot table, one per slot, reached by slot number.
class CommonArea {
 public:
  using Variable = std::variant<StringVar, std::int16_t, std::int32_t, Decimal, ArrayVariable>;

  // Every variable empty or zero.
  explicit CommonArea(const SlotTable& table);
  CommonArea(const CommonArea&) = delete;
  CommonArea& operator=(const CommonArea&) = delete;

  const SlotTable& table() const { return table_; }
  std::size_t slot_count() const { return table_.slot_count; }

  // Slots count from 1; asking for a slot of another type is a programming
  // error.
  StringVar& string(std::size_t slot) { return get<StringVar>(slot); }
  std::int16_t& integer(std::size_t slot) { return get<std::int16_t>(slot); }
  std::int32_t& long_integer(std::size_t slot) { return get<std::int32_t>(slot); }
  Decimal& decimal(std::size_t slot) { return get<Decimal>(slot); }
  ArrayVariable& array(std::size_t slot) { return get<ArrayVariable>(slot); }
  const StringVar& string(std::size_t slot) const { return get<StringVar>(slot); }
  std::int16_t integer(std::size_t slot) const { return get<std::int16_t>(slot); }
  std::int32_t long_integer(std::size_t slot) const { return get<std::int32_t>(slot); }
  Decimal decimal(std::size_t slot) const { return get<Decimal>(slot); }
  const ArrayVariable& array(std::size_t slot) const { return get<ArrayVariable>(slot); }

 private:
  template <class T>
  T& get(std::size_t slot) {
    assert(slot >= 1 && slot <= variables_.size());
    assert(std::holds_alternative<T>(variables_[slot - 1]));
    return *std::get_if<T>(&variables_[slot - 1]);
  }
  template <class T>
  const T& get(std::size_t slot) const {
    return const_cast<CommonArea*>(this)->get<T>(slot);
  }

  SlotTable table_;
  std::vector<Variable> variables_;
};

}  // namespace krz

// The hand-over of the common area: its file name, loader, writer and the
// chain to the next program.
#include "linkage/handover_file.hpp"
#include "linkage/handover_name.hpp"
#include "linkage/next_program.hpp"
