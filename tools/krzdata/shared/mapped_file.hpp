// A station file mapped read-only into memory, and the view of it as a row
// of fixed-length record slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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

// Record n (from 1) is the slot at byte (n - 1) * record_length.
class RecordView {
 public:
  // ToolError when the file's size is not a whole number of records.
  RecordView(const std::string& path, std::size_t record_length);

  std::size_t record_count() const { return count_; }
  std::size_t record_length() const { return length_; }
  std::span<const std::uint8_t> slot(std::size_t record) const {
    return file_.bytes().subspan((record - 1) * length_, length_);
  }
  // Record's slot and those of every record after it, one after another.
  std::span<const std::uint8_t> slots_from(std::size_t record) const {
    return file_.bytes().subspan((record - 1) * length_, (count_ - record + 1) * length_);
  }
  const std::string& path() const { return file_.path(); }

 private:
  MappedFile file_;
  std::size_t length_;
  std::size_t count_;
};

}  // namespace krzdata
