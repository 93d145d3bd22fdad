// The parser of the hand-over file: reads record by record from its source,
// checks each against its slot and fills the common area as it goes.
#include "linkage/handover_parser.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "linkage/common_area.hpp"
#include "linkage/handover_file.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

// ---------------------------------------------------------------------------
// The bytes
// ---------------------------------------------------------------------------

// The bytes of the source as one stream, with a byte of look-ahead; a new
// block is asked for only when a record needs more than the last one held.
class ByteCursor {
 public:
  // Lies outside the range 0 to 255 of next_byte(), so a byte 0xFF in the file is not mistaken for
  // the end.
  static constexpr int kEnd = -1;

  // Source and path are held by reference and must outlive the cursor.
  ByteCursor(HandoverSource& source, const std::string& path) : source_(source), path_(path) {}

  // The next byte, or kEnd at the end of the file.
  int next_byte() {
    if (position_ == block_.size() && !refill()) return kEnd;
    // Without the cast, a byte from 0x80 up could come out negative, and 0xFF would equal kEnd.
    return static_cast<unsigned char>(block_[position_++]);
  }
  // Gives back the byte just read.
  void put_back() { --position_; }
  // Exactly size bytes, or false when the file ends first.
  bool read(void* target, std::size_t size) {
    // A value may straddle blocks: with 8 bytes wanted and 3 left, the loop copies 3, fetches a
    // block and copies the other 5. On false, the bytes copied so far stay in the target, so
    // callers must not use it.
    auto* out = static_cast<char*>(target);
    while (size > 0) {
      if (position_ == block_.size() && !refill()) return false;
      std::size_t n = std::min(size, block_.size() - position_);
      std::memcpy(out, block_.data() + position_, n);
      position_ += n;
      out += n;
      size -= n;
    }
    return true;
  }
  // Low byte first: 0x34 0x12 gives 0x1234. The value is left untouched when the file ends early.
  bool read_u16(std::uint16_t& value) {
    unsigned char bytes[2];
    if (!read(bytes, sizeof bytes)) return false;
    value = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
  }

  [[noreturn]] void fail(const std::string& what) const { raise_damaged_handover(what, path_); }

 private:
  // The source may reuse its buffer, so the old block is dead once next_block() is called. Callers
  // refill only when position_ has reached the end of the block, so no unread byte is lost.
  bool refill() {
    block_ = source_.next_block();
    position_ = 0;
    return !block_.empty();
  }

  HandoverSource& source_;
  const std::string& path_;
  std::span<const char> block_;
  std::size_t position_ = 0;
};

// A file in memory: one block.
class MemorySource : public HandoverSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes)
      : bytes_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}
  // The first call hands out all bytes and leaves an empty span behind, so the second call reports
  // the end.
  std::span<const char> next_block() override { return std::exchange(bytes_, {}); }

 private:
  std::span<const char> bytes_;
};

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

std::string slot_name(std::size_t slot) {
  return "slot " + std::to_string(slot);
}

// Printable characters are quoted and others shown in hex, so a zero byte reads 0x00 and a space
// 0x20. Callers deal with kEnd before they come here.
std::string letter_name(int letter) {
  if (letter >= 0x21 && letter <= 0x7E) return std::string("'") + static_cast<char>(letter) + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", letter);
  return hex;
}

// "an integer": what a slot holds, for messages.
std::string type_name(SlotType type) {
  switch (type) {
    case SlotType::kDecimal:
      return "a Decimal";
    case SlotType::kInteger:
      return "an integer";
    case SlotType::kString:
      return "a string";
    case SlotType::kLongInteger:
      return "a 32-bit integer";
  }
  return "?";
}

// Reads a record's type letter and checks it against a plain type; what is
// meant ("slot 12", "slot 12 element letter") names the place in messages.
void expect_letter(ByteCursor& in, SlotType type, const std::string& what) {
  // The end, an early trailer and an array record are tested ahead of the general checks, so that
  // each gets a message of its own instead of "unknown record letter" or a plain mismatch.
  int letter = in.next_byte();
  if (letter == ByteCursor::kEnd) in.fail("file ends at " + what);
  if (letter == handover::kTrailer) in.fail("trailer 'Z' at " + what + ", slots are missing");
  if (letter == handover::kArray)
    in.fail("array record at " + what + ", which holds " + type_name(type));
  bool known = letter == handover::kDecimal || letter == handover::kInteger ||
               letter == handover::kLongInteger || letter == handover::kString;
  if (!known) in.fail("unknown record letter " + letter_name(letter) + " at " + what);
  if (letter != handover::letter_of(type)) {
    in.fail("record letter " + letter_name(letter) + " at " + what + ", which holds " +
            type_name(type));
  }
}

