// Counted string blocks (StringValue), the handles that own them, and the
// string operations of the run-time library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace krz {

// ---------------------------------------------------------------------------
// The block
// ---------------------------------------------------------------------------
// Offset 0     bit 7: temporary flag; bit 6: ignored; bits 5-0: length bits 13-8
// Offset 1     length bits 7-0
// Offset 2     the characters, any byte values
// Offset 2+len 0x00, not counted in the length
// Invariant: every block, whoever made it, ends in the zero byte, so its text
// can be handed to the operating system as it stands.
struct StringValue {
  static constexpr std::size_t kHeaderSize = 2;
  static constexpr std::uint8_t kTemporaryFlag = 0x80;
  static constexpr std::uint8_t kIgnoredBit = 0x40;
  static constexpr std::uint8_t kLengthHighMask = 0x3F;
  static constexpr std::size_t kMaxLength = 16383;

  std::uint8_t header[kHeaderSize];
  // The characters follow the header in the same allocation.

  std::size_t length() const {
    return (static_cast<std::size_t>(header[0] & kLengthHighMask) << 8) | header[1];
  }
  bool is_temporary() const { return (header[0] & kTemporaryFlag) != 0; }
  char* chars() { return reinterpret_cast<char*>(this) + kHeaderSize; }
  const char* chars() const { return reinterpret_cast<const char*>(this) + kHeaderSize; }
  std::string_view view() const { return {chars(), length()}; }
};
static_assert(sizeof(StringValue) == StringValue::kHeaderSize);

// A string variable's cell: the block's address, or null for the empty string.
using StringCell = StringValue*;

// Raw block operations. Every one accepts null as the empty string.
// rt_str_new: a new temporary of that length, header and final zero byte set;
// "OM" when memory is exhausted, "SL" above the 14-bit length.
StringValue* rt_str_new(std::size_t length);
// Frees s when it is a temporary, else nothing.
void rt_str_release(StringValue* s);
// Frees s whatever its flag.
void rt_str_free(StringValue* s);
std::size_t rt_len(const StringValue* s);
inline std::string_view string_view_of(const StringValue* s) {
  return s ? s->view() : std::string_view{};
}

// ---------------------------------------------------------------------------
// Owning handles
// ---------------------------------------------------------------------------

// A temporary: the result of a string operation, owned until an operation
// consumes it. Destroying an unconsumed temporary frees it.
class TempString {
 public:
  TempString() = default;
  explicit TempString(StringValue* temporary) : block_(temporary) {}
  TempString(TempString&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  TempString& operator=(TempString&& other) noexcept;
  TempString(const TempString&) = delete;
  TempString& operator=(const TempString&) = delete;
  ~TempString() { rt_str_free(block_); }

  const StringValue* get() const { return block_; }
  StringValue* release() { return std::exchange(block_, nullptr); }
  std::string_view view() const { return string_view_of(block_); }
  std::size_t size() const { return rt_len(block_); }

 private:
  StringValue* block_ = nullptr;
};

// A string variable: owns its block (flag clear), or is empty.
class StringVar {
 public:
  StringVar() = default;
  explicit StringVar(std::string_view text);
  StringVar(StringVar&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  StringVar& operator=(StringVar&& other) noexcept;
  StringVar(const StringVar&) = delete;
  StringVar& operator=(const StringVar&) = delete;
  ~StringVar() { rt_str_free(block_); }

  const StringValue* get() const { return block_; }
  std::string_view view() const { return string_view_of(block_); }
  std::size_t size() const { return rt_len(block_); }
  bool empty() const { return size() == 0; }

  // Takes over a block as the variable's value (clearing its temporary flag),
  // freeing the old one.
  void adopt(StringValue* block);
  StringCell& cell() { return block_; }

 private:
  StringValue* block_ = nullptr;
};

// A string constant in the program's data: a block with the flag clear that
// no operation ever releases ("END", "0000000", file names).
class ConstString {
 public:
  explicit ConstString(std::string_view text);
  ConstString(const ConstString&) = delete;
  ConstString& operator=(const ConstString&) = delete;
  ~ConstString() { rt_str_free(block_); }
  const StringValue* get() const { return block_; }
  std::string_view view() const { return string_view_of(block_); }

 private:
  StringValue* block_ = nullptr;
};

// The string argument of an operation: a borrowed variable or constant, or a
// temporary that the operation consumes (released when the argument ends).
class StrArg {
 public:
  StrArg(const StringVar& var) : block_(var.get()) {}              // NOLINT: implicit by design
  StrArg(const ConstString& constant) : block_(constant.get()) {}  // NOLINT
  StrArg(TempString&& temporary) : block_(temporary.release()), owned_(true) {}  // NOLINT
  StrArg(TempString& temporary) = delete;  // pass std::move(temp) to hand it over
  StrArg(std::nullptr_t) {}                // NOLINT: the empty string
  StrArg(StrArg&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)), owned_(std::exchange(other.owned_, false)) {}
  StrArg(const StrArg&) = delete;
  StrArg& operator=(const StrArg&) = delete;
  StrArg& operator=(StrArg&&) = delete;
  ~StrArg() {
    if (owned_) rt_str_release(const_cast<StringValue*>(block_));
  }

