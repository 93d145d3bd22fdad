// A sequential file on a channel: the buffered reader and writer of its text.
#include "runtime/sequential_file.hpp"

#include <algorithm>
#include <cstring>

#include "runtime/durable_replacement.hpp"
#include "runtime/end_of_data.hpp"
#include "values/quoted.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

// A value stays in the read buffer until it is complete; one that grows past
// this is not a value of this system (a string is at most 16,383 bytes).
constexpr std::size_t kMaxPendingBytes = 1024 * 1024;

// A text read into a variable: one as long as the variable's own (a link,
// line after line) goes into the variable's block.
void store_text(StringVar& variable, std::string_view text) {
  if (text.empty()) {
    variable.adopt(make_temp(text).release());
  } else {
    rt_let_part(variable, text);
  }
}

}  // namespace

SequentialFile::SequentialFile(std::string path, int channel, FileHandle::Mode mode,
                               LineReading reading)
    : ChannelFile(channel), file_(std::move(path), mode), reading_(reading) {}

void SequentialFile::raise_malformed(std::int64_t line, const std::string& what) const {
  rt_raise(codes::kRecordLayout,
           "read of " + file_.name() + ", line " + std::to_string(line) + ": " + what);
}

void SequentialFile::raise_no_records(const char* operation) const {
  rt_raise(codes::kRecordLayout, std::string(operation) + " of " + file_.name() +
                                     ": a sequential file has no record numbers");
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

bool SequentialFile::fill() {
  // Moves the unread bytes to the front and in_offset_ forward by as much, so in_offset_ + in_pos_
  // names the same byte of the file as before. With in_offset_ 0, in_pos_ 100 and in_end_ 130, 30
  // bytes move, in_offset_ becomes 100 and the read starts at byte 130. Views into in_ taken
  // before a fill are no longer good after it.
  const std::size_t pending = in_end_ - in_pos_;
  std::memmove(in_.data(), in_.data() + in_pos_, pending);
  in_end_ = pending;
  in_offset_ += static_cast<std::int64_t>(in_pos_);
  in_pos_ = 0;
  // Tested before the buffer grows, which bounds what one endless value can make it take.
  if (pending > kMaxPendingBytes) raise_malformed(line_, "value too long");
  if (in_.size() < pending + kBufferBytes) in_.resize(pending + kBufferBytes);
  const std::size_t got = file_.read_at(in_offset_ + static_cast<std::int64_t>(pending),
                                        in_.data() + pending, kBufferBytes);
  in_end_ += got;
  return got > 0;
}

std::int64_t SequentialFile::line_of_next_value() const {
  const std::string_view rest = unscanned();
  const std::size_t start = std::min(rest.find_first_not_of(" \t\r\n"), rest.size());
  return line_ + std::count(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(start), '\n');
}

// in_pos_ stays put until a value is complete, so each fill is followed by a new scan from the
// value's start.
bool SequentialFile::next_token(LineToken& out) {
  for (;;) {
    TextScan scan = scan_text_value(unscanned(), at_end_);
    switch (scan.status) {
      case TextScan::Status::kNeedMore:
        // With nothing more to read, the scan is run once more and told so, as a value may end
        // with the file instead of a blank or line break.
        if (!fill()) at_end_ = true;
        continue;
      case TextScan::Status::kEnd:
        return false;
      case TextScan::Status::kMalformed:
        raise_malformed(line_of_next_value(), scan.problem);
      case TextScan::Status::kValue:
        break;
    }
    // The view and the value's line are both taken before line_ and in_pos_ move, since both are
    // worked out from them.
    const std::string_view taken = unscanned().substr(0, scan.consumed);
    out.line = line_of_next_value();
    out.token = std::move(scan.token);
    // A first write starts after the line just ended, or directly behind the value if its line
    // goes on. With in_offset_ 1000, in_pos_ 20, consumed 5 and value_end 3 that is byte 1025 or
    // byte 1023, the latter needing a line break first.
    write_from_ = in_offset_ + static_cast<std::int64_t>(
                                   in_pos_ + (scan.ended_line ? scan.consumed : scan.value_end));
    needs_line_break_ = !scan.ended_line;
    line_ += std::count(taken.begin(), taken.end(), '\n');
    in_pos_ += scan.consumed;
    return true;
  }
}

void SequentialFile::read(std::string_view descriptor, std::initializer_list<InValue> targets) {
  check_read_descriptor(descriptor, targets, "read", file_.name(), std::nullopt);
  // A refusal by the plain way has moved nothing, so the general way starts at the same byte.
  if (read_plain_line(descriptor, targets)) return;
  read_value_by_value(descriptor, targets);
}

// The line is in the buffer whole, so the general scan would take it
// without reading more: the reading position, the line count and where a
// first write starts move as that scan moves them.
bool SequentialFile::take_plain_line(std::string_view descriptor,
                                     std::span<PlainField, kMostPlainFields> fields) {
  // start_writing empties in_ but leaves in_end_ as it was, so writing_ must be tested before a
  // view is built from the two.
  if (reading_ != LineReading::kPlainLinesAtOnce || writing_) return false;
  // Until the file is written, the buffer holds every byte up to in_end_.
  const std::string_view rest(in_.data() + in_pos_, in_end_ - in_pos_);
  const std::size_t taken = krz::take_plain_line(rest, descriptor, fields);
  if (taken == 0) return false;
  in_pos_ += taken;
  ++line_;
  write_from_ = in_offset_ + static_cast<std::int64_t>(in_pos_);
  needs_line_break_ = false;
  return true;
}

bool SequentialFile::read_plain_line(std::string_view descriptor,
                                     std::initializer_list<InValue> targets) {
  if (!take_plain_line(descriptor, plain_fields_)) return false;
  const PlainField* field = plain_fields_.data();
  for (const InValue& target : targets) {
    switch (target.kind()) {
      case 's':
        store_text(target.string(), field->text);
        break;
      case 'i':
        target.integer() = field->integer;
        break;
      default:
        target.decimal() = field->number;
        break;
    }
    ++field;
  }
  return true;
}

// Works in three passes: take the tokens, check and convert them, store them. An error in the
// second leaves the variables as they were, but the tokens are consumed and the next read goes on
// behind them.
void SequentialFile::read_value_by_value(std::string_view descriptor,
                                         std::initializer_list<InValue> targets) {
  tokens_.resize(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // Once writing has begun there is nothing left to read. Running out before the first value is
    // the ordinary end of data; running out later, say after 2 of 3 values, is a malformed file.
    if (writing_ || !next_token(tokens_[i])) {
      if (i == 0) {
        throw EndOfData(channel(), "end of data of " + file_.name() + " on channel " +
                                       std::to_string(channel()));
      }
      raise_malformed(line_, "the file ends after " + std::to_string(i) + " of " +
                                 std::to_string(targets.size()) + " values");
    }
  }
  // Every value is converted before any variable changes.
  std::vector<Decimal>& numbers = numbers_;
  // The entry of a string letter keeps whatever an earlier read left in it; the storing pass does
  // not use it.
  numbers.resize(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const LineToken& t = tokens_[i];
    if (descriptor[i] == 's') {
      if (t.token.text.size() > StringValue::kMaxLength) {
        raise_malformed(t.line, "a string of " + std::to_string(t.token.text.size()) +
                                    " characters, where a string holds at most " +
                                    std::to_string(StringValue::kMaxLength));
      }
      continue;
    }
    if (t.token.quoted) raise_malformed(t.line, "a string where a number is read");
    const auto number = parse_text_number(t.token.text);
    if (!number) raise_malformed(t.line, krz::quoted(t.token.text) + " is not a number");
    // Checked here so that the storing pass can take the converted integer without asking again.
    if (descriptor[i] == 'i' && !decimal_to_integer16(*number)) {
      raise_malformed(t.line, t.token.text + " is outside the integer range");
    }
    numbers[i] = *number;
  }
  std::size_t i = 0;
  for (const InValue& target : targets) {
    switch (target.kind()) {
      case 's':
        store_text(target.string(), tokens_[i].token.text);
        break;
      case 'i':
        target.integer() = *decimal_to_integer16(numbers[i]);
        break;
      default:
        target.decimal() = numbers[i];
        break;
    }
    ++i;
  }
}

void SequentialFile::read_record(std::int32_t, std::string_view, std::initializer_list<InValue>) {
  raise_no_records("read");
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void SequentialFile::start_writing() {
  // Everything behind the last value read is cut off: after two of five lines are read, the first
  // write becomes line three and the old lines three to five are gone.
  file_.truncate(write_from_);
  writing_ = true;
  out_offset_ = write_from_;
  if (needs_line_break_) out_ += '\n';
  // The swap gives the read buffer's memory back, where clear would keep it.
  std::string().swap(in_);
  in_pos_ = 0;
}

void SequentialFile::write(std::string_view descriptor, std::initializer_list<OutValue> values) {
  // Comes before start_writing, so that a write refused for its descriptor has not cut the file.
  check_write_descriptor(descriptor, values, "write", file_.name(), std::nullopt);
  line_values_.clear();
  for (const OutValue& value : values) line_values_.push_back(slot_value_of(value));
  if (!writing_) start_writing();
  append_text_line(out_, line_values_);
  if (out_.size() >= kBufferBytes) flush();
}

// The text goes in as it stands and no line break is added: the caller's line must bring its own.
bool SequentialFile::write_line(std::string_view line) {
  if (!writing_) start_writing();
  out_.append(line);
  if (out_.size() >= kBufferBytes) flush();
  return true;
}

void SequentialFile::write_record(std::int32_t, std::string_view, std::initializer_list<OutValue>) {
  raise_no_records("write");
}

// ---------------------------------------------------------------------------
// Buffers and closing
// ---------------------------------------------------------------------------

void SequentialFile::flush() {
  if (out_.empty()) return;
  // The offset moves and out_ is cleared only after the write: if write_at throws, the bytes still
  // wait for the same place.
  file_.write_at(out_offset_, out_.data(), out_.size());
  out_offset_ += static_cast<std::int64_t>(out_.size());
  out_.clear();
}

void SequentialFile::sync() {
  // Bytes still in out_ are unknown to file_, so they must be written before its sync can cover
  // them.
  flush();
  file_.sync();
}

void SequentialFile::close() {
  file_.close_after([this] { flush(); });
}

void SequentialFile::close_replacing(const std::string& target) {
  // The text must be complete before it takes the target's place; a flush that throws ends the
  // call before the replacement begins.
  flush();
  replace_durably(file_, target);
}

}  // namespace krz
