// A file of fixed-length records on a channel: record numbers, the checks of
// each read and write, and the letters' conversions.
#include "runtime/record_file.hpp"

#include <algorithm>
#include <cstring>

#include "runtime/durable_replacement.hpp"
#include "runtime/end_of_data.hpp"
#include "runtime/record_checks.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

// A text as long as the variable's (a patient's text, record after record)
// goes into the variable's own block.
void store_text(StringVar& variable, std::string_view text) {
  if (text.empty()) {
    variable.adopt(make_temp(text).release());
  } else {
    rt_let_part(variable, text);
  }
}

void assign(const InValue& target, const SlotValue& decoded) {
  const SlotValue value = value_as_read(target.kind(), decoded);
  switch (target.kind()) {
    case 's':
      store_text(target.string(), value.text);
      break;
    case 'i':
      target.integer() = value.integer;
      break;
    default:
      target.decimal() = value.decimal;
      break;
  }
}

}  // namespace

RecordFile::RecordFile(std::string path, int record_length, int channel, FileHandle::Mode mode,
                       std::size_t cache_block_count, SlotAccess access)
    : ChannelFile(channel),
      file_(std::move(path), mode),
      record_length_(static_cast<std::size_t>(record_length)),
      records_per_block_(static_cast<std::int64_t>(block_size_for(record_length) / record_length_)),
      cache_(file_, block_size_for(record_length), cache_block_count),
      new_slot_(record_length_),
      access_(access) {
  if (cache_.size() % static_cast<std::int64_t>(record_length_) != 0) {
    rt_raise(codes::kFileOpen,
             "cannot open " + file_.name() + ": " + std::to_string(cache_.size()) +
                 " bytes is not a whole number of " + std::to_string(record_length_) +
                 "-byte records (" + file_.path() + ")");
  }
}

// Blocks hold whole records, so no record ever straddles two blocks.
std::size_t RecordFile::block_size_for(int record_length) {
  const auto length = static_cast<std::size_t>(record_length);
  // Rounds the default block size down to a multiple of the record length: a default of 4096 would
  // give 40 * 100 = 4000 bytes for 100-byte records. A record longer than the default makes the
  // quotient 0, and the max turns that into a block of one record.
  return length * std::max<std::size_t>(1, BlockCache::kDefaultBlockBytes / length);
}

std::int64_t RecordFile::offset_of(std::int32_t record) const {
  // Records count from 1, so record 3 of 128 bytes starts at byte 256. Both factors are widened
  // before the multiplication, which lets offsets pass the 32-bit range.
  return static_cast<std::int64_t>(record - 1) * static_cast<std::int64_t>(record_length_);
}

std::int64_t RecordFile::record_count() const {
  return cache_.size() / static_cast<std::int64_t>(record_length_);
}

void RecordFile::check_record_number(std::int32_t record, const char* operation) const {
  // Tests the lower bound alone. The upper bound is left to the caller, because a read past the
  // end is an error and a write there extends the file.
  if (record < 1) {
    rt_raise(codes::kRecordRange,
             operation_site(operation, file_.name(), record) + ": no such record number");
  }
}

