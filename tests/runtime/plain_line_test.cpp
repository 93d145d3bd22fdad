// Tests of the plain line, the quick reading of a sequential file's line:
// every text read through it and through the general scan value by value
// gives the same values, the same errors and the same file after a write.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "read_targets.hpp"
#include "runtime/channels.hpp"
#include "runtime/plain_line.hpp"
#include "runtime/sequential_file.hpp"
#include "station_dir.hpp"

namespace krz {
namespace {

using testing::StationDir;
using Reading = SequentialFile::LineReading;

// The variables of one read, one per letter of its descriptor.
struct Targets : testing::ReadTargets<10> {
  std::string shown(std::string_view descriptor) const {
    std::string text;
    for (std::size_t i = 0; i < descriptor.size(); ++i) {
      if (descriptor[i] == 's') {
        text.append("[").append(strings[i].view()).append("]");
      } else if (descriptor[i] == 'i') {
        text.append("i").append(std::to_string(integers[i]));
      } else {
        text += "b";
        for (std::uint8_t byte : numbers[i].bytes) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02X", byte);
          text += hex;
        }
      }
      text += ' ';
    }
    return text;
  }
};

template <std::size_t... I>
void read_into(SequentialFile& file, std::string_view descriptor, Targets& targets,
               std::index_sequence<I...>) {
  file.read(descriptor, {targets.target(descriptor[I], I)...});
}

// One read of the descriptor's letters (1 to 10 of them).
void read_values(SequentialFile& file, std::string_view descriptor, Targets& targets) {
  switch (descriptor.size()) {
    case 1:
      return read_into(file, descriptor, targets, std::make_index_sequence<1>());
    case 2:
      return read_into(file, descriptor, targets, std::make_index_sequence<2>());
    case 3:
      return read_into(file, descriptor, targets, std::make_index_sequence<3>());
    case 4:
      return read_into(file, descriptor, targets, std::make_index_sequence<4>());
    case 5:
      return read_into(file, descriptor, targets, std::make_index_sequence<5>());
    case 9:
      return read_into(file, descriptor, targets, std::make_index_sequence<9>());
    default:
      FAIL() << "no read of " << descriptor.size() << " values here";
  }
}

// A line taken as plain fields, as the second pass takes POINTER's, and
// held in the variables a read would fill; false, and nothing taken, when
// the line is none.
bool take_into(SequentialFile& file, std::string_view descriptor, Targets& targets) {
  std::array<PlainField, kMostPlainFields> fields;
  if (!file.take_plain_line(descriptor, fields)) return false;
  for (std::size_t i = 0; i < descriptor.size(); ++i) {
    if (descriptor[i] == 's') {
      rt_let_part(targets.strings[i], fields[i].text);
    } else if (descriptor[i] == 'i') {
      targets.integers[i] = fields[i].integer;
    } else {
      targets.numbers[i] = fields[i].number;
    }
  }
  return true;
}

// How the reads take each line: the read itself, or a take of plain fields
// first and the read for any line that is none.
enum class Taking { kRead, kPlainFieldsFirst };

// What the reads of a file holding text say, one line each, then the file
// after a write that follows the first `reads_before_write` reads (or all
// of them, up to the end of the data or the first error).
std::string transcript(const std::string& text, std::string_view descriptor, Reading reading,
                       int reads_before_write, Taking taking = Taking::kRead) {
  StationDir dir;
  dir.write("POINTER", text);
  std::string said;
  {
    SequentialFile file(dir.path("POINTER"), 14, FileHandle::Mode::kExisting, reading);
    Targets targets;
    for (int n = 0; n != reads_before_write; ++n) {
      try {
        if (taking == Taking::kRead || !take_into(file, descriptor, targets)) {
          read_values(file, descriptor, targets);
        }
        said += targets.shown(descriptor) + "\n";
      } catch (const EndOfData& end) {
        said += "end of data: " + end.text() + "\n";
        break;
      } catch (const RuntimeError& error) {
        said += error_code_letters(error.code()) + ": " + error.text() + "\n";
        break;
      }
    }
    file.write("i", {std::int16_t{-7}});
    file.close();
  }
  return said + "file after the write: " + dir.read("POINTER");
}

struct Case {
  std::string text;
  const char* descriptor;
};

// Texts on both sides of every boundary of the plain line.
std::vector<Case> cases() {
  std::vector<Case> all = {
      // POINTER as the first pass writes it, a cleared patient's empty links
      // included.
      {"17,\"0000001\",\"0000003\",\"0000001\",\"1000002\"\n12,\"\",\"\",\"\",\"\"\n", "bssss"},
      {"17,\"0000001\",\"0000003\",\"0000001\",\"1000002\"", "bssss"},      // no last line break
      {"17,\"0000001\",\"0000003\",\"0000001\"\n\"1000002\"\n", "bssss"},   // across lines
      {"17,\"0000001\",\"0000003\",\"0000001\",\"1000002\",9\n", "bssss"},  // one more value
      {"17,\"0000001\"\n", "bssss"},  // the file ends inside the read
      // Errors after plain lines, which name their own line.
      {"1,\"a\"\n\n2,\"b\"x\n", "bs"},
      {"1,\"a\"\n2,\"b\"\n3\n", "bs"},
      // Odd spacing, carriage returns, empty lines.
      {" 17,\"a\"\n", "bs"},
      {"17 ,\"a\"\n", "bs"},
      {"17, \"a\"\n", "bs"},
      {"17,\"a\" \n", "bs"},
      {"17,\"a\"\r\n", "bs"},
      {"\t17,\"a\"\n", "bs"},
      {"\n17,\"a\"\n", "bs"},
      {"17,\"a\"\n\n\n18,\"b\"\n", "bs"},
      {"17,,\"a\"\n", "bs"},
      {",\n", "bs"},
      // Quotes: doubled, inside, a line break or carriage return inside, none
      // closing, a bare text where a string is read, a string for a number.
      {"1,\"say \"\"hi\"\"\"\n", "bs"},
      {"1,\"two\nlines\"\n2,\"x\"\n", "bs"},
      {"1,\"cr\r\"\n", "bs"},
      {"1,\"a,b\"\n", "bs"},
      {"1,\"unclosed\n", "bs"},
      {"1,\"a\"x\n", "bs"},
      {"1,bare text\n", "bs"},
      {"\"1\",\"a\"\n", "bs"},
      {"1,\"\"\"\"\n", "bs"},
      {"1,\"\"\n", "bs"},
      // Strings around a link's seven characters, which one word tells:
      // six, seven and eight characters, a quote or a line break at either
      // end of the seven or inside, bytes that differ from a quote or a line
      // break only in their high bit, and the line ending with the string.
      {"1,\"abcdef\",\"abcdefg\",\"abcdefgh\"\n", "bsss"},
      {"1,\"\"bcdefg\"\n", "bs"},
      {"1,\"abc\"efg\"\n", "bs"},
      {"1,\"abcdef\"\"\n", "bs"},
      {"1,\"abc\"\"efg\"\n", "bs"},
      {"1,\"\nbcdefg\"\n", "bs"},
      {"1,\"abcdef\n\"\n", "bs"},
      {"1,\"abcdefg\n\n", "bs"},
      {"1,\"ab\xa2\x8a\xff\x80g\"\n", "bs"},
      {"1,\"abcdefg\"", "bs"},
      {"1,\"abcdefg", "bs"},
      {"\"abcdefg\"\n", "s"},
      // Signs, points, exponents and what is no number.
      {"-5,\"a\"\n", "bs"},
      {"+5,\"a\"\n", "bs"},
      {"-0,\"a\"\n", "bs"},
      {"--5,\"a\"\n", "bs"},
      {"-,\"a\"\n", "bs"},
      {"5-,\"a\"\n", "bs"},
      {"0,\"a\"\n", "bs"},
      {"000017,\"a\"\n", "bs"},
      {"1.5,\"a\"\n", "bs"},
      {"15.,\"a\"\n", "bs"},
      {".5,\"a\"\n", "bs"},
      {"1E2,\"a\"\n", "bs"},
      {"1e2,\"a\"\n", "bs"},
      {"1E+02,\"a\"\n", "bs"},
      {"1E-2,\"a\"\n", "bs"},
      {"1E123,\"a\"\n", "bs"},
      {"1E99,\"a\"\n", "bs"},
      {"12x,\"a\"\n", "bs"},
      {"x,\"a\"\n", "bs"},
      // The largest numbers: fourteen digits and more, leading zeros.
      {"99999999999999,\"a\"\n", "bs"},
      {"-99999999999999,\"a\"\n", "bs"},
      {"100000000000000,\"a\"\n", "bs"},
      {"123456789012345678,\"a\"\n", "bs"},
      {"00000000000001,\"a\"\n", "bs"},
      {"000000000000001,\"a\"\n", "bs"},
      {std::string("1").append(70, '0').append(",\"a\"\n"), "bs"},
      // Integers: the 16-bit range and beyond, rounding, exponents.
      {"32767,\"a\"\n", "is"},
      {"-32768,\"a\"\n", "is"},
      {"32768,\"a\"\n", "is"},
      {"-32769,\"a\"\n", "is"},
      {"70000,\"a\"\n", "is"},
      {"2.5,\"a\"\n", "is"},
      {"-0,\"a\"\n", "is"},
      {"3E1,\"a\"\n", "is"},
      {"000000000000030,\"a\"\n", "is"},
      // IFKRZ's line, more letters than the plain line takes, one letter.
      {"\"010192\",30\n", "si"},
      {"1,2,3,4,5,6,7,8,9\n", "bbbbbbbbb"},
      {"7\n8\n", "b"},
      {"\"x\"\n", "s"},
      {"", "b"},
      {"\n\n", "b"},
  };
  // Numbers of one to nine digits, which one word tells when fewer than
  // eight stand before what ends them: a comma, a character beside the
  // digits (":" and "/"), one of the high bit, the line break with the text
  // ending before eight bytes; leading zeros.
  for (std::size_t digits = 1; digits <= 9; ++digits) {
    const std::string number = std::string("987654321").substr(0, digits);
    for (const char* after : {",\"a\"\n", ":,\"a\"\n", "/,\"a\"\n", "\xb9,\"a\"\n"}) {
      all.push_back({std::string(number).append(after), "bs"});
      all.push_back({std::string("-").append(number).append(after), "bs"});
    }
    all.push_back({std::string(number).append("\n"), "b"});
    all.push_back({std::string("-").append(number).append("\n"), "b"});
    all.push_back({std::string(digits, '0').append("7,\"a\"\n"), "is"});
  }
  // POINTER's line in the shape the first pass writes (a number of fewer
  // than eight digits, four links of seven characters), which five words
  // tell: records of one to nine digits, signed and with leading zeros, and
  // each byte after the number turned into a quote, a line break, a comma, a
  // letter, or a byte that differs from a quote or a comma only in its high
  // bit; the text ending just after the line break and just before it.
  const std::string links = ",\"0000001\",\"0000003\",\"0000001\",\"1000002\"\n";
  for (const char* number : {"1", "17", "000017", "1234567", "12345678", "123456789", "-17"}) {
    all.push_back({number + links + "9,\"\",\"\",\"\",\"\"\n", "bssss"});
    all.push_back({number + links, "bssss"});
    all.push_back({number + links.substr(0, links.size() - 1), "bssss"});
  }
  for (std::size_t at = 0; at < links.size(); ++at) {
    for (const char byte : {'"', '\n', ',', 'x', '\xa2', '\xac'}) {
      std::string line = "17" + links;
      line[2 + at] = byte;
      all.push_back({line + "18" + links, "bssss"});
    }
  }
  // Strings at the longest a string holds, and one longer.
  all.push_back({"1,\"" + std::string(16383, 'q') + "\"\n", "bs"});
  all.push_back({"1,\"" + std::string(16384, 'q') + "\"\n", "bs"});
  // Lines across the read buffer's boundary.
  std::string many;
  for (int n = 0; many.size() < SequentialFile::kBufferBytes + 200; ++n) {
    many += std::to_string(n) + ",\"000" + std::to_string(n % 10000) + "\",\"\",\"x\",\"1\"\n";
  }
  all.push_back({many, "bssss"});
  return all;
}

// A plain line of the descriptor's letters: read first, it makes the reader
// fill its buffer, so that the text after it stands there whole and the
// plain line is tried on it (the first read of a file finds nothing in the
// buffer and goes value by value).
std::string first_line(std::string_view descriptor) {
  std::string line;
  for (const char letter : descriptor) {
    if (!line.empty()) line += ',';
    line += letter == 's' ? "\"p\"" : "1";
  }
  return line + "\n";
}

// Each line read plainly, or taken as plain fields where it is a plain line
// and read otherwise, against the general scan value by value.
TEST(PlainLine, ReadsAsTheGeneralScanReads) {
  for (const Case& c : cases()) {
    for (const std::string& text : {c.text, first_line(c.descriptor) + c.text}) {
      for (int reads_before_write : {1, 2, 3, -1}) {
        const std::string by_scan =
            transcript(text, c.descriptor, Reading::kValueByValue, reads_before_write);
        const auto trace = [&] {
          return "text: " + text.substr(0, 80) + "\ndescriptor: " + c.descriptor +
                 ", reads before the write: " + std::to_string(reads_before_write);
        };
        EXPECT_EQ(transcript(text, c.descriptor, Reading::kPlainLinesAtOnce, reads_before_write),
                  by_scan)
            << trace();
        EXPECT_EQ(transcript(text, c.descriptor, Reading::kPlainLinesAtOnce, reads_before_write,
                             Taking::kPlainFieldsFirst),
                  by_scan)
            << trace();
      }
    }
  }
}

// Plain fields are taken where a read would take the plain line: not from
// a file read value by value, nor once the file is being written.
TEST(PlainLine, PlainFieldsTakenWhereAReadTakesThePlainLine) {
  const std::string line = "17,\"0000001\",\"\",\"0000001\",\"1000002\"\n";
  for (const Reading reading : {Reading::kPlainLinesAtOnce, Reading::kValueByValue}) {
    StationDir dir;
    dir.write("POINTER", first_line("bssss") + line + line);
    SequentialFile file(dir.path("POINTER"), 14, FileHandle::Mode::kExisting, reading);
    Targets targets;
    read_values(file, "bssss", targets);
    const bool plain = reading == Reading::kPlainLinesAtOnce;
    EXPECT_EQ(take_into(file, "bssss", targets), plain);
    if (plain) {
      EXPECT_EQ(targets.shown("bssss"), "b4200000000000017 [0000001] [] [0000001] [1000002] ");
    }
    file.write("i", {std::int16_t{1}});
    EXPECT_FALSE(take_into(file, "bssss", targets));
    file.close();
  }
}

// The plain line takes the lines it is for, and leaves the rest to the
// general scan; the comparison above shows the reading is the same either way.
TEST(PlainLine, TakesOnlyLinesAsTheWriterWritesThem) {
  struct Taken {
    const char* text;
    const char* descriptor;
    std::size_t bytes;
  };
  const Taken taken[] = {
      {"17,\"0000001\",\"\",\"0000001\",\"1000002\"\nnext", "bssss", 36},
      {"-32768,\"a,b\"\n", "is", 13},
      {"99999999999999\n", "b", 15},
      {"\"010192\",30\n", "si", 12},
      {"17,\"a\"", "bs", 0},                      // no line break
      {"17,\"a\",\"b\"\n", "bs", 0},              // more values on the line
      {"17\n\"a\"\n", "bs", 0},                   // values across lines
      {"17,\"a\"\r\n", "bs", 0},                  // carriage return
      {"17 ,\"a\"\n", "bs", 0},                   // blank
      {"+17,\"a\"\n", "bs", 0},                   // plus sign
      {"1.5,\"a\"\n", "bs", 0},                   // point
      {"1E2,\"a\"\n", "bs", 0},                   // exponent
      {"100000000000000,\"a\"\n", "bs", 0},       // fifteen digits
      {"32768,\"a\"\n", "is", 0},                 // outside the integer range
      {"17,\"a\"\"b\"\n", "bs", 0},               // doubled quote
      {"17,\"a\nb\"\n", "bs", 0},                 // line break in a string
      {"17,a\n", "bs", 0},                        // bare text for a string
      {"\"17\",\"a\"\n", "bs", 0},                // string for a number
      {"1,2,3,4,5,6,7,8,9\n", "bbbbbbbbb", 0},    // more values than the plain line takes
      {"17,\"a\"\n", "xs", 0},                    // a letter of no value
      {"1234567:\n", "b", 0},                     // a character beside the digits
      {"1234567\n", "b", 8},                      // seven digits in one word
      {"12345678\n", "b", 9},                     // eight, taken digit by digit
      {"1,\"ab\xa2\x8a\xff\x80g\"\n", "bs", 12},  // high bits beside a quote's and a line break's
      {"1,\"abc\"efg\"\n", "bs", 0},              // a quote among seven characters
      {"1,\"abcdef\n\"\n", "bs", 0},              // a line break among them
      {"000017,\"0000001\",\"0,00003\",\"0000001\",\"1000002\"\n", "bssss", 47},  // five words
      {"-17,\"0000001\",\"0000003\",\"0000001\",\"1000002\"\n", "bssss", 44},     // a sign
      {"17,\"0000001\",\"0000003\",\"0000001\",\"1000002\"", "bssss", 0},         // no line break
      {"17,\"0000001\",\"0000003\",\"0000001\",\"10000\"2\"\n", "bssss", 0},      // a quote
  };
  for (const Taken& t : taken) {
    std::array<PlainField, kMostPlainFields> fields;
    EXPECT_EQ(take_plain_line(t.text, t.descriptor, fields), t.bytes) << t.text;
  }
}

// A line read plainly moves the line count: an error further on names its
// own line.
TEST(PlainLine, LaterErrorsNameTheirLine) {
  const std::string text = "1,\"a\"\n2,\"b\"\n3,\"c\"x\n";
  const std::string said = transcript(text, "bs", Reading::kPlainLinesAtOnce, -1);
  EXPECT_NE(said.find("RL: read of POINTER, line 3: unexpected \"x\" after a value"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace krz
