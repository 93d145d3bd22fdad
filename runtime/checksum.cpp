// CRC-32C: the processor's instruction where it has one, otherwise eight
// bytes at a time through eight tables made once.
#include "runtime/checksum.hpp"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/descriptor.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

constexpr std::uint32_t kReflectedPolynomial = 0x82F63B78u;
constexpr std::size_t kFileChunk = 256 * 1024;

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Tables make_tables() {
  Tables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kReflectedPolynomial : c >> 1;
    t[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t n = 0; n < 256; ++n)
      t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
  }
  return t;
}

const Tables& tables() {
  static const Tables t = make_tables();
  return t;
}

// The tables' CRC of bytes, crc already inverted.
std::uint32_t crc32c_by_tables(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const Tables& t = tables();
  while (n >= 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
          t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFFu];
  return crc;
}

#if defined(__x86_64__)
// The product of two polynomials modulo the CRC's, both in its reflected
// form (bit 31 the lowest power): moves a CRC over as many zero bytes as
// the other factor stands for.
std::uint32_t multiply_modulo(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1u) ? (b >> 1) ^ kReflectedPolynomial : b >> 1;
  }
  return product;
}

// The same CRC by the SSE 4.2 instruction, which computes this polynomial:
// the full purge checksums both old transaction files, several times
// faster so than through the tables.
__attribute__((target("sse4.2"))) std::uint32_t crc32c_of_lane(std::uint32_t crc,
                                                               const std::uint8_t* p,
                                                               std::size_t n) {
  std::uint64_t wide = crc;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    wide = __builtin_ia32_crc32di(wide, word);
  }
  crc = static_cast<std::uint32_t>(wide);
  for (; n > 0; ++p, --n) crc = __builtin_ia32_crc32qi(crc, *p);
  return crc;
}

// Long runs go three lanes at a time: the instruction takes three cycles
// and can start one every cycle, so three independent CRCs cost about what
// one does. The second and third lanes start from zero and are joined on
// afterwards, the CRC before each moved over the lane's bytes.
constexpr std::size_t kLaneBytes = 8192;
static_assert(kLaneBytes % 32 == 0);
inline std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// x to the power of a lane's bits, modulo the polynomial: the CRC of a
// lane of zero bytes begun from the polynomial one.
std::uint32_t lane_shift() {
  static const std::uint32_t shift = [] {
    const std::vector<std::uint8_t> zeros(kLaneBytes, 0);
    return crc32c_of_lane(1u << 31, zeros.data(), zeros.size());
  }();
  return shift;
}

// One word of each lane, the first at p.
__attribute__((target("sse4.2"), always_inline)) inline void lanes_word(const std::uint8_t* p,
                                                                        std::uint64_t& a,
                                                                        std::uint64_t& b,
                                                                        std::uint64_t& c) {
  a = __builtin_ia32_crc32di(a, word_at(p));
  b = __builtin_ia32_crc32di(b, word_at(p + kLaneBytes));
  c = __builtin_ia32_crc32di(c, word_at(p + 2 * kLaneBytes));
}

__attribute__((target("sse4.2"))) std::uint32_t crc32c_by_instruction(std::uint32_t crc,
                                                                      const std::uint8_t* p,
                                                                      std::size_t n) {
  if (n >= 3 * kLaneBytes) {
    const std::uint32_t shift = lane_shift();
    for (; n >= 3 * kLaneBytes; p += 3 * kLaneBytes, n -= 3 * kLaneBytes) {
      std::uint64_t a = crc, b = 0, c = 0;
      // Four words of each lane a turn: the loop's own count and test
      // once for twelve instructions instead of three.
      for (std::size_t at = 0; at < kLaneBytes; at += 32) {
        lanes_word(p + at, a, b, c);
        lanes_word(p + at + 8, a, b, c);
        lanes_word(p + at + 16, a, b, c);
        lanes_word(p + at + 24, a, b, c);
      }
      crc = multiply_modulo(static_cast<std::uint32_t>(a), shift) ^ static_cast<std::uint32_t>(b);
      crc = multiply_modulo(crc, shift) ^ static_cast<std::uint32_t>(c);
    }
  }
  return crc32c_of_lane(crc, p, n);
}

bool has_crc_instruction() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

std::uint32_t crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
#if defined(__x86_64__)
  if (has_crc_instruction()) return ~crc32c_by_instruction(~crc, bytes.data(), bytes.size());
#endif
  return ~crc32c_by_tables(~crc, bytes.data(), bytes.size());
}

std::uint32_t file_crc32c(const std::string& path) {
  Descriptor file = Descriptor::open(path, O_RDONLY | O_CLOEXEC);
  if (!file.is_open()) {
    rt_raise(codes::kFileIo, "cannot open " + path + ": " + failure_reason(errno));
  }
  std::vector<std::uint8_t> chunk(kFileChunk);
  std::uint32_t crc = 0;
  for (std::int64_t offset = 0;;) {
    const std::int64_t got = file.read_at(offset, chunk.data(), chunk.size());
    if (got < 0) rt_raise(codes::kFileIo, "cannot read " + path + ": " + failure_reason(errno));
    if (got == 0) {
      if (!file.close())
        rt_raise(codes::kFileIo, "cannot close " + path + ": " + failure_reason(errno));
      return crc;
    }
    crc = crc32c(crc, {chunk.data(), static_cast<std::size_t>(got)});
    offset += got;
  }
}

}  // namespace krz
