// The variables of one read or write of a fuzz target, laid out by a format
// descriptor chosen at run time, and the calls that hand them to a channel
// (whose value lists are fixed at compile time) for any descriptor length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/channel_file.hpp"
#include "runtime/channels.hpp"
#include "scratch_dir.hpp"

namespace krz::fuzz {

inline constexpr std::size_t kMaxValues = 16;

// Value k of a descriptor lives in strings[k], integers[k] or decimals[k],
// as its letter says.
struct RecordValues {
  std::string_view descriptor;
  std::array<StringVar, kMaxValues> strings;
  std::array<std::int16_t, kMaxValues> integers{};
  std::array<Decimal, kMaxValues> decimals{};

  explicit RecordValues(std::string_view layout) : descriptor(layout) {
    if (layout.size() > kMaxValues) finding("descriptor too long for the fuzz target");
  }

  InValue target(std::size_t k) {
    switch (descriptor[k]) {
      case 's':
        return strings[k];
      case 'i':
        return integers[k];
      default:
        return decimals[k];
    }
  }
  OutValue value(std::size_t k) const {
    switch (descriptor[k]) {
      case 's':
        return strings[k];
      case 'i':
        return integers[k];
      default:
        return decimals[k];
    }
  }

  // The values as text: a string's bytes and whether it has a block, a
  // number's bytes.
  std::string shown() const {
    std::string text;
    for (std::size_t k = 0; k < descriptor.size(); ++k) {
      switch (descriptor[k]) {
        case 's':
          text += "s" + std::to_string(strings[k].size()) + (strings[k].get() ? "+" : "-");
          text += strings[k].view();
          break;
        case 'i':
          text += "i" + std::to_string(integers[k]);
          break;
        default:
          text += "b";
          text.append(reinterpret_cast<const char*>(decimals[k].bytes.data()), 8);
      }
      text += ',';
    }
    return text;
  }

  bool same_as(const RecordValues& other) const {
    for (std::size_t k = 0; k < descriptor.size(); ++k) {
      switch (descriptor[k]) {
        case 's':
          if (strings[k].view() != other.strings[k].view()) return false;
          break;
        case 'i':
          if (integers[k] != other.integers[k]) return false;
          break;
        default:
          if (decimals[k] != other.decimals[k]) return false;
      }
    }
    return true;
  }
};

namespace detail {

template <std::size_t... K>
void read_n(Channels& channels, int channel, std::int32_t record, RecordValues& v,
            std::index_sequence<K...>) {
  if (record == 0) {
    channels.read(channel, v.descriptor, {v.target(K)...});
  } else {
    channels.read_record(channel, record, v.descriptor, {v.target(K)...});
  }
}

template <std::size_t... K>
void read_next_n(ChannelFile& file, RecordValues& v, std::index_sequence<K...>) {
  file.read(v.descriptor, {v.target(K)...});
}

template <std::size_t... K>
void read_record_n(ChannelFile& file, std::int32_t record, RecordValues& v,
                   std::index_sequence<K...>) {
  file.read_record(record, v.descriptor, {v.target(K)...});
}

template <std::size_t... K>
void write_record_n(ChannelFile& file, std::int32_t record, const RecordValues& v,
                    std::index_sequence<K...>) {
  file.write_record(record, v.descriptor, {v.value(K)...});
}

template <std::size_t... K>
void write_n(Channels& channels, int channel, std::int32_t record, const RecordValues& v,
             std::index_sequence<K...>) {
  if (record == 0) {
    channels.write(channel, v.descriptor, {v.value(K)...});
  } else {
    channels.write_record(channel, record, v.descriptor, {v.value(K)...});
  }
}

template <class Call, std::size_t... N>
void with_count(std::size_t count, Call&& call, std::index_sequence<N...>) {
  ((count == N ? (call(std::make_index_sequence<N>{}), 0) : 0), ...);
}

}  // namespace detail

// Record 0 reads or writes the channel's next values (rt_read, rt_write).
inline void read_values(Channels& channels, int channel, std::int32_t record, RecordValues& v) {
  detail::with_count(
      v.descriptor.size(), [&](auto keys) { detail::read_n(channels, channel, record, v, keys); },
      std::make_index_sequence<kMaxValues + 1>{});
}

// The next values of a file opened apart from the channels (rt_read).
inline void read_next_values(ChannelFile& file, RecordValues& v) {
  detail::with_count(
      v.descriptor.size(), [&](auto keys) { detail::read_next_n(file, v, keys); },
      std::make_index_sequence<kMaxValues + 1>{});
}

// A record of a file opened apart from the channels.
inline void read_record_values(ChannelFile& file, std::int32_t record, RecordValues& v) {
  detail::with_count(
      v.descriptor.size(), [&](auto keys) { detail::read_record_n(file, record, v, keys); },
      std::make_index_sequence<kMaxValues + 1>{});
}

inline void write_record_values(ChannelFile& file, std::int32_t record, const RecordValues& v) {
  detail::with_count(
      v.descriptor.size(), [&](auto keys) { detail::write_record_n(file, record, v, keys); },
      std::make_index_sequence<kMaxValues + 1>{});
}

inline void write_values(Channels& channels, int channel, std::int32_t record,
                         const RecordValues& v) {
  detail::with_count(
      v.descriptor.size(), [&](auto keys) { detail::write_n(channels, channel, record, v, keys); },
      std::make_index_sequence<kMaxValues + 1>{});
}

}  // namespace krz::fuzz
