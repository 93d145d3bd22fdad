// The hand-over file: loading it at start, its damage cases, the writer and
// the round trip through both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "linkage/common_area.hpp"
#include "purge/program_slots.hpp"
#include "runtime/system_calls.hpp"
#include "tests/linkage/handover_fixture.hpp"
#include "tests/runtime/scoped_umask.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

using namespace std::string_literals;
using testing::HandoverBytes;
using ::testing::HasSubstr;
using testing::purge_slot_records;
using testing::read_bytes;
using testing::RecordingRuntime;
using testing::StationDirectory;
using testing::write_bytes;

class HandoverFile : public ::testing::Test {
 protected:
  // Must stay declared before name, whose initialiser calls station.prefix(): members are built in
  // declaration order.
  StationDirectory station;
  HandoverName name{testing::environment("07", station.prefix())};
  RecordingRuntime run;
  PurgeCommonArea area;

  std::string path() const { return name.path(); }
  bool file_exists() const { return std::filesystem::exists(path()); }
  // Leaves the missing-file argument at its default, under which an absent file is no error; the
  // refusal test passes kRefuse itself.
  void load() { load_common(run.runtime, area, name); }

  // Both writers: a new file as any is created, and one given permissions.
  using Writer = std::function<void(const CommonArea&, const std::string&)>;
  static std::vector<Writer> writers() {
    return {[](const CommonArea& a, const std::string& p) { write_common(a, p); },
            [](const CommonArea& a, const std::string& p) { write_common(a, p, owner_only()); }};
  }
};

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST_F(HandoverFile, CompleteFileFillsEverySlotAndIsDeleted) {
  // Two slots get texts of their own. The other strings and integers follow the slot number, which
  // gives the values expected below: slot 2 holds "s2", slot 4 holds 100 + 4 = 104 and slot 37
  // holds 137.
  write_bytes(path(), purge_slot_records({{1, "120192"}, {31, "ANSI"}}).trailer().str());
  load();
  EXPECT_EQ(area.today_date().view(), "120192");
  EXPECT_EQ(area.string(2).view(), "s2");
  EXPECT_EQ(area.error_line(), 104);
  EXPECT_EQ(area.terminal_type().view(), "ANSI");
  EXPECT_EQ(area.cursor_swap(), 137);
  EXPECT_EQ(area.decimal(50), testing::sample_decimal());
  EXPECT_FALSE(file_exists());
  // No go-record leads this file, so the loader returns to its caller instead of starting a
  // program.
  EXPECT_TRUE(run.started.empty());

  // The hand-over is over: a second load finds nothing and changes nothing.
  area.today_date() = StringVar("010193");
  load();
  EXPECT_EQ(area.today_date().view(), "010193");
}

TEST_F(HandoverFile, MissingFileLoadsNothingAndRaisesNothing) {
  load();
  EXPECT_TRUE(area.today_date().empty());
  EXPECT_EQ(area.cursor_col_offset(), 0);
  EXPECT_TRUE(area.decimal(50).is_zero());
}

// The purge refuses to run without its settings: the text says where the
// file was looked for and how the menu puts it there. Run as root, a file
// without read permission would still open, hence the seam.
TEST_F(HandoverFile, RefusedWhenMissingOrUnreadableNamingThePathLookedFor) {
  const MissingHandover refuse = MissingHandover::kRefuse;
  try {
    load_common(run.runtime, area, name, refuse);
    FAIL() << "no error for a missing file";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), codes::kFileOpen);
    EXPECT_THAT(error.text(),
                HasSubstr("no hand-over file: cannot open " + path() + ": no such file"));
    EXPECT_THAT(error.text(), HasSubstr("QZSTR"));
  }
  // The file is complete, so only the failing open can stop this second load.
  write_bytes(path(), purge_slot_records().trailer().str());
  ScopedSystemCalls restore;
  // Behaves as the real call does on failure: errno is set, then -1 returned. The loader words its
  // message from errno, and EACCES becomes "access denied".
  system_calls().open = [](const char*, int, mode_t) {
    errno = EACCES;
    return -1;
  };
  try {
    load_common(run.runtime, area, name, refuse);
    FAIL() << "no error for an unreadable file";
  } catch (const RuntimeError& error) {
    EXPECT_THAT(error.text(), HasSubstr(path() + ": access denied"));
  }
  // The refusal comes before a record is read, so the file stays and the area keeps its fresh,
  // empty values.
  EXPECT_TRUE(file_exists());
  EXPECT_TRUE(area.today_date().empty());
}

