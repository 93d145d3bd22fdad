// One file open on a channel: the operations that record files and
// sequential files both answer, each in its own way.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "runtime/file_permissions.hpp"
#include "runtime/plain_line.hpp"
#include "runtime/values_io.hpp"

namespace krz {

class ChannelFile {
 public:
  explicit ChannelFile(int channel) : channel_(channel) {}
  ChannelFile(const ChannelFile&) = delete;
  ChannelFile& operator=(const ChannelFile&) = delete;
  // Releases the descriptor without writing out: callers close() or
  // close_replacing() first.
  virtual ~ChannelFile() = default;

  // The next values (rt_read); EndOfData when none is left.
  virtual void read(std::string_view descriptor, std::initializer_list<InValue> targets) = 0;
  virtual void read_record(std::int32_t record, std::string_view descriptor,
                           std::initializer_list<InValue> targets) = 0;
  // Appends values (rt_write).
  virtual void write(std::string_view descriptor, std::initializer_list<OutValue> values) = 0;
  virtual void write_record(std::int32_t record, std::string_view descriptor,
                            std::initializer_list<OutValue> values) = 0;
  // Sequential files: a line its caller formed as a write of values forms it
  // (text_form.hpp), its line break included, appended as that write
  // appends it; false, and nothing written, otherwise.
  virtual bool write_line(std::string_view /*line*/) { return false; }
  // Writes out what is buffered.
  virtual void flush() = 0;
  // Writes out what is buffered and makes it durable.
  virtual void sync() = 0;
  // What must be written out before this file's buffered changes are;
  // only record files buffer changes.
  virtual void set_before_write_out(std::function<void()> /*hook*/) {}
  // Sequential files: the fields of the next line when it is a plain line of
  // the descriptor's letters (plain_line.hpp), taken as a read of them takes
  // it but stored in no variable, the texts views valid until the next
  // operation on the file; false, and nothing taken, otherwise (the caller
  // then reads the values, which reports what is wrong).
  virtual bool take_plain_line(std::string_view /*descriptor*/,
                               std::span<PlainField, kMostPlainFields> /*fields*/) {
    return false;
  }
  // Record files: the slot of an existing record as it stands, valid until
  // the next operation on the file; empty otherwise.
  virtual std::span<const std::uint8_t> peek_record(std::int32_t /*record*/) { return {}; }
  // Record files: the slots of an existing record and of the records after
  // it that the file holds at hand with it, one after another, valid until
  // the next operation on the file; their count (0 and empty otherwise).
  virtual std::int64_t peek_records(std::int32_t record, std::span<const std::uint8_t>& slots) {
    slots = peek_record(record);
    return slots.empty() ? 0 : 1;
  }
  // Record files: the same slot to overwrite in place, marked changed, as a
  // write of the record would mark it; empty otherwise.
  virtual std::span<std::uint8_t> change_record(std::int32_t /*record*/) { return {}; }
  // Record files: the slot that the next sequential write would fill past
  // the end, taken as that write, for a caller that encodes at most `size`
  // bytes of values itself; empty, and nothing taken, otherwise.
  virtual std::span<std::uint8_t> append_record(std::size_t /*size*/) { return {}; }
  // Writes out what is buffered and gives the buffer's memory back until the
  // file is used again.
  virtual void release_buffer() { flush(); }
  // Record files: stores whole slots as the records from `first` on with one
  // write to the file, past the buffer, when they are whole slots; false (and
  // nothing written) otherwise.
  virtual bool put_slots(std::int32_t /*first*/, std::span<const std::uint8_t> /*slots*/) {
    return false;
  }
  // Writes out what is buffered and closes the descriptor. The descriptor is
  // closed even when the write-out fails; the failure is raised after.
  virtual void close() = 0;
  // Writes out what is buffered, then puts the file in place of target
  // (replace_durably), which closes it. After a failure the caller's
  // destruction of this file closes the descriptor.
  virtual void close_replacing(const std::string& target) = 0;
  // FileHandle::give_permissions.
  virtual void give_permissions(const FilePermissions& wanted, const std::string& model_name) = 0;
  // Whether a write-out to the file has failed (FileHandle::write_failed).
  virtual bool write_failed() const = 0;
  virtual std::int64_t record_count() const = 0;
  virtual const std::string& path() const = 0;

  int channel() const { return channel_; }

 private:
  int channel_;
};

}  // namespace krz