void read_string(ByteCursor& in, StringVar& variable, const std::string& what) {
  std::uint16_t length;
  if (!in.read_u16(length)) in.fail("string length cut short at " + what);
  // An empty string has no characters to fetch and is stored as null, without allocating; the old
  // value is replaced all the same.
  if (length == 0) {
    variable.adopt(nullptr);
    return;
  }
  // The limit is checked before rt_str_new, so a damaged length is never used for an allocation.
  if (length > StringValue::kMaxLength) {
    in.fail("string of " + std::to_string(length) + " characters at " + what + ", more than " +
            std::to_string(StringValue::kMaxLength));
  }
  // The temporary owns the new string while it is being filled. If the file ends early, the error
  // leaves the variable with its old value; only a complete string is adopted.
  TempString text(rt_str_new(length));
  if (!in.read(const_cast<char*>(text.get()->chars()), length)) {
    in.fail("string cut short at " + what);
  }
  variable.adopt(text.release());
}

// The 16 bits are taken as two's complement: 0xFE 0xFF is 0xFFFE, which becomes -2.
std::int16_t decode_integer(const unsigned char* bytes) {
  return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}

// Each byte is widened to unsigned before the shift, because a top byte from 0x80 up would
// otherwise be shifted into the sign bit of an int. Four bytes 0xFF give -1.
std::int32_t decode_long_integer(const unsigned char* bytes) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
      (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
}

// N comes from the caller's array, so the number of bytes read cannot differ from the buffer's
// size.
template <std::size_t N>
void read_value(ByteCursor& in, unsigned char (&bytes)[N], const std::string& what) {
  if (!in.read(bytes, N)) in.fail("value cut short at " + what);
}

// Numbers go through a local buffer and reach the slot only once all their bytes are there; a
// record cut short leaves the slot as it was.
void read_plain_slot(ByteCursor& in, CommonArea& area, std::size_t slot, SlotType type) {
  std::string what = slot_name(slot);
  expect_letter(in, type, what);
  switch (type) {
    case SlotType::kDecimal: {
      unsigned char bytes[handover::kDecimalBytes];
      read_value(in, bytes, what);
      // The bytes are copied as they stand, with no conversion, just as put_decimal writes them.
      std::memcpy(area.decimal(slot).bytes.data(), bytes, sizeof bytes);
      return;
    }
    case SlotType::kInteger: {
      unsigned char bytes[handover::kIntegerBytes];
      read_value(in, bytes, what);
      area.integer(slot) = decode_integer(bytes);
      return;
    }
    case SlotType::kLongInteger: {
      unsigned char bytes[handover::kLongIntegerBytes];
      read_value(in, bytes, what);
      area.long_integer(slot) = decode_long_integer(bytes);
      return;
    }
    case SlotType::kString:
      read_string(in, area.string(slot), what);
      return;
  }
}

// Sizes in the file, as opposed to ArrayVariable::element_size(), which gives sizes in memory. For
// a string this is the length field alone.
std::size_t file_element_size(SlotType type) {
  switch (type) {
    case SlotType::kDecimal:
      return handover::kDecimalBytes;
    case SlotType::kInteger:
      return handover::kIntegerBytes;
    case SlotType::kLongInteger:
      return handover::kLongIntegerBytes;
    case SlotType::kString:
      return handover::kLengthBytes;
  }
  return 0;
}

// Numeric elements come in one block of count x size bytes.
void read_numeric_elements(ByteCursor& in, ArrayVariable& array, std::uint16_t count,
                           const std::string& what) {
  std::size_t size = file_element_size(array.element_type());
  std::vector<unsigned char> bytes(count * size);
  // The whole block is read before the first element is stored, so a file cut short here leaves
  // the elements as dimension() set them up. Twelve Decimals, for instance, need 12 x 8 = 96
  // bytes.
  if (!in.read(bytes.data(), bytes.size())) in.fail("elements cut short at " + what);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* element = bytes.data() + i * size;
    switch (array.element_type()) {
      case SlotType::kDecimal:
        std::memcpy(array.elements<Decimal>()[i].bytes.data(), element, size);
        break;
      case SlotType::kInteger:
        array.elements<std::int16_t>()[i] = decode_integer(element);
        break;
      case SlotType::kLongInteger:
        array.elements<std::int32_t>()[i] = decode_long_integer(element);
        break;
      // Not reached from read_array_slot, which reads string elements itself because their sizes
      // vary.
      case SlotType::kString:
        break;
    }
  }
}

