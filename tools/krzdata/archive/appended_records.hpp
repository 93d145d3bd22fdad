// The records a restore appends to the transaction files: numbered from
// the first free record of each file in their old chain order, each link
// renumbered; and a record's values taken out of its slot and put back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "restore_source.hpp"
#include "shared/json_values.hpp"
#include "shared/mapped_file.hpp"

namespace krzdata {

using Slot = std::vector<std::uint8_t>;

// The values of a slot, owning their bytes; ToolError "WHAT is damaged".
std::vector<OwnedValue> values_of(std::span<const std::uint8_t> slot, const std::string& what);
// The slot of the values; ToolError when they do not fit its length.
Slot slot_of(const std::vector<OwnedValue>& values, std::size_t length, const std::string& what);

struct Appended {
  std::vector<krz::RecordPlace> places;  // the new places, in chain order
  std::vector<Slot> slots;
  std::int64_t next_free[2] = {0, 0};
};

// The source's records numbered from first on in each file, each link
// naming its successor's new number with the selector it had; the last
// keeps its END, or takes chain_kept, the head of the chain it goes in front
// of. ToolError when a number would need more than six digits.
Appended append_at(const RestoreSource& source, const std::int64_t (&first)[2],
                   const std::string& chain_kept);

// How a file's records after its counted ones (header value 4 or 5) stand
// to the records planned from there: none there, exactly those (left by an
// earlier restore that did not finish), or others.
enum class Tail { kNone, kPlanned, kOther };
Tail tail_of(const Appended& appended, int file, std::int64_t first, const RecordView& view);

// The link a transaction record of the file holds.
std::string link_in(const Slot& slot, int file);

}  // namespace krzdata
