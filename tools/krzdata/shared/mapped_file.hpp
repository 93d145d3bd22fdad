// A station file mapped read-only into memory, and the view of it as a row
// of fixed-length record slots, with what stands after its last whole
// record when a write was cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace krzdata {

class MappedFile {
 public:
  // ToolError naming the file when it cannot be opened or mapped.
  explicit MappedFile(const std::string& path);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The last record of a file whose size is no whole number of records: a
// write cut short (a full disk, a power loss). Its values are whole when
// the bytes that are there hold every value and the zero tag that ends
// them: the cut took only the zero fill, which putting back restores the
// record byte for byte. Otherwise part of a value is gone, and what is left
// of the record is no record.
struct CutRecord {
  std::size_t record = 0;               // its number, after the last whole record
  std::size_t offset = 0;               // where its bytes start in the file
  std::span<const std::uint8_t> bytes;  // those that are there
  bool values_whole = false;
};

// The cut record of a file of record_length-byte records; none when the
// file is a whole number of records.
std::optional<CutRecord> cut_record_of(std::span<const std::uint8_t> file,
                                       std::size_t record_length);

// "TRANSREC: its 1299970 bytes are not a whole number of 65-byte records:
// record 20000 is cut short after 35 bytes" and what the reader does.
std::string describe_cut(const std::string& name, std::size_t file_bytes, std::size_t record_length,
                         const CutRecord& cut);

// Record n (from 1) is the slot at byte (n - 1) * record_length.
class RecordView {
 public:
  // What the view does with a record cut short: refuses the file
  // (ToolError), leaves the record out, or holds it as a salvage would
  // leave it (its zero fill put back when its values are whole, else left
  // out).
  enum class Cut { kRefused, kLeftOut, kSalvaged };

  RecordView(const std::string& path, std::size_t record_length, Cut cut = Cut::kRefused);

  std::size_t record_count() const { return count_; }
  std::size_t record_length() const { return length_; }
  std::span<const std::uint8_t> slot(std::size_t record) const {
    if (record == count_ && !filled_.empty()) return filled_;
    return file_.bytes().subspan((record - 1) * length_, length_);
  }
  // Record's slot and those of every record after it, one after another, as
  // far as they stand in the file (at least record's own).
  std::span<const std::uint8_t> slots_from(std::size_t record) const {
    const std::size_t in_file = filled_.empty() ? count_ : count_ - 1;
    if (record > in_file) return slot(record);
    return file_.bytes().subspan((record - 1) * length_, (in_file - record + 1) * length_);
  }
  const std::string& path() const { return file_.path(); }
  std::size_t file_bytes() const { return file_.bytes().size(); }
  // The record cut short, when the file ends in one (kLeftOut, kSalvaged).
  const std::optional<CutRecord>& cut() const { return cut_; }

 private:
  // In this order: nothing is thrown once filled_ is made.
  MappedFile file_;
  std::size_t length_;
  std::optional<CutRecord> cut_;
  std::vector<std::uint8_t> filled_;  // the cut record with its zero fill put back
  std::size_t count_;
};

}  // namespace krzdata
