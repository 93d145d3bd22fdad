// String blocks: allocation, release and the handles that own them.
#include "values/string_value.hpp"

#include <cstdlib>
#include <cstring>

#include "values/runtime_error.hpp"

namespace krz {

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

StringValue* rt_str_new(std::size_t length) {
  if (length > StringValue::kMaxLength) rt_raise(codes::kStringTooLong);
  void* memory = std::malloc(StringValue::kHeaderSize + length + 1);
  if (memory == nullptr) rt_raise(codes::kOutOfMemory);
  auto* block = static_cast<StringValue*>(memory);
  block->header[0] = static_cast<std::uint8_t>(StringValue::kTemporaryFlag | (length >> 8));
  block->header[1] = static_cast<std::uint8_t>(length & 0xFF);
  block->chars()[length] = '\0';
  return block;
}

void rt_str_release(StringValue* s) {
  if (s != nullptr && s->is_temporary()) std::free(s);
}

void rt_str_free(StringValue* s) {
  std::free(s);
}

std::size_t rt_len(const StringValue* s) {
  return s ? s->length() : 0;
}

namespace {

// A new block holding text; temporary or not as asked.
StringValue* new_block(std::string_view text, bool temporary) {
  StringValue* block = rt_str_new(text.size());
  if (!text.empty()) std::memcpy(block->chars(), text.data(), text.size());
  if (!temporary) block->header[0] &= static_cast<std::uint8_t>(~StringValue::kTemporaryFlag);
  return block;
}

}  // namespace

TempString make_temp(std::string_view text) {
  return TempString(new_block(text, true));
}

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

TempString& TempString::operator=(TempString&& other) noexcept {
  if (this != &other) {
    rt_str_free(block_);
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

StringVar::StringVar(std::string_view text) {
  if (!text.empty()) block_ = new_block(text, false);
}

StringVar& StringVar::operator=(StringVar&& other) noexcept {
  if (this != &other) {
    rt_str_free(block_);
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

void StringVar::adopt(StringValue* block) {
  if (block != nullptr) {
    block->header[0] &= static_cast<std::uint8_t>(~StringValue::kTemporaryFlag);
  }
  rt_str_free(std::exchange(block_, block));
}

ConstString::ConstString(std::string_view text) : block_(new_block(text, false)) {}

StringValue* StrArg::take_temporary() {
  if (!owned_) return nullptr;
  owned_ = false;
  return const_cast<StringValue*>(std::exchange(block_, nullptr));
}

}  // namespace krz