  const StringValue* get() const { return block_; }
  std::string_view view() const { return string_view_of(block_); }
  std::size_t size() const { return rt_len(block_); }
  // Hands a consumed temporary's block to the caller (null when borrowed).
  StringValue* take_temporary();

 private:
  const StringValue* block_ = nullptr;
  bool owned_ = false;
};

// ---------------------------------------------------------------------------
// Run-time library string operations
// ---------------------------------------------------------------------------
// Truth values are the 16-bit -1 / 0 of the relational operations.

void rt_let(StringVar& variable, StrArg s);
void rt_let_text(StringVar& variable, const char* text);
// rt_let of a part of a string (a view from mid_view and the like): a
// variable that holds as many characters takes them into its own block.
void rt_let_part(StringVar& variable, std::string_view part);
TempString rt_concat(StrArg a, StrArg b);
TempString rt_mid(StrArg s, int start, int length);  // 1-based start
TempString rt_left(StrArg s, int n);
TempString rt_right(StrArg s, int n);
// The characters rt_mid, rt_left and rt_right take, as views into text: a
// part of a string compared or read without building it. Defined here: every
// field of every record read is one.
namespace detail {
// The characters of text at the 1-based positions first .. first+count-1
// that exist; positions before 1 or beyond the end are simply not there.
inline std::string_view clipped(std::string_view text, long long first, long long count) {
  if (count <= 0) return {};
  long long begin = first < 1 ? 1 : first;
  long long end = first + count;  // one past the last position asked for
  long long available_end = static_cast<long long>(text.size()) + 1;
  if (end > available_end) end = available_end;
  if (begin >= end) return {};
  return text.substr(static_cast<std::size_t>(begin - 1), static_cast<std::size_t>(end - begin));
}
}  // namespace detail
inline std::string_view mid_view(std::string_view text, int start, int length) {
  return detail::clipped(text, start, length);
}
inline std::string_view left_view(std::string_view text, int n) {
  return detail::clipped(text, 1, n);
}
inline std::string_view right_view(std::string_view text, int n) {
  if (n <= 0) return {};
  const std::size_t keep = std::min(static_cast<std::size_t>(n), text.size());
  return text.substr(text.size() - keep);
}
std::int16_t rt_str_eq(StrArg a, StrArg b);
std::int16_t rt_str_ne(StrArg a, StrArg b);
TempString rt_chr(int code);  // the low 8 bits of code
// A temporary from any bytes (the program's text literals and tests).
TempString make_temp(std::string_view text);

// One piece of rt_join: a character code or a string.
struct JoinPiece {
  JoinPiece(int character_code) : code(character_code) {}             // NOLINT
  JoinPiece(const StringVar& s) : text(s), is_string(true) {}         // NOLINT
  JoinPiece(const ConstString& s) : text(s), is_string(true) {}       // NOLINT
  JoinPiece(TempString&& s) : text(std::move(s)), is_string(true) {}  // NOLINT
  int code = 0;
  StrArg text = nullptr;
  bool is_string = false;
};
// The pieces in order; pattern holds 2 bits per piece, lowest bits first:
// 10 = a character code, 11 = a string (checked against the pieces given).
TempString rt_join(std::uint16_t pattern, std::initializer_list<JoinPiece> pieces);

// ---------------------------------------------------------------------------
// The program's own string support
// ---------------------------------------------------------------------------

// Decimal text of a 16-bit integer, "-" before a negative one.
TempString str_from_int(std::int16_t value);
// All pieces joined, measured first and allocated once; "SL" when the total
// passes 16,380 (nothing allocated then); temporaries among them are consumed,
// on the error too.
TempString str_concat_n_array(StrArg* const* pieces, std::size_t count);
template <class... Pieces>
TempString str_concat_n(Pieces&&... pieces) {
  StrArg args[] = {StrArg(std::forward<Pieces>(pieces))...};
  StrArg* pointers[sizeof...(Pieces)];
  for (std::size_t i = 0; i < sizeof...(Pieces); ++i) pointers[i] = &args[i];
  return str_concat_n_array(pointers, sizeof...(Pieces));
}
// The same join of parts of strings (views from mid_view and the like, or of
// variables), without a block for each part.
TempString str_concat_parts(std::initializer_list<std::string_view> parts);
// Leading decimal number after white space and one optional sign, in 16 bits;
// 0 without digits. Consumes a temporary.
std::int16_t str_to_int(StrArg s);

}  // namespace krz
