// Record slots: encoding and decoding of a slot's tagged values.
#include "runtime/record_slot.hpp"

#include <cassert>
#include <cstring>

#include "runtime/zero_bytes.hpp"

namespace krz {
namespace {

using namespace slot_layout;

// Counts one tag byte and the payload: a string of 5 characters takes 1 + 2 + 5 = 8 bytes, an
// integer 3, a Decimal 9. These sizes must stay in step with what encode_slot writes, since
// encoded_size is how a caller learns whether values fit.
std::size_t value_size(const SlotValue& value) {
  switch (value.kind) {
    case SlotValue::Kind::kString:
      return kTagSize + kStringLengthSize + value.text.size();
    case SlotValue::Kind::kInteger:
      return kTagSize + kIntegerSize;
    case SlotValue::Kind::kDecimal:
      return kTagSize + kDecimalSize;
  }
  return 0;
}

void put_u16(std::uint8_t* at, std::uint16_t n) {
  at[0] = static_cast<std::uint8_t>(n & 0xFF);
  at[1] = static_cast<std::uint8_t>(n >> 8);
}

// The bytes widen to int before the shift, so the high byte is not lost: 0x34, 0x12 gives 0x1234,
// whatever the machine's own byte order.
std::uint16_t get_u16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::string tag_text(std::uint8_t tag) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[tag >> 4] + kHex[tag & 0x0F];
}

// A decode writes over the values of the previous one and cuts values to its
// own count at the end: once values has grown to the longest record, a
// record read allocates nothing.
[[gnu::noinline]] void grow(std::vector<SlotValue>& values) {
  values.emplace_back();
}

// count is the number of values of this decode, values.size() may still include older ones beyond
// it. The reference holds only until the next growth, so the caller fills it at once.
inline SlotValue& next_value(std::vector<SlotValue>& values, std::size_t& count) {
  if (count == values.size()) [[unlikely]]
    grow(values);
  return values[count++];
}

// Each field is stored in place: a value built aside and copied in is read
// back before its narrow parts have landed, which stalls every value of
// every record read.
void set_value(SlotValue& value, SlotValue::Kind kind, std::string_view text, std::int16_t integer,
               const Decimal& decimal) {
  value.kind = kind;
  value.text = text;
  value.integer = integer;
  value.decimal = decimal;
}

// Cutting to count drops what an earlier decode left behind, so the caller sees just the values
// that stood before the damage.
SlotDamage damaged(std::vector<SlotValue>& values, std::size_t count, std::size_t offset,
                   std::string what) {
  values.resize(count);
  return SlotDamage{offset, std::move(what)};
}

}  // namespace

std::size_t encoded_size(std::span<const SlotValue> values) {
  std::size_t size = 0;
  for (const SlotValue& value : values) size += value_size(value);
  return size;
}

// Room is checked by an assert alone, which a build with NDEBUG leaves out: the caller must have
// compared encoded_size with the slot's length before.
void encode_slot(std::span<const SlotValue> values, std::span<std::uint8_t> slot) {
  assert(encoded_size(values) <= slot.size());
  std::uint8_t* at = slot.data();
  for (const SlotValue& value : values) {
    *at++ = static_cast<std::uint8_t>(value.kind);
    switch (value.kind) {
      case SlotValue::Kind::kString:
        assert(value.text.size() <= 0xFFFF);
        put_u16(at, static_cast<std::uint16_t>(value.text.size()));
        at += kStringLengthSize;
        // An empty view may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!value.text.empty()) std::memcpy(at, value.text.data(), value.text.size());
        at += value.text.size();
        break;
      case SlotValue::Kind::kInteger:
        // The cast keeps the bit pattern, so -2 is stored as FE FF and the cast back in
        // decode_slot gives -2 again.
        put_u16(at, static_cast<std::uint16_t>(value.integer));
        at += kIntegerSize;
        break;
      case SlotValue::Kind::kDecimal:
        std::memcpy(at, value.decimal.bytes.data(), kDecimalSize);
        at += kDecimalSize;
        break;
    }
  }
  // The first zero written here serves as the end tag. Values that fill the slot to its last byte
  // leave nothing to clear, and then the slot has no end tag; the decoders take the slot's end in
  // its place.
  std::memset(at, 0, static_cast<std::size_t>(slot.data() + slot.size() - at));
}

