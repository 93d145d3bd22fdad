// Fuzz target: the sequential text reader on arbitrary bytes, as the status
// file IFKRZ and as the work file POINTER. Damage must raise a run-time error;
// a file read and then rewritten must hold what was read and the new line;
// its lines read at once where they are plain read as the general scan reads
// them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "datafiles/catalogue.hpp"
#include "record_values.hpp"
#include "runtime/sequential_file.hpp"
#include "scratch_dir.hpp"
#include "values/runtime_error.hpp"

namespace krz::fuzz {
namespace {

namespace cat = catalogue;

// Each value takes at least one byte of the text, so a read loop ends long
// before this.
constexpr int kMaxReads = 100000;

bool is_end_of_data(const RuntimeError& error, int channel) {
  const auto* end = dynamic_cast<const EndOfData*>(&error);
  return end != nullptr && end->channel() == channel;
}

void expect_damage(const RuntimeError& error, const char* step) {
  if (error.code() != codes::kRecordLayout && error.code() != codes::kStringTooLong) {
    finding(step, error_code_letters(error.code()) + " " + error.text());
  }
}

void open(Channels& channels, const cat::DataFile& file) {
  channels.open(ConstString(ScratchDir::get().path(std::string(file.name))), 0, file.channel);
}

// Reads entries until the end of the data or the first damage.
void read_to_end(const cat::DataFile& file, std::string_view layout) {
  Channels channels;
  open(channels, file);
  for (int n = 0; n < kMaxReads; ++n) {
    RecordValues entry(layout);
    try {
      read_values(channels, file.channel, 0, entry);
    } catch (const RuntimeError& error) {
      if (!is_end_of_data(error, file.channel)) expect_damage(error, "read");
      return;
    }
  }
  finding("sequential file never ends");
}

// The status file's rewrite: the first entry is read, a new one written after
// it. Read again, the file must give the first entry and then the new one.
void read_then_rewrite_status() {
  const cat::DataFile& file = cat::kStatus;
  RecordValues first(cat::kStatusLayout);
  {
    Channels channels;
    open(channels, file);
    try {
      read_values(channels, file.channel, 0, first);
    } catch (const RuntimeError& error) {
      if (!is_end_of_data(error, file.channel)) expect_damage(error, "read");
      return;
    }
    RecordValues fresh(cat::kStatusLayout);
    fresh.strings[0] = StringVar("120192");
    fresh.integers[1] = 30;
    write_values(channels, file.channel, 0, fresh);
    channels.close(file.channel);
  }
  Channels channels;
  open(channels, file);
  RecordValues again(cat::kStatusLayout);
  RecordValues written(cat::kStatusLayout);
  try {
    read_values(channels, file.channel, 0, again);
    read_values(channels, file.channel, 0, written);
  } catch (const RuntimeError& error) {
    finding("rewritten status file does not read", error.text());
  }
  if (!again.same_as(first)) finding("entry before the rewrite reads differently");
  if (written.strings[0].view() != "120192" || written.integers[1] != 30) {
    finding("rewritten entry reads differently");
  }
}

// What the reads of POINTER say, one after the other up to the end of the
// data or the first error, and the file after a write that follows them.
std::string transcript(SequentialFile::LineReading reading) {
  const std::string path = ScratchDir::get().path(std::string(cat::kPointer.name));
  std::string said;
  {
    SequentialFile file(path, cat::kPointer.channel, FileHandle::Mode::kExisting, reading);
    for (int n = 0; n < kMaxReads; ++n) {
      RecordValues entry(cat::kPointerLayout);
      try {
        read_next_values(file, entry);
      } catch (const RuntimeError& error) {
        said += error_code_letters(error.code()) + " " + error.text();
        break;
      }
      said += entry.shown() + "\n";
    }
    file.write("i", {std::int16_t{7}});
    file.close();
  }
  return said + "\n" + ScratchDir::get().read(std::string(cat::kPointer.name));
}

// A line of plain fields, taken at once, reads as the general scan reads it.
// The input follows a plain line: its first read fills the reader's buffer,
// so that the input stands there whole when its own lines are read.
void compare_line_readings(const std::uint8_t* data, std::size_t size) {
  std::string text = "1,\"\",\"\",\"\",\"\"\n";
  text.append(reinterpret_cast<const char*>(data), size);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  ScratchDir::get().write(std::string(cat::kPointer.name), bytes, text.size());
  const std::string at_once = transcript(SequentialFile::LineReading::kPlainLinesAtOnce);
  ScratchDir::get().write(std::string(cat::kPointer.name), bytes, text.size());
  if (transcript(SequentialFile::LineReading::kValueByValue) != at_once) {
    finding("a plain line reads otherwise than the general scan");
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  for (const cat::DataFile& file : {cat::kStatus, cat::kPointer}) {
    ScratchDir::get().write(std::string(file.name), data, size);
  }
  read_to_end(cat::kStatus, cat::kStatusLayout);
  read_to_end(cat::kPointer, cat::kPointerLayout);
  read_then_rewrite_status();
  compare_line_readings(data, size);
}

}  // namespace
}  // namespace krz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  krz::fuzz::run(data, size);
  return 0;
}
