// Fuzz target: the hand-over file parser on arbitrary bytes. A damaged file
// must raise "CC"; the bytes handed over in small blocks must parse as they do
// in one; a good file must write out again to a file that parses to the same
// common area, without a go-record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "linkage/common_area.hpp"
#include "linkage/handover_parser.hpp"
#include "purge/program_slots.hpp"
#include "scratch_dir.hpp"
#include "values/runtime_error.hpp"

namespace krz::fuzz {
namespace {

// A second slot table with one array slot of each element type and a 32-bit
// integer, so that the array records and the "L" record are read too.
//   slots: array of Decimal, array of integer, array of 32-bit integer,
//          array of string, 32-bit integer
inline constexpr std::uint16_t kArrayTypeWords[] = {(0b100 << 13) | (0b101 << 10) | (0b111 << 7) |
                                                    (0b110 << 4) | (0b011 << 1)};
inline constexpr SlotTable kArraySlotTable{5, kArrayTypeWords};

const std::string& handover_path() {
  static const std::string path = ScratchDir::get().path("qzcommon.$$$");
  return path;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes in blocks of three, so that every length word, value and string
// of more than a byte, and most records, lie across two blocks.
class SmallBlocks : public HandoverSource {
 public:
  explicit SmallBlocks(std::span<const std::uint8_t> bytes)
      : bytes_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}
  std::span<const char> next_block() override {
    std::span<const char> block = bytes_.first(std::min<std::size_t>(3, bytes_.size()));
    bytes_ = bytes_.subspan(block.size());
    return block;
  }

 private:
  std::span<const char> bytes_;
};

// ---------------------------------------------------------------------------
// Comparing two common areas slot by slot
// ---------------------------------------------------------------------------

template <class T>
bool same_elements(const ArrayVariable& a, const ArrayVariable& b) {
  const std::uint16_t count = a.element_count();
  for (std::uint16_t i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, StringVar>) {
      if (a.elements<T>()[i].view() != b.elements<T>()[i].view()) return false;
    } else {
      if (std::memcmp(&a.elements<T>()[i], &b.elements<T>()[i], sizeof(T)) != 0) return false;
    }
  }
  return true;
}

bool same_array(const ArrayVariable& a, const ArrayVariable& b) {
  if (a.element_count() != b.element_count()) return false;
  switch (a.element_type()) {
    case SlotType::kDecimal:
      return same_elements<Decimal>(a, b);
    case SlotType::kInteger:
      return same_elements<std::int16_t>(a, b);
    case SlotType::kLongInteger:
      return same_elements<std::int32_t>(a, b);
    case SlotType::kString:
      return same_elements<StringVar>(a, b);
  }
  return false;
}

bool same_slot(const CommonArea& a, const CommonArea& b, std::size_t slot) {
  const SlotCode code = a.table().code(slot);
  if (code.is_array()) return same_array(a.array(slot), b.array(slot));
  switch (code.type()) {
    case SlotType::kDecimal:
      return a.decimal(slot) == b.decimal(slot);
    case SlotType::kInteger:
      return a.integer(slot) == b.integer(slot);
    case SlotType::kLongInteger:
      return a.long_integer(slot) == b.long_integer(slot);
    case SlotType::kString:
      return a.string(slot).view() == b.string(slot).view();
  }
  return false;
}

// ---------------------------------------------------------------------------
// One parse
// ---------------------------------------------------------------------------

// What a parse gave: the go-record's program, or the text of the error.
struct Outcome {
  std::optional<std::string> go_program;
  std::string error;
};

// Parses into area; a run-time error other than "CC" (or, for the table
// with arrays, "OM" from a descriptor too large to set up) is a finding.
template <class Parse>
Outcome parse(const SlotTable& table, Parse&& parse_into) {
  try {
    return Outcome{std::string(parse_into().view()), {}};
  } catch (const RuntimeError& error) {
    const bool expected = error.code() == codes::kCommonArea ||
                          (error.code() == codes::kOutOfMemory && &table == &kArraySlotTable);
    if (!expected)
      finding("unexpected run-time error", error_code_letters(error.code()) + " " + error.text());
    return Outcome{std::nullopt, error.text()};
  }
}

void expect_same_areas(const CommonArea& a, const CommonArea& b, const char* what) {
  for (std::size_t slot = 1; slot <= a.slot_count(); ++slot) {
    if (!same_slot(a, b, slot)) finding(what, "slot " + std::to_string(slot));
  }
}

// The area written out must parse back to the same values, without a
// go-record.
void check_written_area_parses_back(const CommonArea& area) {
  write_common(area, handover_path());
  const std::vector<std::uint8_t> written = file_bytes(handover_path());
  CommonArea again(area.table());
  const Outcome outcome =
      parse(area.table(), [&] { return parse_handover(written, again, handover_path()); });
  if (!outcome.go_program) finding("written hand-over file does not parse", outcome.error);
  if (!outcome.go_program->empty()) finding("a written hand-over file holds a go-record");
  expect_same_areas(area, again, "slot differs after write and parse");
}

void run_with_table(const SlotTable& table, std::span<const std::uint8_t> bytes) {
  CommonArea whole(table);
  const Outcome in_one = parse(table, [&] { return parse_handover(bytes, whole, "fuzz input"); });
  CommonArea pieces(table);
  SmallBlocks blocks(bytes);
  const Outcome in_blocks =
      parse(table, [&] { return parse_handover(blocks, pieces, "fuzz input"); });
  if (in_one.go_program != in_blocks.go_program || in_one.error != in_blocks.error)
    finding("small blocks parse otherwise than one block", in_one.error + " / " + in_blocks.error);
  if (!in_one.go_program) return;
  expect_same_areas(whole, pieces, "slot differs between small blocks and one block");
  check_written_area_parses_back(whole);
}

}  // namespace
}  // namespace krz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  krz::fuzz::run_with_table(krz::kPurgeSlotTable, bytes);
  krz::fuzz::run_with_table(krz::fuzz::kArraySlotTable, bytes);
  return 0;
}