std::optional<SlotDamage> decode_slot(std::span<const std::uint8_t> slot,
                                      std::vector<SlotValue>& values) {
  std::size_t count = 0;
  std::size_t at = 0;
  const std::size_t end = slot.size();
  while (at < end && slot[at] != kEndTag) {
    const std::size_t start = at;
    const std::uint8_t tag = slot[at++];
    // at never passes end, so the subtraction cannot wrap, while at + need would have to be kept
    // from overflowing. at is captured by reference: a call after the length field measures from
    // the characters.
    auto runs_past = [&](std::size_t need) { return end - at < need; };
    switch (tag) {
      case kStringTag: {
        if (runs_past(kStringLengthSize)) {
          return damaged(values, count, start, "string length past the slot");
        }
        const std::size_t length = get_u16(&slot[at]);
        at += kStringLengthSize;
        if (runs_past(length)) return damaged(values, count, start, "string runs past the slot");
        // The text is a view into the slot, not a copy: it is good only as long as the slot's
        // bytes stay where they are and unchanged.
        set_value(next_value(values, count), SlotValue::Kind::kString,
                  std::string_view(reinterpret_cast<const char*>(&slot[at]), length), 0, {});
        at += length;
        break;
      }
      case kIntegerTag:
        if (runs_past(kIntegerSize))
          return damaged(values, count, start, "integer runs past the slot");
        set_value(next_value(values, count), SlotValue::Kind::kInteger, {},
                  static_cast<std::int16_t>(get_u16(&slot[at])), {});
        at += kIntegerSize;
        break;
      case kDecimalTag: {
        if (runs_past(kDecimalSize))
          return damaged(values, count, start, "number runs past the slot");
        Decimal x;
        std::memcpy(x.bytes.data(), &slot[at], kDecimalSize);
        set_value(next_value(values, count), SlotValue::Kind::kDecimal, {}, 0, x);
        at += kDecimalSize;
        break;
      }
      default:
        return damaged(values, count, start, "unknown tag " + tag_text(tag));
    }
  }
  values.resize(count);
  return std::nullopt;
}

// Walks tags and letters side by side. For "si", the bytes S 02 00 A B I 07 00 give the places {3,
// 2} and {6, 2}. After a false result places may be partly filled and means nothing.
bool slot_holds_exactly(std::span<const std::uint8_t> slot, std::string_view descriptor,
                        std::span<ValuePlace> places) {
  // Too few places also gives false, even if the slot would match, so a caller must take false as
  // a reason to decode, not as proof of other contents.
  if (places.size() < descriptor.size()) return false;
  std::size_t at = 0;
  const std::size_t end = slot.size();
  for (std::size_t i = 0; i < descriptor.size(); ++i) {
    if (at >= end) return false;
    const std::uint8_t tag = slot[at++];
    std::size_t size = 0;
    if (descriptor[i] == 's' && tag == kStringTag) {
      if (end - at < kStringLengthSize) return false;
      size = get_u16(&slot[at]);
      at += kStringLengthSize;
    } else if (descriptor[i] == 'i' && tag == kIntegerTag) {
      size = kIntegerSize;
    } else if (descriptor[i] == 'b' && tag == kDecimalTag) {
      size = kDecimalSize;
    } else {
      return false;
    }
    if (end - at < size) return false;
    places[i] = {at, size};
    at += size;
  }
  // Every remaining byte is looked at, not just the end tag: a stray byte further on means that
  // encoding the values would not give this same slot.
  return all_zero(slot.subspan(at));
}

bool slot_decodes_to(std::span<const std::uint8_t> slot, std::string_view descriptor,
                     std::span<ValuePlace> places) {
  if (places.size() < descriptor.size()) return false;
  const std::uint8_t* const first = slot.data();
  const std::uint8_t* const end = first + slot.size();
  const std::uint8_t* at = first;
  ValuePlace* place = places.data();
  for (const char letter : descriptor) {
    if (at == end) return false;
    std::size_t size;
    switch (*at++) {
      case kStringTag:
        if (letter != 's' || end - at < static_cast<std::ptrdiff_t>(kStringLengthSize)) {
          return false;
        }
        size = get_u16(at);
        at += kStringLengthSize;
        break;
      case kIntegerTag:
        if (letter != 'i') return false;
        size = kIntegerSize;
        break;
      case kDecimalTag:
        if (letter != 'b') return false;
        size = kDecimalSize;
        break;
      // The end tag lands here too: a slot with fewer values than letters does not match.
      default:
        return false;
    }
    if (static_cast<std::size_t>(end - at) < size) return false;
    *place++ = {static_cast<std::size_t>(at - first), size};
    at += size;
  }
  // The end is tested first, so no byte past the slot is read. Any other tag here is one value too
  // many, or damage, and gives false.
  return at == end || *at == kEndTag;
}

}  // namespace krz
