// Files on channels 1 to 15: record files of fixed-length slots and
// sequential text files, read and written value by value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "runtime/channel_file.hpp"  // one open file (record_file.hpp, sequential_file.hpp)
#include "runtime/end_of_data.hpp"
#include "runtime/plain_line.hpp"
#include "runtime/values_io.hpp"
#include "values/runtime_error.hpp"

namespace krz {

class Channels {
 public:
  static constexpr int kFirstChannel = 1;
  static constexpr int kLastChannel = 15;

  Channels();
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;
  // Closes what is still open, writing out buffered data; never throws.
  ~Channels();

  // The slots of each record file's cache opened from here on; 0, as at
  // start, gives the cache's own number. For tests: a few slots make a small
  // station's files write out in the middle of a pass, as a large one's do.
  void set_cache_block_count(std::size_t blocks) { cache_block_count_ = blocks; }

  // record_length 0 opens a sequential file, a positive one a record file.
  void open(StrArg name, int record_length, int channel);  // existing, never through a link
  // For reading alone: a file the run only reads may stand behind a link.
  void open_for_reading(StrArg name, int record_length, int channel);
  // Created empty and owner-only, in place of whatever a failed run left at
  // the name (create_work_file).
  void open_new(StrArg name, int record_length, int channel);
  // The same, then given the permissions of the file it replaces or stands
  // in for, model (its path): never those of the umask.
  void open_new(StrArg name, int record_length, int channel, const std::string& model);
  void read(int channel, std::string_view descriptor, std::initializer_list<InValue> targets);
  void read_record(int channel, std::int32_t record, std::string_view descriptor,
                   std::initializer_list<InValue> targets);
  void write(int channel, std::string_view descriptor, std::initializer_list<OutValue> values);
  // A sequential file's line formed by the caller as a write of values would
  // form it (text_form.hpp), line break included, appended as that write
  // appends it; false, and nothing written, for any other file (the caller
  // then writes the values).
  bool write_line(int channel, std::string_view line) { return file(channel).write_line(line); }
  void write_record(int channel, std::int32_t record, std::string_view descriptor,
                    std::initializer_list<OutValue> values);
  void close(int channel);
  // Closes the file, written completely, by putting it in place of the file
  // at target durably (replace_durably); the channel is free afterwards, even
  // when a step fails.
  void close_replacing(int channel, const std::string& target);
  void close_delete(int channel);
  // Writes out buffered data and makes the file durable on disk.
  void sync(int channel);
  // Orders the write-out of two open record files: before any buffered
  // change of `later` is written out to its file, the changes of `earlier`
  // are, so the files change in the order the program wrote them, as if
  // unbuffered. earlier 0 removes the order.
  void write_after(int later, int earlier);
  // The same order kept through a power cut (a group commit): before any
  // buffered change of `later` is written out, the changes of each file of
  // `earlier` are written out and flushed to disk, once per write-out of
  // `later`, not once per change. write_after(later, 0) removes it.
  void write_after_durably(int later, std::initializer_list<int> earlier);
  // A sequential file's next line when it is a plain line of the
  // descriptor's letters, its fields taken as a read takes them but stored in
  // no variable, the texts valid until the next operation on the channel;
  // false, and nothing taken, for anything else (the caller then reads the
  // values, which reports what is wrong).
  bool take_plain_line(int channel, std::string_view descriptor,
                       std::span<PlainField, kMostPlainFields> fields) {
    return file(channel).take_plain_line(descriptor, fields);
  }
  // A record file's slot of an existing record, valid until the next
  // operation on the channel; empty for anything else (the caller then reads
  // the record, which reports what is wrong).
  std::span<const std::uint8_t> peek_record(int channel, std::int32_t record) {
    return file(channel).peek_record(record);
  }
  // The same slot with the slots after it that the channel's cache holds
  // with it, for a caller that reads in file order; their count.
  std::int64_t peek_records(int channel, std::int32_t record,
                            std::span<const std::uint8_t>& slots) {
    return file(channel).peek_records(record, slots);
  }
  // The same slot to overwrite in place (a caller that has judged what it
  // holds), marked changed as a write of the record marks it; empty for
  // anything else.
  std::span<std::uint8_t> change_record(int channel, std::int32_t record) {
    return file(channel).change_record(record);
  }
  // A record file's slot for its next sequential write past the end, taken
  // as that write, for a caller that encodes at most `size` bytes of values
  // itself and zeroes the rest; empty, and nothing taken, for anything else
  // (the caller then writes the record).
  std::span<std::uint8_t> append_record(int channel, std::size_t size) {
    return file(channel).append_record(size);
  }
  // Writes out what the channel buffers and gives the buffer's memory back
  // until the channel is used again.
  void release_buffer(int channel);
  // Stores a run of whole slots as the records from `first` on, written to
  // the file at once rather than through its buffer; false, and nothing
  // written, when the channel is no record file or the run is no whole
  // number of records.
  bool put_slots(int channel, std::int32_t first, std::span<const std::uint8_t> slots);
  // Writes out the buffered data of every open channel (before another
  // program of the suite starts).
  void flush_all();
  // Frees every channel on the way to the error program. While no write-out
  // has failed, the buffered data of all of them is written out first, in
  // the order write_after asks for; once one has failed (before or during
  // this), nothing more is written, the failing file least of all: the files
  // keep what reached them, as if the run had been stopped there, and the
  // order in which they change is kept. Never throws.
  void release_after_error() noexcept;

  bool is_open(int channel) const;
  const std::string& path(int channel) const;
  // Records in a record file (whole slots); 0 for a sequential file.
  std::int64_t record_count(int channel) const;

 private:
  // The open file on the channel; "CN" for no channel or a free one. Inline,
  // as every read and write of every record asks it; the refusal is made
  // apart.
  ChannelFile& file(int channel) const {
    if (channel >= kFirstChannel && channel <= kLastChannel) {
      if (const auto& open = files_[static_cast<std::size_t>(channel)]) return *open;
    }
    refuse_channel(channel);
  }
  [[noreturn]] static void refuse_channel(int channel);
  void check_free(int channel) const;
  std::array<std::unique_ptr<ChannelFile>, kLastChannel + 1> files_;
  std::size_t cache_block_count_ = 0;
};

}  // namespace krz
