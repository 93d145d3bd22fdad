// String blocks: allocation, release and the handles that own them.
#include "values/string_value.hpp"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define KRZ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRZ_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KRZ_ADDRESS_SANITIZER
#define KRZ_ADDRESS_SANITIZER 0
#endif

#include "values/runtime_error.hpp"

namespace krz {

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

namespace {

// ---------------------------------------------------------------------------
// The pool of small blocks
// ---------------------------------------------------------------------------
// Links, record numbers and the other short texts of a run are made and
// dropped several times per record read, so freed small blocks are kept for
// the next string of their size instead of going back to the allocator. A
// block is allocated at the size of its class (a multiple of 16 bytes) and
// its class follows from the length in its header, which never changes. At
// most a few kilobytes per class are kept. The pool has no lock: string
// blocks are made and dropped by the run's own thread only. The chain
// read-ahead threads of the purge handle record bytes and never a string
// block.
constexpr std::size_t kClassBytes = 16;
constexpr std::size_t kPooledClasses = 16;  // blocks of up to 256 bytes
constexpr std::size_t kKeptPerClass = 64;

struct FreeBlock {
  FreeBlock* next;
};

// Trivially destructible: blocks may still be freed while statics are
// destroyed at exit.
struct BlockPool {
  FreeBlock* first[kPooledClasses];
  std::size_t kept[kPooledClasses];
};
BlockPool pool{};

// Bytes a block of that length needs: header, characters, the zero byte.
constexpr std::size_t block_bytes(std::size_t length) {
  return StringValue::kHeaderSize + length + 1;
}
constexpr std::size_t class_of(std::size_t bytes) {
  return (bytes - 1) / kClassBytes;
}

// Under the address sanitizer no block is kept, so that every use after
// free and every overrun is still reported.
constexpr bool kPooling = !KRZ_ADDRESS_SANITIZER;

void* allocate_block(std::size_t bytes) {
  const std::size_t size_class = class_of(bytes);
  if (!kPooling || size_class >= kPooledClasses) return std::malloc(bytes);
  if (FreeBlock* block = pool.first[size_class]) {
    pool.first[size_class] = block->next;
    --pool.kept[size_class];
    return block;
  }
  return std::malloc((size_class + 1) * kClassBytes);
}

void free_block(StringValue* s) {
  const std::size_t size_class = class_of(block_bytes(s->length()));
  if (!kPooling || size_class >= kPooledClasses || pool.kept[size_class] == kKeptPerClass) {
    std::free(s);
    return;
  }
  auto* block = reinterpret_cast<FreeBlock*>(s);
  block->next = pool.first[size_class];
  pool.first[size_class] = block;
  ++pool.kept[size_class];
}

}  // namespace

StringValue* rt_str_new(std::size_t length) {
  if (length > StringValue::kMaxLength) rt_raise(codes::kStringTooLong);
  void* memory = allocate_block(block_bytes(length));
  if (memory == nullptr) rt_raise(codes::kOutOfMemory);
  auto* block = static_cast<StringValue*>(memory);
  block->header[0] = static_cast<std::uint8_t>(StringValue::kTemporaryFlag | (length >> 8));
  block->header[1] = static_cast<std::uint8_t>(length & 0xFF);
  block->chars()[length] = '\0';
  return block;
}

void rt_str_release(StringValue* s) {
  if (s != nullptr && s->is_temporary()) free_block(s);
}

void rt_str_free(StringValue* s) {
  if (s != nullptr) free_block(s);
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
