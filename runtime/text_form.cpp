// The text form of sequential files: line writer, value scanner, numbers.
#include "runtime/text_form.hpp"

#include <cctype>
#include <charconv>
#include <cstring>

namespace krz {
namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kLineBreak = '\n';

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The text between quotes, each inner quote doubled: the runs between the
// inner quotes are copied whole.
char* put_quoted(char* at, std::string_view text) {
  *at++ = kQuote;
  for (std::size_t quote = text.find(kQuote); quote != std::string_view::npos;
       quote = text.find(kQuote)) {
    std::memcpy(at, text.data(), quote + 1);
    at += quote + 1;
    *at++ = kQuote;
    text.remove_prefix(quote + 1);
  }
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  at += text.size();
  *at++ = kQuote;
  return at;
}

constexpr std::size_t kLongestInteger = 6;  // "-32768"

char* put_integer(char* at, std::int16_t n) {
  return std::to_chars(at, at + kLongestInteger, n).ptr;
}

// The most bytes a line of the values takes: every inner quote doubled,
// every number at its longest, a separator after each value.
std::size_t longest_line(std::span<const SlotValue> values) {
  std::size_t bytes = 0;
  for (const SlotValue& value : values) {
    switch (value.kind) {
      case SlotValue::Kind::kString:
        bytes += 2 + 2 * value.text.size();
        break;
      case SlotValue::Kind::kInteger:
        bytes += kLongestInteger;
        break;
      case SlotValue::Kind::kDecimal:
        bytes += kLongestDecimalText;
        break;
    }
  }
  return bytes + values.size();
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// From the end of a value at pos: blanks, then a comma, a line break or the
// end. Fills in the scan's separator fields, or says what stands there.
bool take_separator(std::string_view text, std::size_t pos, bool final, TextScan& scan) {
  scan.value_end = pos;
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  if (pos == text.size()) {
    if (!final) {
      scan.status = TextScan::Status::kNeedMore;
      return false;
    }
    scan.consumed = pos;
    return true;
  }
  if (text[pos] != kComma && text[pos] != kLineBreak) {
    scan.status = TextScan::Status::kMalformed;
    scan.problem = std::string("unexpected \"") + text[pos] + "\" after a value";
    return false;
  }
  scan.ended_line = text[pos] == kLineBreak;
  scan.consumed = pos + 1;
  return true;
}

void scan_quoted(std::string_view text, std::size_t pos, bool final, TextScan& scan) {
  std::string& out = scan.token.text;
  scan.token.quoted = true;
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] != kQuote) {
      out += text[pos];
      continue;
    }
    if (pos + 1 == text.size() && !final) break;  // a doubled quote may follow
    if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
      out += kQuote;
      ++pos;
      continue;
    }
    if (take_separator(text, pos + 1, final, scan)) scan.status = TextScan::Status::kValue;
    return;
  }
  if (final) {
    scan.status = TextScan::Status::kMalformed;
    scan.problem = "string without its closing quote";
  } else {
    scan.status = TextScan::Status::kNeedMore;
  }
}

void scan_bare(std::string_view text, std::size_t pos, bool final, TextScan& scan) {
  const std::size_t end = text.find_first_of(",\n", pos);
  if (end == std::string_view::npos && !final) {
    scan.status = TextScan::Status::kNeedMore;
    return;
  }
  const std::size_t stop = end == std::string_view::npos ? text.size() : end;
  scan.token.text = std::string(trim_blanks(text.substr(pos, stop - pos)));
  if (take_separator(text, stop, final, scan)) scan.status = TextScan::Status::kValue;
}

}  // namespace

// Written in place: room for the longest line is made at once, and what
// the line does not take is cut off again.
void append_text_line(std::string& out, std::span<const SlotValue> values) {
  const std::size_t start = out.size();
  out.resize(start + longest_line(values));
  char* const line = out.data() + start;
  char* at = line;
  for (const SlotValue& value : values) {
    if (at != line) *at++ = kComma;
    switch (value.kind) {
      case SlotValue::Kind::kString:
        at = put_quoted(at, value.text);
        break;
      case SlotValue::Kind::kInteger:
        at = put_integer(at, value.integer);
        break;
      case SlotValue::Kind::kDecimal:
        at = put_decimal_text(value.decimal, at);
        break;
    }
  }
  *at++ = kLineBreak;
  out.resize(start + static_cast<std::size_t>(at - line));
}

TextScan scan_text_value(std::string_view text, bool final) {
  TextScan scan;
  std::size_t pos = 0;
  // Blanks and empty lines before a value are skipped.
  while (pos < text.size() && (is_blank(text[pos]) || text[pos] == kLineBreak)) ++pos;
  if (pos == text.size()) {
    scan.status = final ? TextScan::Status::kEnd : TextScan::Status::kNeedMore;
    scan.consumed = pos;
    return scan;
  }
  if (text[pos] == kQuote) {
    scan_quoted(text, pos, final, scan);
  } else {
    scan_bare(text, pos, final, scan);
  }
  return scan;
}

std::optional<Decimal> parse_text_number(std::string_view text) {
  const std::string_view number = trim_blanks(text);
  std::size_t pos = 0;
  auto digits = [&] {
    const std::size_t start = pos;
    while (pos < number.size() && is_digit(number[pos])) ++pos;
    return pos - start;
  };
  if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) ++pos;
  const std::size_t mantissa_start = pos;
  std::size_t mantissa_digits = digits();
  if (pos < number.size() && number[pos] == '.') {
    ++pos;
    mantissa_digits += digits();
  }
  if (mantissa_digits == 0) return std::nullopt;
  const bool has_significant_digit =
      number.substr(mantissa_start, pos - mantissa_start).find_first_of("123456789") !=
      std::string_view::npos;
  if (pos < number.size() && (number[pos] == 'E' || number[pos] == 'e')) {
    ++pos;
    if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) ++pos;
    // The conversion reads two exponent digits and drops the rest, so a
    // longer exponent (written by hand; the writer never makes one) would
    // silently read as another number.
    const std::size_t exponent_digits = digits();
    if (exponent_digits == 0 || exponent_digits > 2) return std::nullopt;
  }
  if (pos != number.size()) return std::nullopt;
  // A number beyond the range of a Decimal reads as zero: not what the text says.
  const Decimal value = text_to_decimal(number);
  if (value.is_zero() && has_significant_digit) return std::nullopt;
  return value;
}

}  // namespace krz
