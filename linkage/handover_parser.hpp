// The parser of the hand-over file: its bytes into the go-record's program
// and the common area's slots, every record checked against its slot.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "values/string_value.hpp"

namespace krz {

class CommonArea;

// Where the parser takes the bytes of a hand-over file from, block by block.
class HandoverSource {
 public:
  virtual ~HandoverSource() = default;
  // The next bytes of the file, empty at its end; valid until the next call.
  virtual std::span<const char> next_block() = 0;
};

// Fills the area from the records of handover_file.hpp and returns the program
// the go-record names, empty when there is none. Asks for no block once the
// trailer is read. A damaged file raises "CC" naming what was wrong, at which
// slot, and path (which only names the file in the message); the slots parsed
// before the damage keep their new values.
StringVar parse_handover(HandoverSource& source, CommonArea& area, const std::string& path);

// The same for a file held in memory as a whole.
StringVar parse_handover(std::span<const std::uint8_t> bytes, CommonArea& area,
                         const std::string& path);

// "CC": "damaged hand-over file: <what> (<path>)".
[[noreturn]] void raise_damaged_handover(const std::string& what, const std::string& path);

}  // namespace krz
