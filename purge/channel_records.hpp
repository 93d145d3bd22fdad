// An open record file's slots as the verification and the warming of the
// chains read them: through the channel's cache, which reads ahead in long
// runs when read in file order.
#pragma once

#include <cstdint>
#include <span>

#include "datafiles/record_source.hpp"
#include "runtime/channels.hpp"

namespace krz {

class ChannelRecords : public RecordSource {
 public:
  ChannelRecords(Channels& channels, int channel) : channels_(channels), channel_(channel) {}
  std::int64_t record_count() const override { return channels_.record_count(channel_); }
  std::span<const std::uint8_t> slot(std::int64_t record) override {
    return channels_.peek_record(channel_, static_cast<std::int32_t>(record));
  }
  // The run of slots the channel's cache holds from record on: read in
  // file order, most of a file's records come a run at a time.
  std::int64_t slots_from(std::int64_t record, std::span<const std::uint8_t>& bytes) override {
    return channels_.peek_records(channel_, static_cast<std::int32_t>(record), bytes);
  }

 private:
  Channels& channels_;
  int channel_;
};

}  // namespace krz