TEST_F(HandoverFile, EmptyStringRecordEmptiesItsVariable) {
  // Filled beforehand, so that the empty value below can only come from the record and not from a
  // fresh area.
  area.terminal_type() = StringVar("VT52");
  write_bytes(path(), purge_slot_records({{31, ""}}).trailer().str());
  load();
  EXPECT_TRUE(area.terminal_type().empty());
  // An emptied variable gives a null pointer, not a pointer to a text of length zero.
  EXPECT_EQ(area.terminal_type().get(), nullptr);
}

TEST_F(HandoverFile, GoRecordOfLengthZeroHasNoEffect) {
  // The file begins with G 00 00. The loader has to step over these three bytes and still find the
  // record of slot 1 right behind them.
  write_bytes(path(), HandoverBytes().go("").raw(purge_slot_records().str()).trailer().str());
  load();
  EXPECT_EQ(area.today_date().view(), "s1");
  EXPECT_TRUE(run.started.empty());
  EXPECT_FALSE(file_exists());
}

TEST_F(HandoverFile, GoRecordPassesControlAtOnceHandingTheAreaOn) {
  // The name has 13 characters, so the go-record is G 0D 00 and the name, followed by the usual
  // records for all slots.
  write_bytes(path(),
              HandoverBytes().go("/suite/ZAREPT").raw(purge_slot_records().str()).trailer().str());
  // The recording starter throws ProgramExit as a successful start does, so load() does not return
  // here.
  EXPECT_THROW(load(), ProgramExit);
  EXPECT_THAT(run.started, ::testing::ElementsAre("/suite/ZAREPT"));
  // The chain wrote the area just loaded, without the go-record.
  EXPECT_EQ(read_bytes(path()), purge_slot_records().trailer().str());
}

// The program that chains next writes its hand-over with these; a go-record
// hands them on at once.
TEST_F(HandoverFile, LoadGivesThePermissionsOfTheFileReadAndAGoRecordHandsThemOn) {
  write_bytes(path(), purge_slot_records().trailer().str());
  ASSERT_EQ(::chmod(path().c_str(), 0640), 0);
  const std::optional<FilePermissions> read = load_common(run.runtime, area, name);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->mode, 0640u);
  EXPECT_EQ(read->group, ::getegid());
  EXPECT_FALSE(load_common(run.runtime, area, name).has_value());  // no file: nothing read

  write_bytes(path(),
              HandoverBytes().go("/suite/ZAREPT").raw(purge_slot_records().str()).trailer().str());
  ASSERT_EQ(::chmod(path().c_str(), 0640), 0);
  const testing::ScopedUmask mask(077);
  EXPECT_THROW(load(), ProgramExit);
  EXPECT_EQ(mode_of(path()), 0640u);
}

TEST_F(HandoverFile, TrailingBytesAfterTheTrailerAreNotRead) {
  // The trailer ends the hand-over: what follows it is not taken for damage, and the file is
  // deleted as after any good load.
  write_bytes(path(), purge_slot_records().trailer().raw("garbage").str());
  load();
  EXPECT_EQ(area.today_date().view(), "s1");
  EXPECT_FALSE(file_exists());
}

// Each damaged file raises "CC" with a text naming the damage, and the file
// stays where it is for the station to inspect.
struct DamagedFile {
  // Also becomes the test's name, with other characters than letters and digits turned into
  // underscores, so two cases must still differ after that change.
  const char* what;
  // A std::string rather than a character pointer, because the records contain zero bytes.
  std::string bytes;
  const char* text;
};

// Names the case in the test report instead of dumping its bytes.
void PrintTo(const DamagedFile& file, std::ostream* out) {
  *out << file.what;
}

