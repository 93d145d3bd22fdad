// The copy's tight loop for plain records, and its second pass putting each
// part in order by the numbers the first noted, against the general way,
// which defines them (every record by its values or its slot, the numbers
// found in the table again): the same station purged both ways leaves every
// file, the screen, the hand-over and any error alike. The stations cross where the
// loop hands a record to the general way: records stored with other
// numeric letters or holding a value more than their layout, links of an
// odd selector or read by their value, windows and read runs of a few
// records, and failures of the copy's reads and writes, each run again.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "compared_run.hpp"
#include "datafiles/catalogue.hpp"
#include "purge/file_order_copy.hpp"
#include "runtime/channels.hpp"
#include "same_files.hpp"
#include "station.hpp"
#include "tests/runtime/counting_system_calls.hpp"

namespace krz::testing {
namespace {

using CopiedRun = ComparedRun;

// Fails the n-th call of `entry` on a file whose path ends in `suffix`.
Fault failing(SystemCall entry, std::string suffix, long n) {
  return [entry, suffix, n, seen = 0L](const SeamCall& call) mutable {
    if (call.entry != entry || !call.path.ends_with(suffix)) return 0;
    return ++seen == n ? EIO : 0;
  };
}

CopiedRun run_once(Station& station, FileOrderCopySizes sizes, const Fault& fault = {}) {
  return run_compared(station, fault, [&](PurgeRun& run) { run.set_copy_sizes(sizes); });
}

using StationBuilder = std::function<void(Station&)>;

// The station purged both ways; with a fault, the first run fails where it
// says and a second one finishes it. Gives the general way's last run.
CopiedRun expect_same_purge(const StationBuilder& build, FileOrderCopySizes sizes,
                            const Fault& fault = {}) {
  CopiedRun last[2];
  for (const bool general_way : {false, true}) {
    Station station;
    build(station);
    std::optional<FileOrderCopy::GeneralWayOnly> general_only;
    if (general_way) general_only.emplace();
    last[general_way] = run_once(station, sizes, fault);
    if (!fault) continue;
    // The fault must strike for the case to cross the copy's failure.
    EXPECT_EQ(last[general_way].result.started, "ZAFAIL");
    last[general_way] = run_once(station, sizes);
  }
  expect_alike(last[0], last[1]);
  return last[1];
}

// What a record of a transaction file is made to hold instead of its
// layout's plain values, every `every`-th record from `first` on.
enum class Oddity {
  kOtherNumericLetters,  // Decimals where the layout reads integers
  kOneValueMore,         // an integer after the layout's values
  kOddSelector,          // a link to TRANSRC2 under "7" instead of "1"
  kLinkByValue,          // the link's number without its leading zeros
};

// The link text the oddity gives a link of a selector and six digits (any
// other is kept).
std::string odd_link(Oddity oddity, const std::string& link) {
  if (link.size() != 7) return link;
  if (oddity == Oddity::kOddSelector) return link[0] == '1' ? "7" + link.substr(1) : link;
  if (oddity == Oddity::kLinkByValue)
    return link.substr(0, 1) + std::to_string(std::stoi(link.substr(1)));
  return link;
}

// Records are read with the layout, or for other numeric letters as
// Decimals wherever the layout reads integers, and written back as the
// oddity says; a record they would not fit in is left as it was.
void make_odd(const Station& station, int file, Oddity oddity, int first, int every) {
  const catalogue::DataFile& old_file = catalogue::transaction_file(file).old_file;
  const bool decimals = oddity == Oddity::kOtherNumericLetters;
  const char* read_as =
      file == 0 ? (decimals ? "sbsbbsb" : "sisbbsi") : (decimals ? "sssbsbbsb" : "sssbsbbsi");
  const std::string write_as = std::string(read_as) + (oddity == Oddity::kOneValueMore ? "i" : "");
  const int channel = old_file.channel;
  Channels channels;
  channels.open(make_temp((station.trans_dir() / std::string(old_file.name)).string()),
                old_file.record_length, channel);
  StringVar a, b, c, d, link;
  std::int16_t i1 = 0, i2 = 0;
  const std::int16_t extra = 5;
  Decimal n1, n2, n3, n4, n5;
  for (std::int32_t record = first; record <= channels.record_count(channel); record += every) {
    try {
      if (file == 0 && decimals) {
        channels.read_record(channel, record, read_as, {a, n4, b, n1, n2, link, n5});
        rt_let(link, make_temp(odd_link(oddity, std::string(link.view()))));
        channels.write_record(channel, record, write_as, {a, n4, b, n1, n2, link, n5});
      } else if (file == 0) {
        channels.read_record(channel, record, read_as, {a, i1, b, n1, n2, link, i2});
        rt_let(link, make_temp(odd_link(oddity, std::string(link.view()))));
        channels.write_record(channel, record, write_as, {a, i1, b, n1, n2, link, i2, extra});
      } else if (decimals) {
        channels.read_record(channel, record, read_as, {a, b, c, n1, d, n2, n3, link, n5});
        rt_let(link, make_temp(odd_link(oddity, std::string(link.view()))));
        channels.write_record(channel, record, write_as, {a, b, c, n1, d, n2, n3, link, n5});
      } else {
        channels.read_record(channel, record, read_as, {a, b, c, n1, d, n2, n3, link, i2});
        rt_let(link, make_temp(odd_link(oddity, std::string(link.view()))));
        channels.write_record(channel, record, write_as, {a, b, c, n1, d, n2, n3, link, i2, extra});
      }
    } catch (const RuntimeError& error) {
      if (error.code() != codes::kRecordLayout) throw;
    }
  }
  channels.close(channel);
}

StationBuilder interleaved_with(unsigned seed, std::vector<Oddity> oddities) {
  return [seed, oddities](Station& station) {
    write_interleaved_station(station, {40, 260, seed, true});
    int first = 1;
    for (const Oddity oddity : oddities) {
      for (int file = 0; file < 2; ++file) make_odd(station, file, oddity, first, 5);
      ++first;
    }
  };
}

// The copy's own sizes, windows and runs of one record, of a few records,
// and a run longer than the window.
const FileOrderCopySizes kSizes[] = {{}, {1, 1}, {1000, 300}, {2 << 10, 16 << 10}};

TEST(CopyPaths, PlainAndOddRecordsAlikeInAnyWindows) {
  const std::vector<Oddity> every_oddity = {Oddity::kOtherNumericLetters, Oddity::kOneValueMore,
                                            Oddity::kOddSelector, Oddity::kLinkByValue};
  for (const unsigned seed : {1u, 7u, 12345u}) {
    for (const bool odd : {false, true}) {
      for (const FileOrderCopySizes& sizes : kSizes) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (odd ? ", odd records" : "") + ", window " +
                     std::to_string(sizes.window_bytes) + ", run " +
                     std::to_string(sizes.run_bytes));
        const CopiedRun general = expect_same_purge(
            interleaved_with(seed, odd ? every_oddity : std::vector<Oddity>{}), sizes);
        EXPECT_EQ(general.result.started, "ZAMENU");
      }
    }
  }
}

// A failed read of an old file or of a part of a new one, a failed write of
// a bucket or a window, early and late in the copy: the error is the
// general way's, and the rerun finishes alike.
TEST(CopyPaths, FailuresMidCopyAlike) {
  struct Case {
    SystemCall entry;
    const char* file;
    long n;
  };
  const Case cases[] = {
      {SystemCall::pwrite, "/TRANS", 1},  {SystemCall::pwrite, "/TRANS", 9},
      {SystemCall::pwrite, "/TRANS2", 4}, {SystemCall::pread, "/TRANS", 3},
      {SystemCall::pread, "/TRANS2", 7},  {SystemCall::pread, "/TRANSRC2", 30},
  };
  const StationBuilder station =
      interleaved_with(7u, {Oddity::kOtherNumericLetters, Oddity::kOddSelector});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.entry)) + " " + c.file + " #" + std::to_string(c.n));
    const CopiedRun general =
        expect_same_purge(station, {1000, 300}, failing(c.entry, c.file, c.n));
    EXPECT_EQ(general.result.started, "ZAMENU");
  }
}

}  // namespace
}  // namespace krz::testing
