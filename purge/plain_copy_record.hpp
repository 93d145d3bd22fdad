// A transaction record as the copy's tight loop takes it: a slot of its
// file's record length holding exactly the values of the file's copy
// layout, looked at once for that and for where its link lies, and the
// successor's new number written into the copy's six digits.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "datafiles/catalogue.hpp"
#include "runtime/exact_slot.hpp"
#include "runtime/record_slot.hpp"

namespace krz {

// The records of one transaction file as the program is built to know them.
template <int File>
struct CopyShape {
  static constexpr const catalogue::TransactionFile& kFile = catalogue::transaction_file(File);
  static constexpr std::size_t kLength = static_cast<std::size_t>(kFile.old_file.record_length);
  static constexpr std::string_view kLetters = kFile.copy_layout;
  static constexpr std::size_t kLinkIndex = static_cast<std::size_t>(kFile.link_value - 1);
};

// slot_holds_layout's answer for the file's copy layout, asked of the
// kLength bytes at `bytes`, with the place of the link alone: the copy needs
// no other value's. The same checks of each value, in the same order, as
// the general check makes them.
template <int File>
inline bool holds_layout_with_link(const std::uint8_t* bytes, ValuePlace& link) {
  using Shape = CopyShape<File>;
  const std::span<const std::uint8_t> slot(bytes, Shape::kLength);
  std::size_t at = 0;
  ValuePlace other;
  const bool values_fit = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (exact_slot::holds_value<Shape::kLetters[I]>(slot, at,
                                                        I == Shape::kLinkIndex ? link : other) &&
            ...);
  }
  (std::make_index_sequence<Shape::kLetters.size()>());
  return values_fit && exact_slot::all_zero_from(slot, at);
}

// The six digits of a record number of a link (at most six digits), zeros
// first: three pairs taken from the table of the hundred pairs instead of
// six divisions by ten.
inline void write_six_digits(std::int32_t number, std::uint8_t* into) {
  static constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int n = 0; n < 100; ++n) {
      pairs[static_cast<std::size_t>(2 * n)] = static_cast<char>('0' + n / 10);
      pairs[static_cast<std::size_t>(2 * n + 1)] = static_cast<char>('0' + n % 10);
    }
    return pairs;
  }();
  assert(number >= 0 && number <= catalogue::kHighestLinkNumber);
  const auto n = static_cast<std::uint32_t>(number);
  const std::uint32_t low = n % 10000;
  std::memcpy(into, kPairs.data() + 2 * (n / 10000), 2);
  std::memcpy(into + 2, kPairs.data() + 2 * (low / 100), 2);
  std::memcpy(into + 4, kPairs.data() + 2 * (low % 100), 2);
}

}  // namespace krz
