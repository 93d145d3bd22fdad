// Fuzz target: the hand-over file loader on arbitrary bytes. A damaged file
// must raise "CC" and stay in place; a good one must load, be deleted, and
// write out again to a file that loads to the same common area.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "linkage/common_area.hpp"
#include "runtime/program_control.hpp"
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

const HandoverName& handover_name() {
  static const std::string directory = ScratchDir::get().prefix();
  static const HandoverName name([](const char* variable) -> const char* {
    return std::strcmp(variable, "QZSTR") == 0 ? directory.c_str() : nullptr;
  });
  return name;
}

bool file_exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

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
// One load
// ---------------------------------------------------------------------------

struct Chained {};  // the go-record named a program and the loader chained

Runtime make_runtime() {
  return Runtime([](std::string_view) {}, [](const std::string&) { throw Chained{}; });
}

// Loads the file into area. True when the loader chained to a program (and
// so wrote the area out again into the hand-over file before it).
bool load(CommonArea& area) {
  Runtime runtime = make_runtime();
  try {
    load_common(runtime, area, handover_name());
  } catch (const Chained&) {
    return true;
  }
  return false;
}

// A complete load must delete the file (unless the chain wrote it anew), and
// the area written out must load back to the same values.
void check_written_area_loads_back(const CommonArea& area, bool chained) {
  const std::string path = handover_name().path();
  if (!chained) {
    if (file_exists(path)) finding("hand-over file still there after a complete load");
    write_common(area, path);
  }
  CommonArea again(area.table());
  if (load(again)) finding("a written hand-over file holds a go-record");
  if (file_exists(path)) finding("written hand-over file still there after loading it");
  for (std::size_t slot = 1; slot <= area.slot_count(); ++slot) {
    if (!same_slot(area, again, slot))
      finding("slot differs after write and load", std::to_string(slot));
  }
}

void run_with_table(const SlotTable& table, const std::uint8_t* data, std::size_t size) {
  const std::string path = handover_name().path();
  ScratchDir::get().write(handover_name().name(), data, size);
  CommonArea area(table);
  bool chained = false;
  try {
    chained = load(area);
  } catch (const RuntimeError& error) {
    const bool expected = error.code() == codes::kCommonArea ||
                          (error.code() == codes::kOutOfMemory && &table == &kArraySlotTable);
    if (!expected)
      finding("unexpected run-time error", error_code_letters(error.code()) + " " + error.text());
    if (!file_exists(path)) finding("damaged hand-over file was deleted");
    return;
  }
  check_written_area_loads_back(area, chained);
}

}  // namespace
}  // namespace krz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  krz::fuzz::run_with_table(krz::kPurgeSlotTable, data, size);
  krz::fuzz::run_with_table(krz::fuzz::kArraySlotTable, data, size);
  return 0;
}
