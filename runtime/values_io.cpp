// The values of one read, write or print: kinds, and the checks of a format
// descriptor against the values handed over.
#include "runtime/values_io.hpp"

#include <cstdint>

#include "values/runtime_error.hpp"

namespace krz {

std::string_view OutValue::string() const {
  if (const auto* s = std::get_if<StrArg>(&value_)) return s->view();
  const char* text = std::get<const char*>(value_);
  return text ? std::string_view(text) : std::string_view();
}

namespace {

struct Site {
  std::string_view operation;
  std::string_view file;
  std::optional<std::int64_t> record;
};

[[noreturn]] void raise_descriptor(const Site& where, const std::string& what) {
  rt_raise(codes::kRecordLayout,
           operation_site(where.operation, where.file, where.record) + ": " + what);
}

// The refusals, apart from the checks so that a check that passes builds no
// text. "things" names what the letters stand for: variables or values.
[[noreturn]] void raise_count(const Site& where, std::string_view descriptor, std::size_t count,
                              const char* things) {
  raise_descriptor(where, "descriptor \"" + std::string(descriptor) + "\" for " +
                              std::to_string(count) + " " + things);
}

[[noreturn]] void raise_letter(const Site& where, char letter, std::size_t position,
                               const char* thing) {
  raise_descriptor(where, "letter \"" + std::string(1, letter) + "\" does not match " + thing +
                              " " + std::to_string(position));
}

// The letter a written value asks for: a "c" text goes out as a string.
char letter_for(char kind) {
  return kind == 'c' ? 's' : kind;
}

}  // namespace

SlotValue slot_value_of(const OutValue& value) {
  switch (value.kind()) {
    case 'i':
      return SlotValue::of_integer(value.integer());
    case 'b':
      return SlotValue::of_decimal(value.decimal());
    default:
      return SlotValue::of_string(value.string());
  }
}

std::optional<std::int16_t> decimal_to_integer16(Decimal x) {
  // Five digits before the point is the most a 16-bit value has; checking
  // that first keeps decimal_to_long inside its 32-bit range.
  constexpr int kMaxExponent = Decimal::kExponentBias + 5;
  if (!x.is_zero() && x.exponent() > kMaxExponent) return std::nullopt;
  const std::int32_t n = decimal_to_long(x);
  if (n < INT16_MIN || n > INT16_MAX) return std::nullopt;
  return static_cast<std::int16_t>(n);
}

SlotValue value_as_read(char letter, const SlotValue& value) {
  if (letter == 'i' && value.kind == SlotValue::Kind::kDecimal) {
    return SlotValue::of_integer(*decimal_to_integer16(value.decimal));
  }
  if (letter == 'b' && value.kind == SlotValue::Kind::kInteger) {
    return SlotValue::of_decimal(decimal_from_integer(value.integer));
  }
  return value;
}

std::string operation_site(std::string_view operation, std::string_view file,
                           std::optional<std::int64_t> record) {
  std::string text = std::string(operation) + " of " + std::string(file);
  if (record) text += " record " + std::to_string(*record);
  return text;
}

// The first letter that does not match, as the check found it.
void refuse_read_descriptor(std::string_view descriptor, std::initializer_list<InValue> targets,
                            std::string_view operation, std::string_view file,
                            std::optional<std::int64_t> record) {
  if (descriptor.size() != targets.size()) {
    raise_count({operation, file, record}, descriptor, targets.size(), "variables");
  }
  const char* letter = descriptor.data();
  for (const InValue& target : targets) {
    if (*letter != target.kind()) {
      raise_letter({operation, file, record}, *letter,
                   static_cast<std::size_t>(letter - descriptor.data()) + 1, "variable");
    }
    ++letter;
  }
  raise_descriptor({operation, file, record}, "descriptor \"" + std::string(descriptor) + "\"");
}

void refuse_write_descriptor(std::string_view descriptor, std::initializer_list<OutValue> values,
                             std::string_view operation, std::string_view file,
                             std::optional<std::int64_t> record) {
  if (descriptor.size() != values.size()) {
    raise_count({operation, file, record}, descriptor, values.size(), "values");
  }
  const char* letter = descriptor.data();
  for (const OutValue& value : values) {
    if (*letter != letter_for(value.kind())) {
      raise_letter({operation, file, record}, *letter,
                   static_cast<std::size_t>(letter - descriptor.data()) + 1, "value");
    }
    ++letter;
  }
  raise_descriptor({operation, file, record}, "descriptor \"" + std::string(descriptor) + "\"");
}

const char* read_mismatch(char letter, const SlotValue& value) {
  const bool is_string = value.kind == SlotValue::Kind::kString;
  if (letter == 's') return is_string ? nullptr : "a number where a string is read";
  if (is_string) return "a string where a number is read";
  if (letter == 'i' && value.kind == SlotValue::Kind::kDecimal &&
      !decimal_to_integer16(value.decimal)) {
    return "number outside the integer range";
  }
  return nullptr;
}

}  // namespace krz