// Builds a valid start of a file, so that the bytes a case appends are met at slot last_slot + 1.
// After records_up_to(3), for example, the next record belongs to slot 4, an integer. Each slot
// that is not a string gets an integer record, which fits the slots up to 8 used here.
std::string records_up_to(std::size_t last_slot) {
  // Slots 1-3 strings, 4-8 integers, 9-13 strings.
  HandoverBytes bytes;
  for (std::size_t slot = 1; slot <= last_slot; ++slot) {
    if (kPurgeSlotTable.code(slot).type() == SlotType::kString) {
      bytes.string("x");
    } else {
      bytes.integer(1);
    }
  }
  return bytes.str();
}

// Takes WithParamInterface and not TestWithParam, since HandoverFile already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class DamagedHandoverFile : public HandoverFile,
                            public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedHandoverFile, RaisesCommonAreaErrorAndStaysInPlace) {
  write_bytes(path(), GetParam().bytes);
  try {
    load();
    FAIL() << "no error for " << GetParam().what;
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), codes::kCommonArea);
    EXPECT_THAT(error.text(), HasSubstr(GetParam().text));
    EXPECT_THAT(error.text(), HasSubstr(path()));
  }
  EXPECT_TRUE(file_exists());
  // Matters for the case with only a go-record: its program must not be started, because the slots
  // behind the go-record could not be loaded.
  EXPECT_TRUE(run.started.empty());
}

// Each case damages one thing at a known slot. The go-record cut in its name announces 6
// characters but has 3, and its literal needs the s suffix, or the string would end at the zero
// byte of the length. The string cut short announces 6 and has 4. The length 16384 is refused as
// such although no characters follow, so the limit is checked before the loader looks for the
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHandoverFile,
    ::testing::Values(
        DamagedFile{"empty file", "", "file ends at slot 1"},
        DamagedFile{"only a go-record", HandoverBytes().go("ZAMENU").str(), "file ends at slot 1"},
        DamagedFile{"go-record cut short", "G\x05", "go-record cut short"},
        DamagedFile{"go-record name cut short", "G\x06\x00ZAM"s, "go-record cut short"},
        DamagedFile{"no trailer", purge_slot_records().str(), "trailer 'Z' missing"},
        DamagedFile{"other byte for the trailer", purge_slot_records().letter('S').str(),
                    "'S' after the last slot"},
        DamagedFile{"integer for a string", HandoverBytes().integer(1).str(),
                    "record letter 'I' at slot 1, which holds a string"},
        DamagedFile{"string for an integer", records_up_to(3) + HandoverBytes().string("4").str(),
                    "record letter 'S' at slot 4, which holds an integer"},
        DamagedFile{"32-bit integer for an integer",
                    records_up_to(3) + HandoverBytes().long_integer(4).str(),
                    "record letter 'L' at slot 4"},
        DamagedFile{"trailer before the last slot", records_up_to(8) + "Z",
                    "trailer 'Z' at slot 9"},
        DamagedFile{"array record for a plain slot", records_up_to(4) + "A",
                    "array record at slot 5"},
        DamagedFile{"unknown letter", records_up_to(2) + "Q",
                    "unknown record letter 'Q' at slot 3"},
        DamagedFile{"string cut short", HandoverBytes().letter('S').u16(6).raw("1201").str(),
                    "string cut short at slot 1"},
        DamagedFile{"string length cut short", "S\x06", "string length cut short at slot 1"},
        DamagedFile{"integer cut short", records_up_to(3) + "I\x01", "value cut short at slot 4"},
        DamagedFile{"string too long to hold", HandoverBytes().letter('S').u16(16384).str(),
                    "string of 16384 characters at slot 1"}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) {
      // The framework accepts only letters, digits and underscores in a test name: "go-record cut
      // short" becomes "go_record_cut_short".
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(*c) ? *c : '_';
      return name;
    });

TEST_F(HandoverFile, SlotsReadBeforeTheDamageKeepTheirNewValues) {
  // Slots 1 to 3 load, then the letter S meets the integer slot 4 and raises. Loading writes
  // straight into the area and does not undo what it has stored.
  write_bytes(path(), records_up_to(3) + "S");
  EXPECT_THROW(load(), RuntimeError);
  EXPECT_EQ(area.today_date().view(), "x");
  EXPECT_EQ(area.string(3).view(), "x");
}

