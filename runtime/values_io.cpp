// The values of one read, write or print: kinds, and the checks of a format
// descriptor against the values handed over.
#include "runtime/values_io.hpp"

#include <cstdint>

#include "values/runtime_error.hpp"

namespace krz {

char OutValue::kind() const {
  switch (value_.index()) {
    case 0:
      return 's';
    case 1:
      return 'i';
    case 2:
      return 'b';
    default:
      return 'c';
  }
}

std::string_view OutValue::string() const {
  if (const auto* s = std::get_if<StrArg>(&value_)) return s->view();
  const char* text = std::get<const char*>(value_);
  return text ? std::string_view(text) : std::string_view();
}

char InValue::kind() const {
  switch (target_.index()) {
    case 0:
      return 's';
    case 1:
      return 'i';
    default:
      return 'b';
  }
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

bool letter_takes(char letter, char kind) {
  if (letter == 's' || letter == 'c') return kind == 's' || kind == 'c';
  return letter == kind;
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

std::string operation_site(std::string_view operation, std::string_view file,
                           std::optional<std::int64_t> record) {
  std::string text = std::string(operation) + " of " + std::string(file);
  if (record) text += " record " + std::to_string(*record);
  return text;
}

void check_read_descriptor(std::string_view descriptor, std::initializer_list<InValue> targets,
                           std::string_view operation, std::string_view file,
                           std::optional<std::int64_t> record) {
  const Site where{operation, file, record};
  if (descriptor.size() != targets.size()) {
    raise_descriptor(where, "descriptor \"" + std::string(descriptor) + "\" for " +
                                std::to_string(targets.size()) + " variables");
  }
  std::size_t i = 0;
  for (const InValue& target : targets) {
    const char letter = descriptor[i++];
    if ((letter != 's' && letter != 'i' && letter != 'b') || letter != target.kind()) {
      raise_descriptor(where, "letter \"" + std::string(1, letter) + "\" does not match variable " +
                                  std::to_string(i));
    }
  }
}

void check_write_descriptor(std::string_view descriptor, std::initializer_list<OutValue> values,
                            std::string_view operation, std::string_view file,
                            std::optional<std::int64_t> record) {
  const Site where{operation, file, record};
  if (descriptor.size() != values.size()) {
    raise_descriptor(where, "descriptor \"" + std::string(descriptor) + "\" for " +
                                std::to_string(values.size()) + " values");
  }
  std::size_t i = 0;
  for (const OutValue& value : values) {
    const char letter = descriptor[i++];
    if ((letter != 's' && letter != 'i' && letter != 'b') || !letter_takes(letter, value.kind())) {
      raise_descriptor(where, "letter \"" + std::string(1, letter) + "\" does not match value " +
                                  std::to_string(i));
    }
  }
}

}  // namespace krz
