// Files on channels: the channel table, its checks, and opening and closing.
#include "runtime/channels.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "runtime/channel_file.hpp"
#include "runtime/record_file.hpp"
#include "runtime/sequential_file.hpp"
#include "runtime/system_calls.hpp"

namespace krz {

// Keeps one slot per channel number and turns channel calls into calls on the ChannelFile that the
// slot owns. Opening needs a free slot, and the record length decides which kind of file goes into
// it; later operations find the file through file(), which raises for a bad or free channel. The
// closing functions move the file out of the table before they do anything else that can fail, so
// the channel is free whatever happens. Write-out order between files is kept by hooks that look
// channels up by number when they run.
Channels::Channels() = default;

Channels::~Channels() {
  for (auto& file : files_) {
    if (!file) continue;
    try {
      file->close();
    } catch (const std::exception& error) {
      // Nobody is left to take the error: say it rather than lose it silently.
      std::fprintf(stderr, "closing %s: %s\n", file->path().c_str(), error.what());
    } catch (...) {
      std::fprintf(stderr, "closing %s failed\n", file->path().c_str());
    }
    // Emptied before the next file is closed: a hook set by write_after may run during that close,
    // and is_open must then report this channel as gone.
    file.reset();
  }
}

namespace {

// Must pass before the number is used as an index: 0 and 16 are refused, although the table does
// have a slot 0, which stays empty.
void check_channel_number(int channel) {
  if (channel < Channels::kFirstChannel || channel > Channels::kLastChannel) {
    rt_raise(codes::kChannel, "channel " + std::to_string(channel) + " is not a channel (" +
                                  std::to_string(Channels::kFirstChannel) + " to " +
                                  std::to_string(Channels::kLastChannel) + ")");
  }
}

// cache_blocks 0: the cache's own number of slots.
std::unique_ptr<ChannelFile> open_file(std::string path, int record_length, int channel,
                                       FileHandle::Mode mode, std::size_t cache_blocks) {
  if (record_length < 0) {
    rt_raise(codes::kFileOpen, "cannot open " + file_display_name(path) + ": record length " +
                                   std::to_string(record_length) + " (" + path + ")");
  }
  if (record_length == 0) return std::make_unique<SequentialFile>(std::move(path), channel, mode);
  return std::make_unique<RecordFile>(
      std::move(path), record_length, channel, mode,
      cache_blocks == 0 ? BlockCache::kDefaultBlockCount : cache_blocks);
}

}  // namespace

// Only for a channel that file() does not find open.
void Channels::refuse_channel(int channel) {
  // A number out of range raises here, so 16 is reported as no channel at all, while an unused 7
  // goes on to be reported as not open.
  check_channel_number(channel);
  rt_raise(codes::kChannel, "channel " + std::to_string(channel) + " is not open");
}

void Channels::check_free(int channel) const {
  check_channel_number(channel);
  const auto& open = files_[static_cast<std::size_t>(channel)];
  if (open) {
    rt_raise(codes::kChannel,
             "channel " + std::to_string(channel) + " is already open (" + open->path() + ")");
  }
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

void Channels::open(StrArg name, int record_length, int channel) {
  // Checked before the file is touched. If open_file then raises, the assignment does not happen
  // and the slot stays empty.
  check_free(channel);
  files_[static_cast<std::size_t>(channel)] =
      open_file(std::string(name.view()), record_length, channel, FileHandle::Mode::kExisting,
                cache_block_count_);
}

void Channels::open_for_reading(StrArg name, int record_length, int channel) {
  check_free(channel);
  files_[static_cast<std::size_t>(channel)] =
      open_file(std::string(name.view()), record_length, channel, FileHandle::Mode::kReadOnly,
                cache_block_count_);
}

void Channels::open_new(StrArg name, int record_length, int channel) {
  check_free(channel);
  files_[static_cast<std::size_t>(channel)] =
      open_file(std::string(name.view()), record_length, channel, FileHandle::Mode::kCreateEmpty,
                cache_block_count_);
}

void Channels::open_new(StrArg name, int record_length, int channel, const std::string& model) {
  // Taken before the file is created, because model may be the very file that the new one
  // replaces.
  const FilePermissions wanted = permissions_of(model);
  open_new(std::move(name), record_length, channel);
  // If this raises, the new file stays open on the channel, and the caller still has to close it.
  file(channel).give_permissions(wanted, file_display_name(model));
}

void Channels::close(int channel) {
  // Called only for its check: a free slot would leave a null pointer to call close() on.
  file(channel);
  // The channel is free from here on, even when the write-out fails.
  std::unique_ptr<ChannelFile> closing = std::move(files_[static_cast<std::size_t>(channel)]);
  closing->close();
}

void Channels::close_replacing(int channel, const std::string& target) {
  file(channel);
  std::unique_ptr<ChannelFile> closing = std::move(files_[static_cast<std::size_t>(channel)]);
  // If this raises, closing still owns the file, and its destruction releases the descriptor.
  closing->close_replacing(target);
}

void Channels::close_delete(int channel) {
  file(channel);
  std::unique_ptr<ChannelFile> closing = std::move(files_[static_cast<std::size_t>(channel)]);
  // A copy, since path() returns a reference that may not outlive the reset below.
  const std::string path = closing->path();
  std::exception_ptr close_failure;
  try {
    closing->close();
  } catch (...) {
    // Held back so that a failed write-out does not keep the file from being deleted; a failing
    // unlink is reported ahead of it.
    close_failure = std::current_exception();
  }
  closing.reset();
  if (system_calls().unlink(path.c_str()) != 0) {
    raise_io_for(path, "delete", errno);
  }
  if (close_failure) std::rethrow_exception(close_failure);
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

void Channels::read(int channel, std::string_view descriptor,
                    std::initializer_list<InValue> targets) {
  file(channel).read(descriptor, targets);
}

void Channels::read_record(int channel, std::int32_t record, std::string_view descriptor,
                           std::initializer_list<InValue> targets) {
  file(channel).read_record(record, descriptor, targets);
}

void Channels::write(int channel, std::string_view descriptor,
                     std::initializer_list<OutValue> values) {
  file(channel).write(descriptor, values);
}

void Channels::write_record(int channel, std::int32_t record, std::string_view descriptor,
                            std::initializer_list<OutValue> values) {
  file(channel).write_record(record, descriptor, values);
}

// ---------------------------------------------------------------------------
// Buffers and state
// ---------------------------------------------------------------------------

void Channels::write_after(int later, int earlier) {
  if (earlier == 0) {
    file(later).set_before_write_out(nullptr);
    return;
  }
  file(earlier);  // must be open
  // Holds the channel number, not the file, so closing the earlier file first leaves no dangling
  // pointer. After write_after(3, 2), channel 2 is flushed before changes of channel 3 go out, and
  // skipped once it is closed.
  file(later).set_before_write_out([this, earlier] {
    if (is_open(earlier)) file(earlier).flush();
  });
}

void Channels::write_after_durably(int later, std::initializer_list<int> earlier) {
  for (int channel : earlier) file(channel);  // must be open
  // The list is copied into a vector because an initializer_list's elements do not outlive the
  // call, while the hook does.
  file(later).set_before_write_out([this, files = std::vector<int>(earlier)] {
    for (int channel : files) {
      if (is_open(channel)) file(channel).sync();
    }
  });
}

void Channels::release_buffer(int channel) {
  file(channel).release_buffer();
}

bool Channels::put_slots(int channel, std::int32_t first, std::span<const std::uint8_t> slots) {
  return file(channel).put_slots(first, slots);
}

void Channels::sync(int channel) {
  file(channel).sync();
}

void Channels::flush_all() {
  // Goes in channel order, apart from what hooks flush earlier; an exception leaves the channels
  // after it unvisited.
  for (auto& open : files_) {
    if (open) open->flush();
  }
}

void Channels::release_after_error() noexcept {
  const bool any_failed = std::any_of(
      files_.begin(), files_.end(), [](const auto& open) { return open && open->write_failed(); });
  if (!any_failed) {
    try {
      flush_all();
    } catch (const std::exception& error) {
      // The failing write-out is not tried again; the error being reported
      // is the one that led here.
      std::fprintf(stderr, "krz: %s\n", error.what());
    }
  }
  // Destroying a file does not write it out, so anything still buffered after a failure is dropped
  // here.
  for (auto& open : files_) open.reset();
}

bool Channels::is_open(int channel) const {
  // The range test comes first to keep the index inside the table. Unlike file(), this answers
  // false instead of raising, which the write-out hooks rely on.
  return channel >= kFirstChannel && channel <= kLastChannel &&
         files_[static_cast<std::size_t>(channel)] != nullptr;
}

const std::string& Channels::path(int channel) const {
  return file(channel).path();
}

std::int64_t Channels::record_count(int channel) const {
  return file(channel).record_count();
}

}  // namespace krz