void read_array_slot(ByteCursor& in, ArrayVariable& array, std::size_t slot) {
  std::string what = slot_name(slot);
  int letter = in.next_byte();
  if (letter == ByteCursor::kEnd) in.fail("file ends at " + what);
  if (letter != handover::kArray) {
    in.fail("record letter " + letter_name(letter) + " at " + what + ", which holds an array");
  }
  // Descriptor: n, then words 1 .. 2n-1 as they stand in memory.
  ArrayDescriptor& descriptor = array.cell().descriptor;
  std::uint16_t dimensions;
  if (!in.read_u16(dimensions)) in.fail("array descriptor cut short at " + what);
  // Checked before the words are read, since the dimension count decides how many words are
  // written into the descriptor.
  if (dimensions == 0 || dimensions > ArrayDescriptor::kMaxDimensions) {
    in.fail("array of " + std::to_string(dimensions) + " dimensions at " + what);
  }
  descriptor.words[0] = dimensions;
  // Two dimensions mean words 1 to 3: one stride, then two upper bounds.
  for (int word = 1; word <= 2 * dimensions - 1; ++word) {
    if (!in.read_u16(descriptor.words[word])) in.fail("array descriptor cut short at " + what);
  }
  // The element letter is checked before dimension(), so a mismatch raises its error before any
  // storage is set up.
  expect_letter(in, array.element_type(), what + " element letter");

  bool all_bounds_zero = true;
  for (int k = 1; k <= dimensions; ++k) all_bounds_zero &= descriptor.upper_bound(k) == 0;
  // The writer stops at the same test and puts no elements in the file; reading on would take the
  // next record for elements.
  if (all_bounds_zero) return;
  // dimension() works from the bounds in the descriptor, which therefore has to be filled by now.
  std::uint16_t count = array.dimension();
  if (count == 0) return;
  if (array.element_type() != SlotType::kString) {
    read_numeric_elements(in, array, count, what);
    return;
  }
  // Each string carries its own length, so elements are read singly; messages number them from 0
  // in storage order.
  for (std::uint16_t i = 0; i < count; ++i) {
    read_string(in, array.elements<StringVar>()[i], what + " element " + std::to_string(i));
  }
}

// The optional go-record: the program to pass control to after loading.
void read_go_record(ByteCursor& in, StringVar& next_program) {
  int first = in.next_byte();
  // An empty file is no error yet; the slot or trailer check that follows reports it.
  if (first == ByteCursor::kEnd) return;
  if (first != handover::kGoRecord) {
    // The byte is the letter of the first slot, or the trailer, and has to be read again there.
    in.put_back();
    return;
  }
  std::uint16_t length;
  if (!in.read_u16(length)) in.fail("go-record cut short");
  // A go-record without a name counts as none: next_program stays empty, and load_common then
  // chains to nothing.
  if (length == 0) return;
  if (length > StringValue::kMaxLength) in.fail("go-record name too long");
  TempString name(rt_str_new(length));
  if (!in.read(const_cast<char*>(name.get()->chars()), length)) in.fail("go-record cut short");
  next_program.adopt(name.release());
}

void read_slots_and_trailer(ByteCursor& in, CommonArea& area) {
  const SlotTable& table = area.table();
  // Records carry no slot number; only their order ties them to slots, so the table must list the
  // slots as the writing program's table did.
  for (std::size_t slot = 1; slot <= table.slot_count; ++slot) {
    SlotCode code = table.code(slot);
    if (code.is_array()) {
      read_array_slot(in, area.array(slot), slot);
    } else {
      read_plain_slot(in, area, slot, code.type());
    }
  }
  int last = in.next_byte();
  if (last == ByteCursor::kEnd) in.fail("file ends after the last slot, trailer 'Z' missing");
  if (last != handover::kTrailer) {
    in.fail(letter_name(last) + " after the last slot, trailer 'Z' expected");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The parser
// ---------------------------------------------------------------------------

StringVar parse_handover(HandoverSource& source, CommonArea& area, const std::string& path) {
  ByteCursor in(source, path);
  StringVar next_program;
  // The go-record can only stand first, so it is read before the slots. Its name is returned only
  // after the trailer has been found, so a damaged file passes control to no program.
  read_go_record(in, next_program);
  read_slots_and_trailer(in, area);
  return next_program;
}

StringVar parse_handover(std::span<const std::uint8_t> bytes, CommonArea& area,
                         const std::string& path) {
  MemorySource source(bytes);
  return parse_handover(source, area, path);
}

// Shared by the parser and the file reader, so format damage and read failures raise the same code
// in the same wording.
void raise_damaged_handover(const std::string& what, const std::string& path) {
  rt_raise(codes::kCommonArea, "damaged hand-over file: " + what + " (" + path + ")");
}

}  // namespace krz
