// The hand-over file: its record format, the loader that fills a program's
// common area from it at start, and the writer that a chain uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "linkage/slot_table.hpp"
#include "runtime/file_permissions.hpp"
#include "values/decimal.hpp"

namespace krz {

class CommonArea;
class HandoverName;
class OwedDirectoryFlushes;
class Runtime;

// A raw byte stream, integers little-endian:
//
//   go-record (optional)   'G', u16 length L, L characters of a program name
//   one record per slot    type letter, then the value (below), in slot order
//   trailer                'Z'; bytes after it are never read
//
//   'R' Decimal            8 bytes, the Decimal exactly as held in memory
//   'I' integer            2 bytes, signed
//   'L' 32-bit integer     4 bytes, signed
//   'S' string             u16 length L, then L characters (no zero byte)
//   'A' array              u16 n (dimensions); u16 words 1 .. 2n-1 of the
//                          descriptor (strides, then upper bounds); the element
//                          letter; then, unless every upper bound is 0, the
//                          elements in storage order ('S': length and
//                          characters per element)
//
// A record's letter must agree with its slot's type.
namespace handover {
inline constexpr char kGoRecord = 'G';
inline constexpr char kDecimal = 'R';
inline constexpr char kInteger = 'I';
inline constexpr char kLongInteger = 'L';
inline constexpr char kString = 'S';
inline constexpr char kArray = 'A';
inline constexpr char kTrailer = 'Z';
inline constexpr std::size_t kDecimalBytes = 8;
inline constexpr std::size_t kIntegerBytes = 2;
inline constexpr std::size_t kLongIntegerBytes = 4;
inline constexpr std::size_t kLengthBytes = 2;
static_assert(sizeof(Decimal) == kDecimalBytes);
static_assert(sizeof(std::int16_t) == kIntegerBytes && sizeof(std::int32_t) == kLongIntegerBytes);

// The record letter of a plain slot of the type.
constexpr char letter_of(SlotType type) {
  switch (type) {
    case SlotType::kDecimal:
      return kDecimal;
    case SlotType::kInteger:
      return kInteger;
    case SlotType::kString:
      return kString;
    case SlotType::kLongInteger:
      return kLongInteger;
  }
  return '?';
}
}  // namespace handover

// What the loader does when the hand-over file cannot be opened (missing,
// unreadable, a dangling link, or not a regular file).
enum class MissingHandover {
  kLoadNothing,  // nothing is loaded, no error
  kRefuse,       // "FO" naming the path looked for and how the menu starts a program
};

// Fills the common area from the station's hand-over file and deletes the
// file. No file: as missing says, and nothing is returned. A damaged file
// raises "CC" naming what was wrong and at which slot; it stays in place, and
// the slots read before the damage keep their new values. A go-record naming
// a program passes control to it at once (rt_chain), the hand-over going on
// with the permissions of the file read. Returns the permissions of the file
// read (permissions_or_owner_only: a link's target's are never handed on),
// for the hand-over the program writes when it chains.
std::optional<FilePermissions> load_common(Runtime& runtime, CommonArea& area,
                                           const HandoverName& name,
                                           MissingHandover missing = MissingHandover::kLoadNothing);

// The permissions of a hand-over file written for a station: the mode and
// group of model (the hand-over file read, or the one replaced), less every
// permission bit that station_mode (the mode of the station's patient file)
// lacks. The hand-over carries the patient in progress to the error program,
// so it is never more readable than the patients' own file, whatever the
// umask.
FilePermissions handover_permissions(const FilePermissions& model, mode_t station_mode);

// Writes every slot in slot order, then the trailer (no go-record). The bytes
// go to a temporary file beside path that is put in place durably
// (write_durably, replace_durably), so neither a crash nor a power loss
// leaves half a hand-over file. The file is created as any new file is (0666
// less the umask), or with the permissions given, set before any byte is
// written (give_permissions_or_keep_group: a group that cannot be given
// never keeps the next program from starting). The directory flush after
// the rename takes every directory owed with it (OwedDirectoryFlushes).
// Failure raises "IO" naming the file; the temporary file is removed.
void write_common(const CommonArea& area, const std::string& path);
void write_common(const CommonArea& area, const std::string& path,
                  const FilePermissions& permissions, OwedDirectoryFlushes* owed = nullptr);

// The name beside path that write_common writes the new file under until it
// is in place: what a program ended in between would leave.
std::string handover_temporary_path(const std::string& path);

}  // namespace krz
