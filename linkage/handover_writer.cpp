// The writer of the hand-over file: every slot of the common area in slot
// order, then the trailer, put in place durably (write_durably) with the
// permissions the station's hand-over takes.
#include <fcntl.h>

#include <cerrno>
#include <string>
#include <utility>

#include "linkage/common_area.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_error.hpp"
#include "runtime/station_file_open.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

// ---------------------------------------------------------------------------
// The bytes
// ---------------------------------------------------------------------------

void put_u16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put_string(std::string& out, const StringVar& s) {
  put_u16(out, static_cast<std::uint16_t>(s.size()));
  out += s.view();
}

void put_decimal(std::string& out, const Decimal& x) {
  out.append(reinterpret_cast<const char*>(x.bytes.data()), x.bytes.size());
}

// The element count that the bounds describe, whether or not the storage has
// been set up: an array never set up is handed over as empty elements, so
// that the reader finds as many elements as the bounds promise.
std::uint32_t described_count(const ArrayDescriptor& d) {
  std::uint32_t count = 1;
  for (int k = 1; k <= d.dimensions(); ++k) count *= d.upper_bound(k) + 1u;
  return count;
}

void put_array(std::string& out, const ArrayVariable& array) {
  const ArrayDescriptor& d = array.cell().descriptor;
  out += handover::kArray;
  put_u16(out, d.dimensions());
  for (int word = 1; word <= 2 * d.dimensions() - 1; ++word) put_u16(out, d.words[word]);
  out += handover::letter_of(array.element_type());
  bool all_bounds_zero = true;
  for (int k = 1; k <= d.dimensions(); ++k) all_bounds_zero &= d.upper_bound(k) == 0;
  if (all_bounds_zero) return;
  bool stored = array.cell().data != nullptr;
  std::uint32_t count = described_count(d);
  for (std::uint32_t i = 0; i < count; ++i) {
    switch (array.element_type()) {
      case SlotType::kDecimal:
        put_decimal(out, stored ? array.elements<Decimal>()[i] : Decimal{});
        break;
      case SlotType::kInteger:
        put_u16(out, static_cast<std::uint16_t>(stored ? array.elements<std::int16_t>()[i] : 0));
        break;
      case SlotType::kLongInteger:
        put_u32(out, static_cast<std::uint32_t>(stored ? array.elements<std::int32_t>()[i] : 0));
        break;
      case SlotType::kString:
        if (stored) {
          put_string(out, array.elements<StringVar>()[i]);
        } else {
          put_u16(out, 0);
        }
        break;
    }
  }
}

void put_slot(std::string& out, const CommonArea& area, std::size_t slot) {
  SlotCode code = area.table().code(slot);
  if (code.is_array()) {
    put_array(out, area.array(slot));
    return;
  }
  out += handover::letter_of(code.type());
  switch (code.type()) {
    case SlotType::kDecimal:
      put_decimal(out, area.decimal(slot));
      return;
    case SlotType::kInteger:
      put_u16(out, static_cast<std::uint16_t>(area.integer(slot)));
      return;
    case SlotType::kLongInteger:
      put_u32(out, static_cast<std::uint32_t>(area.long_integer(slot)));
      return;
    case SlotType::kString:
      put_string(out, area.string(slot));
      return;
  }
}

std::string handover_bytes(const CommonArea& area) {
  std::string out;
  for (std::size_t slot = 1; slot <= area.slot_count(); ++slot) put_slot(out, area, slot);
  out += handover::kTrailer;
  return out;
}

// A hand-over file left by an earlier failed chain is replaced in one step,
// so there is always either the old file or the new one; a failed write
// leaves no temporary file behind.
template <class Write>
void replace_handover(const std::string& path, const Write& write_through) {
  const std::string temporary = handover_temporary_path(path);
  try {
    write_through(temporary);
  } catch (const RuntimeError&) {
    system_calls().unlink(temporary.c_str());
    throw;
  }
}

}  // namespace

std::string handover_temporary_path(const std::string& path) {
  return path + kReplacementSuffix;
}

void write_common(const CommonArea& area, const std::string& path) {
  replace_handover(path, [&](const std::string& temporary) {
    write_durably(path, temporary, handover_bytes(area), 0666);
  });
}

void write_common(const CommonArea& area, const std::string& path,
                  const FilePermissions& permissions, OwedDirectoryFlushes* owed) {
  replace_handover(path, [&](const std::string& temporary) {
    Descriptor created = create_work_file(temporary, O_WRONLY | O_CLOEXEC);
    if (!created.is_open()) raise_io_for(temporary, "create", errno);
    give_permissions_or_keep_group(created, temporary, permissions);
    FileHandle file(temporary, std::move(created));
    const std::string bytes = handover_bytes(area);
    file.write_at(0, bytes.data(), bytes.size());
    replace_durably(file, path, ExistingTarget::kReplace, owed);
  });
}

// ---------------------------------------------------------------------------
// The permissions
// ---------------------------------------------------------------------------

FilePermissions handover_permissions(const FilePermissions& model, mode_t station_mode) {
  FilePermissions wanted = model;
  wanted.mode &= station_mode;
  return wanted;
}

}  // namespace krz