// A slot that decodes to exactly its letters' values, each of its letter's
// kind, with no damage, is what the decode and the checks of a read or a
// write would find acceptable, and all they would find.
bool RecordFile::holds_exactly(std::span<const std::uint8_t> slot, std::string_view descriptor) {
  return access_ == SlotAccess::kExactRecordsAtOnce && !slot.empty() &&
         descriptor.size() <= places_.size() && slot_decodes_to(slot, descriptor, places_);
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void RecordFile::read(std::string_view descriptor, std::initializer_list<InValue> targets) {
  // The count is taken anew at each call and next_read_ stays put on EndOfData, so a record added
  // later can still be read.
  if (next_read_ > record_count()) {
    throw EndOfData(channel(),
                    "end of data of " + file_.name() + " on channel " + std::to_string(channel()));
  }
  // The number advances before the record is read, so a record that raises is passed over by the
  // next read.
  read_record(next_read_++, descriptor, targets);
}

void RecordFile::read_record(std::int32_t record, std::string_view descriptor,
                             std::initializer_list<InValue> targets) {
  static constexpr const char* kRead = "read";
  check_record_number(record, kRead);
  check_read_descriptor(descriptor, targets, kRead, file_.name(), record);
  const std::span<const std::uint8_t> slot = record <= record_count()
                                                 ? cache_.read(offset_of(record), record_length_)
                                                 : std::span<const std::uint8_t>();
  if (holds_exactly(slot, descriptor)) {
    read_exact(slot, targets);
    return;
  }
  // Every value is checked before any variable changes.
  if (auto refusal =
          read_refusal(file_.name(), record, record_count(), slot, descriptor, values_)) {
    rt_raise(refusal->code, refusal->text);
  }
  std::size_t i = 0;
  for (const InValue& target : targets) assign(target, values_[i++]);
}

// The values from their places, as assign stores the decoded ones.
void RecordFile::read_exact(std::span<const std::uint8_t> slot,
                            std::initializer_list<InValue> targets) {
  const ValuePlace* place = places_.data();
  for (const InValue& target : targets) {
    const std::uint8_t* at = slot.data() + place->offset;
    switch (target.kind()) {
      case 's':
        store_text(target.string(), {reinterpret_cast<const char*>(at), place->size});
        break;
      case 'i':
        target.integer() = static_cast<std::int16_t>(at[0] | (at[1] << 8));
        break;
      default:
        std::memcpy(target.decimal().bytes.data(), at, sizeof(Decimal));
        break;
    }
    ++place;
  }
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void RecordFile::write(std::string_view descriptor, std::initializer_list<OutValue> values) {
  // Unlike in read, the number advances after the call has succeeded, so a refused write leaves
  // the same record next in turn.
  write_record(next_write_, descriptor, values);
  ++next_write_;
}

void RecordFile::write_record(std::int32_t record, std::string_view descriptor,
                              std::initializer_list<OutValue> values) {
  static constexpr const char* kWrite = "write";
  check_record_number(record, kWrite);
  check_write_descriptor(descriptor, values, kWrite, file_.name(), record);
  written_.resize(values.size());
  auto written = written_.begin();
  for (const OutValue& value : values) *written++ = slot_value_of(value);
  const std::span<const std::uint8_t> old_slot =
      record <= record_count() ? cache_.read(offset_of(record), record_length_)
                               : std::span<const std::uint8_t>();
  // Past the end, or over a record holding exactly values of the same
  // letters, nothing is kept: the new values are encoded straight into the
  // cached slot.
  const bool keeps_nothing = access_ == SlotAccess::kExactRecordsAtOnce &&
                             (old_slot.empty() || holds_exactly(old_slot, descriptor));
  if (keeps_nothing && encoded_size(written_) <= record_length_) {
    encode_slot(written_, cache_.write(offset_of(record), record_length_));
    return;
  }
  if (auto refusal = write_refusal(file_.name(), record, record_count(), record_length_, old_slot,
                                   written_, values_)) {
    rt_raise(refusal->code, refusal->text);
  }
  // Encoded aside first: the kept values are views of the cached slot.
  encode_slot(written_, new_slot_);
  const auto slot = cache_.write(offset_of(record), record_length_);
  std::memcpy(slot.data(), new_slot_.data(), record_length_);
}

// ---------------------------------------------------------------------------
// Whole slots, for copying records between files of one layout
// ---------------------------------------------------------------------------

std::span<const std::uint8_t> RecordFile::peek_record(std::int32_t record) {
  if (!inside(record)) return {};
  const Place place = place_of(record);
  return cache_.read_in_block(place.block, place.at, record_length_);
}

// The blocks held after the record's own lie after it in memory: the slots
// up to the last of them (or the file's end) are handed out together.
std::int64_t RecordFile::peek_records(std::int32_t record, std::span<const std::uint8_t>& slots) {
  if (!inside(record)) {
    slots = {};
    return 0;
  }
  const Place place = place_of(record);
  const auto length = static_cast<std::size_t>(record_length_);
  slots = cache_.read_run(place.block, place.at);
  slots = slots.first(slots.size() - slots.size() % length);
  return static_cast<std::int64_t>(slots.size() / length);
}

std::span<std::uint8_t> RecordFile::change_record(std::int32_t record) {
  if (!inside(record)) return {};
  const Place place = place_of(record);
  return cache_.write_in_block(place.block, place.at, record_length_);
}

// Past the end nothing is kept and nothing is checked but the size of the
// values: the slot a write would encode them into, as write_record finds it.
std::span<std::uint8_t> RecordFile::append_record(std::size_t size) {
  if (access_ != SlotAccess::kExactRecordsAtOnce || inside(next_write_) ||
      size > static_cast<std::size_t>(record_length_)) {
    return {};
  }
  const Place place = place_of(next_write_);
  const auto slot = cache_.write_in_block(place.block, place.at, record_length_);
  ++next_write_;
  return slot;
}

bool RecordFile::put_slots(std::int32_t first, std::span<const std::uint8_t> slots) {
  // The bytes must make up whole records: 384 bytes at length 128 fill records first to first + 2.
  if (slots.empty() || slots.size() % record_length_ != 0 || first < 1) return false;
  cache_.write_through(offset_of(first), slots);
  return true;
}

// ---------------------------------------------------------------------------
// Buffers and closing
// ---------------------------------------------------------------------------

void RecordFile::flush() {
  cache_.flush();
}

// A file flushed to disk and not written since is not flushed again: a group
// commit asks for the same files at every write-out of the file it guards.
void RecordFile::sync() {
  cache_.flush();
  // The cache is flushed first so that its write-outs are in the count compared here. After
  // opening, the empty optional equals no count, so the first sync goes on to the file.
  if (synced_at_write_outs_ == cache_.write_outs()) return;
  if (durable_size_ == cache_.disk_size()) {
    file_.sync_bytes();
  } else {
    file_.sync();
    durable_size_ = cache_.disk_size();
  }
  // Recorded last: if a sync above throws, the old count stands and the next call tries again.
  synced_at_write_outs_ = cache_.write_outs();
}

void RecordFile::close() {
  file_.close_after([this] { cache_.flush(); });
}

void RecordFile::close_replacing(const std::string& target) {
  // Records still in the cache must reach the file before it takes the target's place.
  cache_.flush();
  replace_durably(file_, target);
}

}  // namespace krz
