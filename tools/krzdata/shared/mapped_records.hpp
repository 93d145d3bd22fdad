// A mapped station file as the station verification and the chain walk
// read it: a source of record slots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "datafiles/record_source.hpp"
#include "mapped_file.hpp"

namespace krzdata {

class MappedRecords : public krz::RecordSource {
 public:
  enum class Missing { kRefused, kEmpty };
  // ToolError when the file cannot be read; a file that is not there holds
  // no records when missing is kEmpty.
  // cut: what is read of a record cut short at the file's end.
  MappedRecords(const std::string& path, int record_length, Missing missing = Missing::kRefused,
                RecordView::Cut cut = RecordView::Cut::kRefused) {
    std::error_code error;
    if (missing == Missing::kRefused || std::filesystem::exists(path, error)) {
      view_ = std::make_unique<RecordView>(path, static_cast<std::size_t>(record_length), cut);
    }
  }
  std::int64_t record_count() const override {
    return view_ ? static_cast<std::int64_t>(view_->record_count()) : 0;
  }
  std::span<const std::uint8_t> slot(std::int64_t record) override {
    return view_->slot(static_cast<std::size_t>(record));
  }
  std::int64_t slots_from(std::int64_t record, std::span<const std::uint8_t>& bytes) override {
    bytes = view_->slots_from(static_cast<std::size_t>(record));
    return static_cast<std::int64_t>(bytes.size() / view_->record_length());
  }

 private:
  std::unique_ptr<RecordView> view_;  // none for a missing file
};

}  // namespace krzdata
