// Read-only mappings of station files.
#include "mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "runtime/descriptor.hpp"
#include "runtime/record_slot.hpp"
#include "tool_error.hpp"

namespace krzdata {
namespace {

[[noreturn]] void fail(const std::string& path, const char* step, int error) {
  throw ToolError("cannot read " + path + ": " + step + ": " + krz::failure_reason(error));
}

}  // namespace

// The descriptor is closed once the mapping is made or has failed. It is
// opened without waiting, so that a FIFO is refused instead of waited on.
MappedFile::MappedFile(const std::string& path) : path_(path) {
  const krz::Descriptor file =
      krz::Descriptor::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (!file.is_open()) fail(path, "open", errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) fail(path, "stat", errno);
  if (!S_ISREG(info.st_mode)) throw ToolError("cannot read " + path + ": not a regular file");
  size_ = static_cast<std::size_t>(info.st_size);
  if (size_ == 0) return;  // nothing to map
  void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (mapping == MAP_FAILED) fail(path, "map", errno);
  data_ = static_cast<const std::uint8_t*>(mapping);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

std::optional<CutRecord> cut_record_of(std::span<const std::uint8_t> file,
                                       std::size_t record_length) {
  const std::size_t whole = file.size() / record_length;
  const std::size_t offset = whole * record_length;
  if (offset == file.size()) return std::nullopt;
  CutRecord cut{whole + 1, offset, file.subspan(offset), false};
  // The decode never reads past the bytes given: a value cut through is
  // damage, and values that end exactly at the cut may have had more after
  // them. Only the zero tag itself says the values ended there.
  std::vector<krz::SlotValue> values;
  cut.values_whole =
      !krz::decode_slot(cut.bytes, values) && krz::encoded_size(values) < cut.bytes.size();
  return cut;
}

std::string describe_cut(const std::string& name, std::size_t file_bytes, std::size_t record_length,
                         const CutRecord& cut) {
  return name + ": its " + std::to_string(file_bytes) + " bytes are not a whole number of " +
         std::to_string(record_length) + "-byte records: record " + std::to_string(cut.record) +
         " is cut short after " + std::to_string(cut.bytes.size()) + " of its bytes" +
         (cut.values_whole ? ", all of its values among them" : "");
}

namespace {

// The cut record of the file as the view takes it; ToolError when the view
// refuses it.
std::optional<CutRecord> cut_for_view(const MappedFile& file, std::size_t record_length,
                                      RecordView::Cut cut) {
  std::optional<CutRecord> found = cut_record_of(file.bytes(), record_length);
  if (found && cut == RecordView::Cut::kRefused) {
    throw ToolError("cannot read " + file.path() + ": its " + std::to_string(file.bytes().size()) +
                    " bytes are not a whole number of " + std::to_string(record_length) +
                    "-byte records (record " + std::to_string(found->record) +
                    " is cut short: krzdata repair salvages it)");
  }
  return found;
}

std::vector<std::uint8_t> filled_slot(const std::optional<CutRecord>& cut,
                                      std::size_t record_length, RecordView::Cut mode) {
  if (!cut || mode != RecordView::Cut::kSalvaged || !cut->values_whole) return {};
  std::vector<std::uint8_t> slot(cut->bytes.begin(), cut->bytes.end());
  slot.resize(record_length, 0);
  return slot;
}

}  // namespace

RecordView::RecordView(const std::string& path, std::size_t record_length, Cut cut)
    : file_(path),
      length_(record_length),
      cut_(cut_for_view(file_, record_length, cut)),
      filled_(filled_slot(cut_, record_length, cut)),
      count_(file_.bytes().size() / record_length + (filled_.empty() ? 0 : 1)) {}

}  // namespace krzdata
