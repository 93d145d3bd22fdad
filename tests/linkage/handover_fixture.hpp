// Test support for the hand-over file: a temporary station directory, files
// built record by record, and a run-time whose starter records the program.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linkage/common_area.hpp"
#include "purge/program_slots.hpp"
#include "runtime/program_control.hpp"

namespace krz::testing {

// A fresh directory, removed with everything in it at the end of the test.
class StationDirectory {
 public:
  StationDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "krz-linkage-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  StationDirectory(const StationDirectory&) = delete;
  StationDirectory& operator=(const StationDirectory&) = delete;
  ~StationDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // The directory with its separator, as QZSTR names it.
  std::string prefix() const { return path_.string() + "/"; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Records of a hand-over file, in the order they are appended.
class HandoverBytes {
 public:
  HandoverBytes& go(const std::string& program) {
    return letter('G').u16(program.size()).raw(program);
  }
  HandoverBytes& string(const std::string& text) { return letter('S').u16(text.size()).raw(text); }
  HandoverBytes& integer(std::int16_t n) { return letter('I').u16(static_cast<std::uint16_t>(n)); }
  HandoverBytes& long_integer(std::int32_t n) {
    letter('L');
    for (int shift = 0; shift < 32; shift += 8) bytes_ += static_cast<char>((n >> shift) & 0xFF);
    return *this;
  }
  HandoverBytes& decimal(const Decimal& x) {
    return letter('R').raw(std::string(x.bytes.begin(), x.bytes.end()));
  }
  HandoverBytes& trailer() { return letter('Z'); }
  HandoverBytes& letter(char c) {
    bytes_ += c;
    return *this;
  }
  HandoverBytes& u16(std::size_t n) {
    bytes_ += static_cast<char>(n & 0xFF);
    bytes_ += static_cast<char>((n >> 8) & 0xFF);
    return *this;
  }
  HandoverBytes& raw(const std::string& text) {
    bytes_ += text;
    return *this;
  }
  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

// A Decimal with a recognisable byte pattern (the loader copies it as it is).
inline Decimal sample_decimal() {
  Decimal x;
  x.bytes = {0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x45, 0x12};  // 0.1245 x 10^3
  return x;
}

// Records for every slot of this program's table: each string slot holds
// "s<slot>", each integer slot the value 100 + slot, the Decimal slot the
// sample. Some slots may be given texts of their own.
inline HandoverBytes purge_slot_records(const std::map<std::size_t, std::string>& texts = {}) {
  HandoverBytes bytes;
  for (std::size_t slot = 1; slot <= kPurgeSlotTable.slot_count; ++slot) {
    switch (kPurgeSlotTable.code(slot).type()) {
      case SlotType::kString: {
        auto own = texts.find(slot);
        bytes.string(own != texts.end() ? own->second
                                        : std::string("s").append(std::to_string(slot)));
        break;
      }
      case SlotType::kInteger:
        bytes.integer(static_cast<std::int16_t>(100 + slot));
        break;
      case SlotType::kDecimal:
        bytes.decimal(sample_decimal());
        break;
      case SlotType::kLongInteger:
        bytes.long_integer(static_cast<std::int32_t>(slot));
        break;
    }
  }
  return bytes;
}

// A run-time whose screen output is kept and whose starter records the
// program and ends the run as a successful start does.
struct RecordingRuntime {
  std::string screen_bytes;
  std::vector<std::string> started;
  Runtime runtime{[this](std::string_view bytes) { screen_bytes += bytes; },
                  [this](const std::string& path) {
                    started.push_back(path);
                    throw ProgramExit{0, path};
                  }};
};

// An environment with the given variables only.
inline HandoverName::Lookup environment(std::optional<std::string> qzcnum,
                                        std::optional<std::string> qzstr) {
  return [qzcnum, qzstr](const char* variable) -> const char* {
    const std::optional<std::string>& value = std::string(variable) == "QZCNUM" ? qzcnum : qzstr;
    return value ? value->c_str() : nullptr;
  };
}

}  // namespace krz::testing
