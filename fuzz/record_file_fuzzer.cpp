// Fuzz target: record files of every catalogue record length, read with every
// descriptor the program uses on them. Damage must raise a run-time error; a
// record that reads must write back and read again to the same values; a
// record holding exactly its values reads and writes as its decode does.
//
// Input: byte 0 chooses the file (low bits) and whether the bytes stand as
// they are (bit 7) or are filled up with zeros to whole records; the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/catalogue.hpp"
#include "record_values.hpp"
#include "runtime/record_file.hpp"
#include "scratch_dir.hpp"
#include "values/runtime_error.hpp"

namespace krz::fuzz {
namespace {

namespace cat = catalogue;

struct FileForm {
  cat::DataFile file;
  std::vector<std::string_view> layouts;
};

// PMAS is read with the header layout (record 1) and the patient layout
// (the others); each record here is tried with both.
const std::vector<FileForm>& file_forms() {
  static const std::vector<FileForm> forms = {
      {cat::kPatients, {cat::kHeaderLayout, cat::kPatientLayout}},
      {cat::kDates, {cat::kDatesLayout}},
      {cat::kAccounts, {cat::kAccountsLayout}},
      {cat::kTransactions, {cat::kTransactionLayout}},
      {cat::kTransactions2, {cat::kTransaction2Layout}},
      {cat::kBilling, {cat::kBillingLayout}},
  };
  return forms;
}

// Enough records to reach every kind of damage, few enough to stay fast.
constexpr std::int64_t kMaxRecords = 64;

bool is_expected(const RuntimeError& error) {
  return error.code() == codes::kRecordLayout || error.code() == codes::kRecordRange ||
         error.code() == codes::kFileOpen || error.code() == codes::kStringTooLong;
}

void expect_runtime_error(const RuntimeError& error, const char* step) {
  if (!is_expected(error)) {
    finding(step, error_code_letters(error.code()) + " " + error.text());
  }
}

// Reads the record; when it reads, writes the values back in place and reads
// them again: the second read must give exactly the first one's values.
void read_write_read(Channels& channels, int channel, std::int32_t record,
                     std::string_view layout) {
  RecordValues first(layout);
  try {
    read_values(channels, channel, record, first);
  } catch (const RuntimeError& error) {
    expect_runtime_error(error, "read");
    return;
  }
  try {
    write_values(channels, channel, record, first);
  } catch (const RuntimeError& error) {
    // A number read as "b" from an integer takes more room when written back
    // as a Decimal, and may no longer fit ("RL", nothing written).
    expect_runtime_error(error, "write back");
    return;
  }
  RecordValues second(layout);
  try {
    read_values(channels, channel, record, second);
  } catch (const RuntimeError& error) {
    finding("record written back does not read", error.text());
  }
  if (!second.same_as(first)) finding("record written back reads differently");
}

// What each record's read with each layout says and, when it reads, what
// writing its values back says, then the file: the same whether a record
// holding exactly its letters' values is taken at once or decoded.
std::string transcript(const FileForm& form, std::int64_t count, RecordFile::SlotAccess access) {
  const std::string path = ScratchDir::get().path(std::string(form.file.name));
  std::string said;
  auto attempt = [&](auto&& call) {
    try {
      call();
      return true;
    } catch (const RuntimeError& error) {
      said += error_code_letters(error.code()) + " " + error.text() + "\n";
      return false;
    }
  };
  {
    RecordFile file(path, form.file.record_length, form.file.channel, FileHandle::Mode::kExisting,
                    BlockCache::kDefaultBlockCount, access);
    for (std::int32_t record = 1; record <= count + 1; ++record) {
      for (std::string_view layout : form.layouts) {
        RecordValues values(layout);
        if (!attempt([&] { read_record_values(file, record, values); })) continue;
        said += values.shown() + "\n";
        if (attempt([&] { write_record_values(file, record, values); })) said += "written\n";
      }
    }
    file.close();
  }
  return said + ScratchDir::get().read(std::string(form.file.name));
}

void compare_slot_accesses(const FileForm& form, const std::vector<std::uint8_t>& bytes,
                           std::int64_t count) {
  const std::string name(form.file.name);
  ScratchDir::get().write(name, bytes.data(), bytes.size());
  const std::string at_once = transcript(form, count, RecordFile::SlotAccess::kExactRecordsAtOnce);
  ScratchDir::get().write(name, bytes.data(), bytes.size());
  if (transcript(form, count, RecordFile::SlotAccess::kDecodedAlways) != at_once) {
    finding("an exact record reads or writes otherwise than the decode");
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const FileForm& form = file_forms()[data[0] % file_forms().size()];
  const bool as_is = (data[0] & 0x80) != 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  const auto length = static_cast<std::size_t>(form.file.record_length);
  if (!as_is) bytes.resize((bytes.size() + length - 1) / length * length, 0);

  const std::string name(form.file.name);
  ScratchDir::get().write(name, bytes.data(), bytes.size());
  Channels channels;
  const int channel = form.file.channel;
  try {
    channels.open(ConstString(ScratchDir::get().path(name)), form.file.record_length, channel);
  } catch (const RuntimeError& error) {
    expect_runtime_error(error, "open");
    return;
  }
  const std::int64_t count = std::min(channels.record_count(channel), kMaxRecords);
  for (std::int32_t record = 1; record <= count; ++record) {
    for (std::string_view layout : form.layouts) read_write_read(channels, channel, record, layout);
  }
  // One record past the end, and the channel's own record order.
  read_write_read(channels, channel, static_cast<std::int32_t>(count + 1), form.layouts[0]);
  for (std::int64_t n = 0; n < count; ++n) {
    RecordValues next(form.layouts[0]);
    try {
      read_values(channels, channel, 0, next);
    } catch (const RuntimeError& error) {
      expect_runtime_error(error, "next read");
    }
  }
  try {
    channels.close(channel);
  } catch (const RuntimeError& error) {
    finding("close", error.text());
  }
  compare_slot_accesses(form, bytes, count);
}

}  // namespace
}  // namespace krz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  krz::fuzz::run(data, size);
  return 0;
}
