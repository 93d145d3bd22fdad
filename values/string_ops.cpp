// String operations: assignment, substrings, comparison, joining and the
// integer/text conversions.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "values/runtime_error.hpp"
#include "values/string_value.hpp"

namespace krz {
namespace {

// The longest text str_concat_n builds: three characters short of what the
// block header could count.
constexpr std::size_t kConcatLimit = 16380;

constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;

std::int16_t truth(bool condition) {
  return condition ? kTrue : kFalse;
}

// A new temporary holding the given texts one after the other.
TempString joined(std::initializer_list<std::string_view> parts) {
  std::size_t total = 0;
  for (std::string_view part : parts) total += part.size();
  StringValue* result = rt_str_new(total);
  char* out = result->chars();
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
  return TempString(result);
}

// Bytes moved as memmove moves them. The short texts of a run (a link is 7
// characters, a record number 6) go as one or two words, each read before
// any is written, so that a part of a block may move within it; the call
// to the library costs more than such a copy.
void move_bytes(char* to, const char* from, std::size_t count) {
  if (count > 16) {
    std::memmove(to, from, count);
  } else if (count >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
  } else if (count >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
  } else if (count > 0) {
    const char first = from[0], middle = from[count / 2], last = from[count - 1];
    to[0] = first;
    to[count / 2] = middle;
    to[count - 1] = last;
  }
}

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the pattern's bit pairs, lowest first, announce exactly the pieces
// given: 10 for a character code, 11 for a string, nothing after the last.
[[maybe_unused]] bool pattern_matches(std::uint16_t pattern,
                                      std::initializer_list<JoinPiece> pieces) {
  constexpr unsigned kCharacterPair = 0b10;
  constexpr unsigned kStringPair = 0b11;
  if (pieces.size() > 8) return false;
  unsigned pairs = pattern;
  for (const JoinPiece& piece : pieces) {
    if ((pairs & 0b11) != (piece.is_string ? kStringPair : kCharacterPair)) return false;
    pairs >>= 2;
  }
  return pairs == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Assignment
// ---------------------------------------------------------------------------

// A temporary becomes the variable's value as it stands; a borrowed string is
// copied as a part is (a link into a variable that holds a link takes no new
// block), so rt_let(v, v) keeps v's text.
void rt_let(StringVar& variable, StrArg s) {
  if (StringValue* temporary = s.take_temporary()) {
    if (temporary->length() == 0) {
      rt_str_free(temporary);
      temporary = nullptr;
    }
    variable.adopt(temporary);
    return;
  }
  rt_let_part(variable, s.view());
}

// The part may lie in the variable's own block, hence the move.
void rt_let_part(StringVar& variable, std::string_view part) {
  StringValue* block = variable.cell();
  if (block != nullptr && !part.empty() && block->length() == part.size()) {
    move_bytes(block->chars(), part.data(), part.size());
    return;
  }
  variable.adopt(part.empty() ? nullptr : make_temp(part).release());
}

void rt_let_text(StringVar& variable, const char* text) {
  if (text == nullptr || *text == '\0') {
    variable.adopt(nullptr);
    return;
  }
  variable.adopt(make_temp(std::string_view(text)).release());
}

// ---------------------------------------------------------------------------
// Substrings and joining
// ---------------------------------------------------------------------------

TempString rt_concat(StrArg a, StrArg b) {
  return joined({a.view(), b.view()});
}

TempString rt_mid(StrArg s, int start, int length) {
  return joined({mid_view(s.view(), start, length)});
}

TempString rt_left(StrArg s, int n) {
  return joined({left_view(s.view(), n)});
}

TempString rt_right(StrArg s, int n) {
  return joined({right_view(s.view(), n)});
}

std::int16_t rt_str_eq(StrArg a, StrArg b) {
  return truth(a.view() == b.view());
}

std::int16_t rt_str_ne(StrArg a, StrArg b) {
  return truth(a.view() != b.view());
}

TempString rt_chr(int code) {
  const char character = static_cast<char>(code & 0xFF);
  return joined({std::string_view(&character, 1)});
}

// The pattern is written by the program beside the pieces it names, so a
// pair that does not match its piece is a fault of the program, not of data.
TempString rt_join(std::uint16_t pattern, std::initializer_list<JoinPiece> pieces) {
  assert(pattern_matches(pattern, pieces) && "pattern does not match the pieces");
  (void)pattern;  // only the check reads it: each piece knows its own kind
  std::size_t total = 0;
  for (const JoinPiece& piece : pieces) total += piece.is_string ? piece.text.size() : 1;

  StringValue* result = rt_str_new(total);
  char* out = result->chars();
  for (const JoinPiece& piece : pieces) {
    if (!piece.is_string) {
      *out++ = static_cast<char>(piece.code & 0xFF);
      continue;
    }
    std::string_view text = piece.text.view();
    move_bytes(out, text.data(), text.size());
    out += text.size();
  }
  return TempString(result);
}

// ---------------------------------------------------------------------------
// The program's own string support
// ---------------------------------------------------------------------------

// Digits by repeated division, least significant first, then written out in
// reverse behind an optional minus; -32768 works because the magnitude is
// taken in a wider type.
TempString str_from_int(std::int16_t value) {
  char digits[5];
  int count = 0;
  long magnitude = value < 0 ? -static_cast<long>(value) : value;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  const bool negative = value < 0;
  StringValue* result = rt_str_new(count + (negative ? 1 : 0));
  char* out = result->chars();
  if (negative) *out++ = '-';
  while (count > 0) *out++ = digits[--count];
  return TempString(result);
}

// Measured before anything is allocated, so an overlong record text raises
// "SL" with nothing half built; the temporaries among the pieces are released
// when their arguments end, on success and on the error alike.
namespace {

template <class TextOf>
TempString concat_limited(std::size_t count, TextOf text_of) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    total += text_of(i).size();
    if (total > kConcatLimit) rt_raise(codes::kStringTooLong);
  }
  StringValue* result = rt_str_new(total);
  char* out = result->chars();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view text = text_of(i);
    move_bytes(out, text.data(), text.size());
    out += text.size();
  }
  return TempString(result);
}

}  // namespace

TempString str_concat_n_array(StrArg* const* pieces, std::size_t count) {
  return concat_limited(count, [pieces](std::size_t i) { return pieces[i]->view(); });
}

TempString str_concat_parts(std::initializer_list<std::string_view> parts) {
  return concat_limited(parts.size(), [&parts](std::size_t i) { return parts.begin()[i]; });
}

// The value is accumulated in unsigned 16 bits, so a number beyond the
// integer range wraps modulo 65,536 ("32768" gives -32768) instead of
// overflowing; the program only converts date parts and a small setting.
std::int16_t str_to_int(StrArg s) {
  std::string_view text = s.view();
  std::size_t at = 0;
  while (at < text.size() && is_white_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::uint16_t value = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[at] - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

}  // namespace krz
