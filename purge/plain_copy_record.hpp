// A transaction record as the copy's tight loop takes it: a slot of its
// file's record length holding exactly the values of the file's copy
// layout, looked at once for that and for where its link lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// The check of every record against its file's copy layout, made for the
// copy's tight loop: the slot's length its file's record length, and the
// place of the link alone, the copy needing no other value's.
template <int File>
inline bool holds_layout_with_link(const std::uint8_t* bytes, ValuePlace& link) {
  using Shape = CopyShape<File>;
  constexpr const char* const& kLayout =
      File == 0 ? catalogue::kTransactionLayout : catalogue::kTransaction2Layout;
  static_assert(std::string_view(kLayout) == Shape::kLetters);
  return fixed_slot_holds_layout<kLayout, Shape::kLength, Shape::kLinkIndex>(bytes, link);
}

}  // namespace krz
