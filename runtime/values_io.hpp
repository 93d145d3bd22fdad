// The values of one read, write or print: the variables a read fills and the
// values a write hands over, each checked against its format letter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/record_slot.hpp"
#include "values/decimal.hpp"
#include "values/string_value.hpp"

namespace krz {

// A value handed to a write or print ("s" string, "i" integer, "b" Decimal,
// "c" zero-terminated text). A temporary string is consumed by the call.
class OutValue {
 public:
  OutValue(const StringVar& s) : value_(std::in_place_type<StrArg>, s) {}         // NOLINT
  OutValue(const ConstString& s) : value_(std::in_place_type<StrArg>, s) {}       // NOLINT
  OutValue(TempString&& s) : value_(std::in_place_type<StrArg>, std::move(s)) {}  // NOLINT
  OutValue(std::int16_t n) : value_(n) {}                                         // NOLINT
  OutValue(Decimal x) : value_(x) {}                                              // NOLINT
  OutValue(const char* text) : value_(text) {}                                    // NOLINT

  // 's', 'i', 'b' or 'c'; inline, as every value of every read and write
  // asks for it.
  char kind() const {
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
  std::string_view string() const;  // for 's' and 'c'
  std::int16_t integer() const { return std::get<std::int16_t>(value_); }
  Decimal decimal() const { return std::get<Decimal>(value_); }

 private:
  std::variant<StrArg, std::int16_t, Decimal, const char*> value_;
};

// A variable that a read fills.
class InValue {
 public:
  InValue(StringVar& s) : target_(&s) {}     // NOLINT
  InValue(std::int16_t& n) : target_(&n) {}  // NOLINT
  InValue(Decimal& x) : target_(&x) {}       // NOLINT

  // 's', 'i' or 'b'
  char kind() const {
    switch (target_.index()) {
      case 0:
        return 's';
      case 1:
        return 'i';
      default:
        return 'b';
    }
  }
  StringVar& string() const { return *std::get<StringVar*>(target_); }
  std::int16_t& integer() const { return *std::get<std::int16_t*>(target_); }
  Decimal& decimal() const { return *std::get<Decimal*>(target_); }

 private:
  std::variant<StringVar*, std::int16_t*, Decimal*> target_;
};

// The checks of a read's or write's format descriptor: one letter "s", "i"
// or "b" per value, each matching its value's type (a "c" text passes for
// "s"). A mismatch is the run-time error "RL", its text naming the operation,
// the file and the record (none for a sequential file), as in "write of PMAS
// record 3: ...".
[[noreturn]] void refuse_read_descriptor(std::string_view descriptor,
                                         std::initializer_list<InValue> targets,
                                         std::string_view operation, std::string_view file,
                                         std::optional<std::int64_t> record);
[[noreturn]] void refuse_write_descriptor(std::string_view descriptor,
                                          std::initializer_list<OutValue> values,
                                          std::string_view operation, std::string_view file,
                                          std::optional<std::int64_t> record);

// A variable's kind is "s", "i" or "b", and so is the letter a written value
// asks for: a letter equal to it is a valid letter, so one comparison per
// value is the whole check. Defined here, as every read and write makes it;
// the refusal, which names the operation, is made apart.
inline bool read_descriptor_matches(std::string_view descriptor,
                                    std::initializer_list<InValue> targets) {
  if (descriptor.size() != targets.size()) return false;
  const char* letter = descriptor.data();
  for (const InValue& target : targets) {
    if (*letter++ != target.kind()) return false;
  }
  return true;
}

inline bool write_descriptor_matches(std::string_view descriptor,
                                     std::initializer_list<OutValue> values) {
  if (descriptor.size() != values.size()) return false;
  const char* letter = descriptor.data();
  for (const OutValue& value : values) {
    const char kind = value.kind();
    if (*letter++ != (kind == 'c' ? 's' : kind)) return false;
  }
  return true;
}

inline void check_read_descriptor(std::string_view descriptor,
                                  std::initializer_list<InValue> targets,
                                  std::string_view operation, std::string_view file,
                                  std::optional<std::int64_t> record) {
  if (!read_descriptor_matches(descriptor, targets)) {
    refuse_read_descriptor(descriptor, targets, operation, file, record);
  }
}

inline void check_write_descriptor(std::string_view descriptor,
                                   std::initializer_list<OutValue> values,
                                   std::string_view operation, std::string_view file,
                                   std::optional<std::int64_t> record) {
  if (!write_descriptor_matches(descriptor, values)) {
    refuse_write_descriptor(descriptor, values, operation, file, record);
  }
}

// The value as it goes into a file; a string's text stays a view of value's.
SlotValue slot_value_of(const OutValue& value);

// A value as the reader's letter asks for it: "s" takes a string only; "i"
// and "b" take either number ("I" read as "b" is exact, "B" read as "i" is
// rounded and must lie in the 16-bit range). What is wrong, or nullptr when
// the value fits.
const char* read_mismatch(char letter, const SlotValue& value);

// A value as a read with the letter stores it, once read_mismatch has let
// it pass: a Decimal read as "i" rounded into the integer range, an integer
// read as "b" made a Decimal, anything else as it is.
SlotValue value_as_read(char letter, const SlotValue& value);

// A number read into an integer variable: rounded as decimal_to_long rounds;
// nothing when the result lies outside the 16-bit range.
std::optional<std::int16_t> decimal_to_integer16(Decimal x);

// "read of PMAS record 3" / "read of IFKRZ": the start of a value error's text.
std::string operation_site(std::string_view operation, std::string_view file,
                           std::optional<std::int64_t> record);

}  // namespace krz
