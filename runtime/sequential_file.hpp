// A sequential file open on a channel: values read and written in the text
// form (text_form.hpp), buffered both ways.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/channel_file.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/plain_line.hpp"
#include "runtime/text_form.hpp"

namespace krz {

class SequentialFile : public ChannelFile {
 public:
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  // How a read takes its values: a line of plain fields at once where one
  // stands (plain_line.hpp), or always value by value through the general
  // scan. Both read the same; the tests compare them.
  enum class LineReading { kPlainLinesAtOnce, kValueByValue };

  SequentialFile(std::string path, int channel, FileHandle::Mode mode,
                 LineReading reading = LineReading::kPlainLinesAtOnce);

  // The next values, across lines; EndOfData when none is left. A file that
  // ends inside a read, or a value that is not of the letter's type, is "RL"
  // naming the file and the line.
  void read(std::string_view descriptor, std::initializer_list<InValue> targets) override;
  // A sequential file has no record numbers: "RL".
  void read_record(std::int32_t record, std::string_view descriptor,
                   std::initializer_list<InValue> targets) override;
  // One line of values. The first write after the open replaces everything
  // from the reading position on, so a file read and then rewritten holds
  // exactly what was read before that position and the new lines.
  void write(std::string_view descriptor, std::initializer_list<OutValue> values) override;
  // A line formed as write forms it, taken as write takes it.
  bool write_line(std::string_view line) override;
  void write_record(std::int32_t record, std::string_view descriptor,
                    std::initializer_list<OutValue> values) override;
  bool take_plain_line(std::string_view descriptor,
                       std::span<PlainField, kMostPlainFields> fields) override;
  void flush() override;
  void sync() override;
  void close() override;
  void close_replacing(const std::string& target) override;
  std::int64_t record_count() const override { return 0; }
  const std::string& path() const override { return file_.path(); }
  bool write_failed() const override { return file_.write_failed(); }
  void give_permissions(const FilePermissions& wanted, const std::string& model_name) override {
    file_.give_permissions(wanted, model_name);
  }

 private:
  struct LineToken {
    TextToken token;
    std::int64_t line = 0;
  };
  // The read of a plain line, or false (and nothing changed) when the next
  // line is none.
  bool read_plain_line(std::string_view descriptor, std::initializer_list<InValue> targets);
  void read_value_by_value(std::string_view descriptor, std::initializer_list<InValue> targets);
  // The next value, or false at the end of the data.
  bool next_token(LineToken& out);
  bool fill();
  // The bytes read and not yet scanned; none once the file is being written
  // (in_ is given back then).
  std::string_view unscanned() const {
    return std::string_view(in_).substr(in_pos_, std::min(in_end_, in_.size()) - in_pos_);
  }
  std::int64_t line_of_next_value() const;
  void start_writing();
  [[noreturn]] void raise_malformed(std::int64_t line, const std::string& what) const;
  [[noreturn]] void raise_no_records(const char* operation) const;

  FileHandle file_;
  LineReading reading_;
  // Reading: the first in_end_ bytes of in_ are the file's bytes from
  // in_offset_ on, the rest room for the next read (kept, so that it is not
  // cleared again for each read); in_pos_ is the next byte to scan, on line
  // line_.
  std::string in_;
  std::size_t in_end_ = 0;
  std::size_t in_pos_ = 0;
  std::int64_t in_offset_ = 0;
  std::int64_t line_ = 1;
  bool at_end_ = false;
  // Where the first write starts: just past the last value read (its comma
  // dropped), with a line break first when that is inside a line.
  std::int64_t write_from_ = 0;
  bool needs_line_break_ = false;
  // Writing: out_ holds the bytes not yet written at out_offset_.
  bool writing_ = false;
  std::string out_;
  std::int64_t out_offset_ = 0;
  std::vector<LineToken> tokens_;
  std::array<PlainField, kMostPlainFields> plain_fields_;
  std::vector<Decimal> numbers_;  // the values of a read, converted before any is stored
  std::vector<SlotValue> line_values_;
};

}  // namespace krz
