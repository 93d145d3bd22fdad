// The text form of sequential files: line writer, value scanner, numbers.
#include "runtime/text_form.hpp"

#include <cctype>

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

void append_quoted(std::string& out, std::string_view text) {
  out += kQuote;
  for (char c : text) {
    if (c == kQuote) out += kQuote;
    out += c;
  }
  out += kQuote;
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

void append_text_line(std::string& out, std::span<const SlotValue> values) {
  bool first = true;
  for (const SlotValue& value : values) {
    if (!first) out += kComma;
    first = false;
    switch (value.kind) {
      case SlotValue::Kind::kString:
        append_quoted(out, value.text);
        break;
      case SlotValue::Kind::kInteger:
        out += std::to_string(value.integer);
        break;
      case SlotValue::Kind::kDecimal:
        out += decimal_to_text(value.decimal).view();
        break;
    }
  }
  out += kLineBreak;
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