TEST_F(HandoverFile, FailingCloseRaisesCommonAreaErrorAndKeepsTheFile) {
  write_bytes(path(), purge_slot_records().trailer().str());
  ScopedSystemCalls restore;
  // The loader's close reports an I/O error (the descriptor is still
  // closed, so nothing leaks).
  system_calls().close = [](int fd) {
    // Closes the descriptor through the real call before reporting the failure.
    posix_system_calls().close(fd);
    errno = EIO;
    return -1;
  };
  try {
    load();
    FAIL() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), codes::kCommonArea);
    EXPECT_THAT(error.text(), HasSubstr("cannot close"));
  }
  // The close is checked before the deletion, so a failing close leaves the file in place.
  EXPECT_TRUE(file_exists());
}

TEST_F(HandoverFile, FailingDeletionIsIgnored) {
  write_bytes(path(), purge_slot_records().trailer().str());
  ScopedSystemCalls restore;
  // By the time the file is deleted the area is complete, so a refused deletion costs nothing and
  // load() returns normally.
  system_calls().unlink = [](const char*) {
    errno = EACCES;
    return -1;
  };
  load();
  EXPECT_EQ(area.today_date().view(), "s1");
}

TEST(HandoverFileNoSlots, EmptyTableNeverOpensTheFile) {
  StationDirectory station;
  HandoverName name(testing::environment(std::nullopt, station.prefix()));
  // These bytes are no valid record and would raise an error if they were parsed. That the load
  // passes and the file survives shows it was left alone.
  write_bytes(name.path(), "damaged");
  RecordingRuntime run;
  CommonArea area(SlotTable{0, {}});
  load_common(run.runtime, area, name);
  EXPECT_TRUE(std::filesystem::exists(name.path()));
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

TEST_F(HandoverFile, WriterLaysOutEverySlotInSlotOrder) {
  area.today_date() = StringVar("120192");
  area.error_line() = -2;  // little-endian 0xFFFE
  area.error_text() = StringVar("overflow");
  area.decimal(50) = testing::sample_decimal();
  write_common(area, path());

  // The literal is split after each length because a hex escape takes in every hex digit that
  // follows: "\x00" joined to "120192" would be read as one escape. The s suffix covers all the
  // pieces and keeps the zero bytes, 21 bytes in total.
  std::string expected =
      "S\x06\x00"
      "120192"
      "S\x00\x00"
      "S\x00\x00"  // slots 1-3
      "I\xFE\xFF"
      "I\x00\x00"s;  // slots 4-5
  std::string bytes = read_bytes(path());
  // Has to stop the test when it fails, since the subtraction of 10 below would wrap around for a
  // shorter file.
  ASSERT_GT(bytes.size(), expected.size());
  EXPECT_EQ(bytes.substr(0, expected.size()), expected);
  // The end of the file is the letter R, the eight bytes of the Decimal in their stored order and
  // the trailer. The explicit length 10 keeps the zero bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - 10), std::string("R\x43\x00\x00\x00\x00\x00\x45\x12Z", 10));
}

TEST_F(HandoverFile, WrittenAreaLoadsBackByteForByte) {
  const std::string original =
      purge_slot_records({{9, "error text"}, {30, "\x1B[2J"}}).trailer().str();
  write_bytes(path(), original);
  load();
  // The load has deleted the file, so the bytes compared next can only be the writer's.
  write_common(area, path());
  EXPECT_EQ(read_bytes(path()), original);

  PurgeCommonArea copy;
  load_common(run.runtime, copy, name);
  // Compares slot by slot through the accessor that fits the slot's type, as the table gives it.
  for (std::size_t slot = 1; slot <= copy.slot_count(); ++slot) {
    switch (kPurgeSlotTable.code(slot).type()) {
      case SlotType::kString:
        EXPECT_EQ(copy.string(slot).view(), area.string(slot).view());
        break;
      case SlotType::kInteger:
        EXPECT_EQ(copy.integer(slot), area.integer(slot));
        break;
      case SlotType::kDecimal:
        EXPECT_EQ(copy.decimal(slot), area.decimal(slot));
        break;
      case SlotType::kLongInteger:
        break;
    }
  }
}

TEST_F(HandoverFile, WriterReplacesAnOldFileAndLeavesNoTemporary) {
  write_bytes(path(), "left by a failed chain");
  write_common(area, path());
  // The old text ends in another letter, so a final Z shows that the new contents took its place.
  EXPECT_EQ(read_bytes(path()).back(), 'Z');
  // Counts the directory's entries. One is the hand-over file itself; a temporary file left behind
  // would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(station.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(HandoverFile, FailingWriteRaisesFileErrorAndLeavesNoFile) {
  for (const Writer& write : writers()) {
    ScopedSystemCalls restore;
    // The disk is full: nothing of the area reaches the station.
    system_calls().pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
    try {
      write(area, path());
      FAIL() << "no error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), codes::kFileIo);
      EXPECT_THAT(error.text(), HasSubstr(path()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(station.path()));
  }
}

TEST_F(HandoverFile, WriterFlushesTheDirectoryAfterTheRename) {
  for (const Writer& write : writers()) {
    ScopedSystemCalls restore;
    // Until the directory is flushed a power loss may undo the rename; the
    // writer must not count the hand-over as written before that.
    system_calls().sync_directory = [](const char*) {
      errno = EIO;
      return -1;
    };
    EXPECT_THAT([&] { write(area, path()); },
                ::testing::Throws<RuntimeError>(::testing::AllOf(
                    ::testing::Property(&RuntimeError::code, codes::kFileIo),
                    ::testing::Property(&RuntimeError::text, HasSubstr("directory flush")))));
  }
}

// The hand-over carries a patient's data: the umask never widens (or
// narrows) what the program asked for.
TEST_F(HandoverFile, WriterGivesThePermissionsAskedForWhateverTheUmask) {
  // Root can give a group it is not in, as the menu's shared directory has.
  const gid_t group = ::geteuid() == 0 ? ::getegid() + 4242 : ::getegid();
  for (const mode_t umask : {000, 022, 077}) {
    for (const mode_t mode : {0600, 0640}) {
      SCOPED_TRACE(::testing::Message() << "umask " << std::oct << umask << ", mode " << mode);
      const testing::ScopedUmask mask(umask);
      write_common(area, path(), FilePermissions{mode, ::geteuid(), group});
      struct stat written {};
      ASSERT_EQ(::lstat(path().c_str(), &written), 0);
      EXPECT_EQ(written.st_mode & 07777, mode);
      EXPECT_EQ(written.st_gid, group);
    }
  }
}

// A group the user may not give (or a file system that refuses it) never
// keeps the next program from starting: the file keeps the group it was
// created with and none of the group's bits.
TEST_F(HandoverFile, AGroupThatCannotBeGivenLeavesOutTheGroupsBits) {
  ScopedSystemCalls restore;
  system_calls().fchown = [](int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
  };
  write_common(area, path(), FilePermissions{0660, ::geteuid(), ::getegid() + 4242});
  struct stat written {};
  ASSERT_EQ(::lstat(path().c_str(), &written), 0);
  EXPECT_EQ(written.st_mode & 07777, 0600u);
  EXPECT_EQ(written.st_gid, ::getegid());
  EXPECT_EQ(read_bytes(path()).back(), 'Z');
}

TEST(HandoverPermissions, NeverWiderThanTheStationsPatientFile) {
  const FilePermissions read{0640, 1, 2};
  EXPECT_EQ(handover_permissions(read, 0660).mode, 0640u);
  EXPECT_EQ(handover_permissions(read, 0600).mode, 0600u);
  EXPECT_EQ(handover_permissions(FilePermissions{0666, 1, 2}, 0640).mode, 0640u);
  EXPECT_EQ(handover_permissions(read, 0600).group, 2u);
}

// ---------------------------------------------------------------------------
// Array slots
// ---------------------------------------------------------------------------

// Slot 1 a string, slot 2 an array of strings, slot 3 an array of integers,
// slot 4 an array of 32-bit integers: codes 010 110 101 111 000.
constexpr std::array<std::uint16_t, 1> kArrayWords = {0b010'110'101'111'000'0};
// The count of 4 ends the table before the word's fifth code, 000, which would otherwise stand for
// a Decimal slot.
constexpr SlotTable kArrayTable{4, kArrayWords};

TEST(HandoverFileArrays, ArraySlotsAreDimensionedAndFilled) {
  StationDirectory station;
  HandoverName name(testing::environment(std::nullopt, station.prefix()));
  HandoverBytes bytes;
  bytes.string("head");
  // Two dimensions, stride 3, bounds 1 and 2: six strings.
  bytes.letter('A').u16(2).u16(3).u16(1).u16(2).letter('S');
  // The elements carry no letter of their own, only length and text: "a" is 01 00 61 and the empty
  // string is 00 00.
  for (const char* s : {"a", "", "c", "d", "e", "f"}) bytes.u16(std::strlen(s)).raw(s);
  // One dimension, bound 2: three integers in one block.
  bytes.letter('A').u16(1).u16(2).letter('I').raw(std::string("\x01\x00\xFF\xFF\x03\x00", 6));
  // Every bound 0: no elements follow.
  bytes.letter('A').u16(1).u16(0).letter('L');
  // trailer() appends to bytes itself, so the comparison at the end of the test includes the Z.
  write_bytes(name.path(), bytes.trailer().str());

  RecordingRuntime run;
  CommonArea area(kArrayTable);
  load_common(run.runtime, area, name);

  ArrayVariable& strings = area.array(2);
  // Bounds are highest indexes counted from 0, hence (1 + 1) * (2 + 1) = 6 elements.
  ASSERT_EQ(strings.element_count(), 6);
  EXPECT_EQ(strings.elements<StringVar>()[0].view(), "a");
  EXPECT_TRUE(strings.elements<StringVar>()[1].empty());
  EXPECT_EQ(strings.elements<StringVar>()[5].view(), "f");
  EXPECT_EQ(strings.cell().descriptor.stride(1), 3);
  ArrayVariable& integers = area.array(3);
  ASSERT_EQ(integers.element_count(), 3);
  // The second pair of bytes, FF FF, is -1 as a signed 16-bit number.
  EXPECT_EQ(integers.elements<std::int16_t>()[1], -1);
  EXPECT_EQ(area.array(4).element_count(), 0);

  // The writer gives back the same bytes.
  write_common(area, name.path());
  EXPECT_EQ(read_bytes(name.path()), bytes.str());
}

// Loads a hand-over file of these bytes into the area with an array slot:
// "CC", with a text naming what is wrong.
void expect_array_slot_error(const std::string& bytes, const std::string& what) {
  StationDirectory station;
  HandoverName name(testing::environment(std::nullopt, station.prefix()));
  // Stands in for a file left by another program; what is the part of the message the damage must
  // produce.
  write_bytes(name.path(), bytes);
  RecordingRuntime run;
  CommonArea area(kArrayTable);
  try {
    load_common(run.runtime, area, name);
    FAIL() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), codes::kCommonArea);
    EXPECT_THAT(error.text(), HasSubstr(what));
  }
}

TEST(HandoverFileArrays, PlainRecordForAnArraySlotRaisesCommonAreaError) {
  // Slot 1 is a plain string and loads; the second string record then meets the array slot.
  expect_array_slot_error(HandoverBytes().string("head").string("no array").str(),
                          "record letter 'S' at slot 2, which holds an array");
}

TEST(HandoverFileArrays, WrongElementLetterRaisesCommonAreaError) {
  expect_array_slot_error(
      HandoverBytes().string("head").letter('A').u16(1).u16(1).letter('I').str(),
      "slot 2 element letter");
}

TEST(HandoverFileArrays, FreshArraySlotsRoundTrip) {
  StationDirectory station;
  HandoverName name(testing::environment(std::nullopt, station.prefix()));
  CommonArea area(kArrayTable);
  // Arrays that were not dimensioned are written too, in a form the loader accepts and reads back
  // as arrays without elements.
  write_common(area, name.path());
  RecordingRuntime run;
  CommonArea copy(kArrayTable);
  load_common(run.runtime, copy, name);
  EXPECT_EQ(copy.array(2).element_count(), 0);
  EXPECT_FALSE(std::filesystem::exists(name.path()));
}

}  // namespace
}  // namespace krz
