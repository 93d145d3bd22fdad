// The read-only parse of the hand-over file, with the record layout of
// linkage/handover_file.hpp.
#include "handover_read.hpp"

#include <cstring>

#include "linkage/handover_file.hpp"
#include "mapped_file.hpp"
#include "tool_error.hpp"

namespace krzdata {
namespace {

namespace handover = krz::handover;
using krz::SlotType;

// Decodes a hand-over file into a common area and leaves the file as it is. read_handover maps the
// file and passes one Bytes cursor along: over an optional go-record, then one record for each
// slot in slot order, then the trailer. The cursor only moves forward; a read past the end or a
// wrong letter ends the parse with a ToolError that names the file and the place. Slots read
// before such a failure keep their new values in the area. Bytes owns neither the bytes nor the
// path, so both must outlive it.
class Bytes {
 public:
  Bytes(std::span<const std::uint8_t> bytes, const std::string& path)
      : bytes_(bytes), path_(path) {}

  bool at_end() const { return next_ == bytes_.size(); }
  // No bounds check here: the caller asks at_end() first.
  std::uint8_t peek() const { return bytes_[next_]; }
  std::uint8_t byte(const std::string& where) {
    need(1, where);
    return bytes_[next_++];
  }
  std::uint16_t u16(const std::string& where) {
    need(2, where);
    // Low byte first: the bytes 2C 01 give 0x012C, which is 300.
    const auto value = static_cast<std::uint16_t>(bytes_[next_] | (bytes_[next_ + 1] << 8));
    next_ += 2;
    return value;
  }
  std::span<const std::uint8_t> take(std::size_t size, const std::string& where) {
    need(size, where);
    auto piece = bytes_.subspan(next_, size);
    next_ += size;
    return piece;
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw ToolError("damaged hand-over file " + path_ + ": " + what);
  }

 private:
  void need(std::size_t size, const std::string& where) const {
    // next_ never passes the end, so this difference cannot wrap, while next_ + size could.
    if (bytes_.size() - next_ < size) fail("it ends inside " + where);
  }
  std::span<const std::uint8_t> bytes_;
  const std::string& path_;
  std::size_t next_ = 0;
};

std::string as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void read_slot(Bytes& in, krz::CommonArea& area, std::size_t slot) {
  const std::string where = "slot " + std::to_string(slot);
  const krz::SlotCode code = area.table().code(slot);
  if (code.is_array()) in.fail(where + " is an array slot, which this tool does not show");
  const char letter = static_cast<char>(in.byte(where));
  if (letter != handover::letter_of(code.type())) {
    in.fail(where + " holds the record letter '" + std::string(1, letter) + "', its type is '" +
            handover::letter_of(code.type()) + "'");
  }
  switch (code.type()) {
    case SlotType::kDecimal:
      std::memcpy(area.decimal(slot).bytes.data(), in.take(handover::kDecimalBytes, where).data(),
                  handover::kDecimalBytes);
      return;
    case SlotType::kInteger:
      // A word above 32767 is a negative number: 0xFFFF gives -1.
      area.integer(slot) = static_cast<std::int16_t>(in.u16(where));
      return;
    case SlotType::kLongInteger: {
      const auto b = in.take(handover::kLongIntegerBytes, where);
      // The top byte is made unsigned before its shift because it reaches the sign bit: FE FF FF
      // FF gives 0xFFFFFFFE, which is -2.
      area.long_integer(slot) = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                                          (static_cast<std::uint32_t>(b[3]) << 24));
      return;
    }
    case SlotType::kString: {
      const std::uint16_t length = in.u16(where);
      // Tested before the take, so an overlong length is reported as such and not as an early end
      // of the file.
      if (length > krz::StringValue::kMaxLength) {
        in.fail(where + " holds a string of " + std::to_string(length) + " characters");
      }
      area.string(slot) = krz::StringVar(as_text(in.take(length, where)));
      return;
    }
  }
}

}  // namespace

void read_handover(const std::string& path, krz::CommonArea& area, std::string& go_program) {
  const MappedFile file(path);
  Bytes in(file.bytes(), path);
  go_program.clear();
  if (!in.at_end() && in.peek() == handover::kGoRecord) {
    in.byte("the go-record");
    const std::uint16_t length = in.u16("the go-record");
    go_program = as_text(in.take(length, "the go-record"));
  }
  for (std::size_t slot = 1; slot <= area.slot_count(); ++slot) read_slot(in, area, slot);
  if (in.at_end()) in.fail("the trailer 'Z' is missing");
  if (in.byte("the trailer") != handover::kTrailer)
    in.fail("the trailer 'Z' is not where it belongs");
}

}  // namespace krzdata
