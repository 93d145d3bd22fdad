// The second pass's patch of records that hold exactly their layout against
// the patch by the statements, which defines it: the same station purged
// both ways leaves every file, the screen, the hand-over and any error
// alike. The stations cross where the patch hands a patient to the
// statements: PMAS, DATES and ACCOUNTS records of other shapes, cleared
// patients, POINTER lines read across its read buffer's end, a second pass
// resumed after a failure at any of its file operations, and a record
// damaged before the resumed pass reads it.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "compared_run.hpp"
#include "datafiles/catalogue.hpp"
#include "purge/second_pass.hpp"
#include "runtime/plain_line.hpp"
#include "runtime/record_file.hpp"
#include "runtime/text_form.hpp"
#include "same_files.hpp"
#include "station.hpp"
#include "tests/runtime/counting_system_calls.hpp"
#include "values/decimal_whole.hpp"

namespace krz::testing {
namespace {

namespace fs = std::filesystem;

using PatchedRun = ComparedRun;

// Fails the file operation of that number.
Fault failing_at(long number) {
  return [number](const SeamCall& call) { return call.number == number ? EIO : 0; };
}

// Fails the second pass's first write-out of PMAS, which no earlier step of
// a full purge writes.
Fault failing_first_patient_write() {
  return [failed = false](const SeamCall& call) mutable {
    if (failed || call.entry != SystemCall::pwrite || !call.path.ends_with("/PMAS")) return 0;
    failed = true;
    return EIO;
  };
}

PatchedRun run_once(Station& station, const Fault& fault = {}) {
  return run_compared(station, fault, [](PurgeRun&) {});
}

using StationBuilder = std::function<void(Station&)>;
// Between a failed run and its rerun: the station as the operator finds it.
using Interlude = std::function<void(Station&)>;

// The station purged both ways; with a fault, the first run fails where it
// says and a second one (after the interlude) finishes it. Gives the
// statements' last run.
PatchedRun expect_same_purge(const StationBuilder& build, const Fault& fault = {},
                             const Interlude& interlude = {}) {
  PatchedRun last[2];
  for (const bool by_statements : {false, true}) {
    Station station;
    station.cache_blocks = 2;  // PMAS and DATES written out in the middle of the pass
    build(station);
    std::optional<SecondPass::StatementsOnly> statements_only;
    if (by_statements) statements_only.emplace();
    last[by_statements] = run_once(station, fault);
    if (!fault) continue;
    if (interlude) interlude(station);
    last[by_statements] = run_once(station);
  }
  expect_alike(last[0], last[1]);
  return last[1];
}

// Every ACCOUNTS record cut to its account value alone, as the suite's own
// stations hold it (the fixture writes a text after it): the record the
// clearing's zero is put into in place.
void cut_accounts_to_their_value(Station& station) {
  const fs::path file = station.trans_dir() / "ACCOUNTS";
  std::string bytes = station.file_bytes(file);
  const auto length = static_cast<std::size_t>(catalogue::kAccounts.record_length);
  constexpr std::size_t kValueBytes = 3;  // the tag and the integer
  for (std::size_t slot = 0; slot < bytes.size(); slot += length) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(slot + kValueBytes),
              bytes.begin() + static_cast<std::ptrdiff_t>(slot + length), '\0');
  }
  std::ofstream(file, std::ios::binary) << bytes;
}

StationBuilder interleaved(unsigned seed, bool accounts_cut = false) {
  return [seed, accounts_cut](Station& station) {
    write_interleaved_station(station, {40, 260, seed, true});
    if (accounts_cut) cut_accounts_to_their_value(station);
  };
}

// Record n of a patient file rewritten with these values in front of what
// it holds after them.
void rewrite(const fs::path& file, const catalogue::DataFile& of, std::int32_t record,
             std::string_view descriptor, std::initializer_list<OutValue> values) {
  RecordFile records(file.string(), of.record_length, of.channel, FileHandle::Mode::kExisting);
  records.write_record(record, descriptor, values);
  records.close();
}

TEST(SecondPassPaths, InterleavedStationsWithClearedPatientsAlike) {
  for (const bool accounts_cut : {false, true}) {
    for (const unsigned seed : {1u, 7u, 12345u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (accounts_cut ? ", accounts cut" : ""));
      expect_same_purge(interleaved(seed, accounts_cut));
    }
  }
}

// POINTER longer than its read buffer: the line across the buffer's end is
// read by the statements' read, the lines after it taken plainly again.
TEST(SecondPassPaths, PointerAcrossItsReadBufferAlike) {
  const PatchedRun statements = expect_same_purge([](Station& s) {
    write_interleaved_station(s, {2000, 5000, 99, true});
    cut_accounts_to_their_value(s);
  });
  EXPECT_EQ(statements.result.started, "ZAMENU") << statements.error_text;
}

// The record numbers of a POINTER entry's patient taken at once against
// the decimal arithmetic, on both sides of what is a record number.
TEST(SecondPassPaths, PatientRecordNumbersAsTheDecimalArithmetic) {
  std::vector<Decimal> records;
  for (const char* text :
       {"2", "3", "17", "1", "0", "-0", "-5", "0.5", "1.5", "2.4", "17.5", "1.99999", "2147483647",
        "2147483648", "4294967297", "1E13", "99999999999999"}) {
    records.push_back(*parse_text_number(text));
  }
  // 17 with a leading zero digit, as a number from outside may stand.
  records.push_back(whole::from_packed_digits(Decimal::kExponentBias + 3, 0x017ull << 44));
  const auto expect_as_arithmetic = [](const PatientRecordNumbers& numbers, const Decimal& record) {
    EXPECT_EQ(numbers.patient, decimal_to_long(record)) << decimal_to_long(record);
    EXPECT_EQ(numbers.dates, decimal_to_long(decimal_subtract(record, decimal_from_integer(1))))
        << decimal_to_long(record);
  };
  for (const Decimal& record : records) {
    expect_as_arithmetic(patient_record_numbers(record), record);
  }
  // The same numbers as a plain line's, with the whole number beside them.
  for (const char* text :
       {"2\n", "3\n", "17\n", "1\n", "0\n", "-0\n", "-5\n", "-2147483648\n", "2147483647\n",
        "2147483648\n", "4294967297\n", "99999999999999\n", "00000000000017\n"}) {
    std::array<PlainField, kMostPlainFields> fields;
    ASSERT_NE(take_plain_line(text, "b", fields), 0u) << text;
    expect_as_arithmetic(patient_record_numbers(fields[0].number, fields[0].whole),
                         fields[0].number);
  }
}

// Records that the patch leaves to the statements, each on a kept and on a
// cleared patient of the same station.
TEST(SecondPassPaths, RecordsOfOtherShapesAlike) {
  using catalogue::kDates, catalogue::kPatients;
  const StringVar short_text = [] {
    StringVar s;
    rt_let_part(s, std::string(150, 'p'));
    return s;
  }();
  const StringVar just_past_the_mark = [] {
    StringVar s;
    rt_let_part(s, std::string(194, 'q'));
    return s;
  }();
  const StringVar dates_short = [] {
    StringVar s;
    rt_let_part(s, std::string(125, 'd'));
    return s;
  }();
  struct Case {
    std::string what;
    std::function<void(Station&, int patient)> change;
  };
  std::vector<Case> cases = {
      {"a PMAS text with a value after it",
       [](Station& s, int n) {
         StringVar text;
         rt_let_part(text, Station::make_patient_text({}, n).substr(0, 190));
         rewrite(s.data_dir() / "PMAS", kPatients, n + 1, "si", {text, std::int16_t{7}});
       }},
      {"a PMAS text ending before the head link",
       [&](Station& s, int n) {
         rewrite(s.data_dir() / "PMAS", kPatients, n + 1, "s", {short_text});
       }},
      {"a PMAS text ending with the master mark",
       [&](Station& s, int n) {
         rewrite(s.data_dir() / "PMAS", kPatients, n + 1, "s", {just_past_the_mark});
       }},
      {"a PMAS text holding a zero byte",
       [](Station& s, int n) {
         std::string bytes = Station::make_patient_text({}, n);
         bytes[40] = '\0';
         StringVar text;
         rt_let_part(text, bytes);
         rewrite(s.data_dir() / "PMAS", kPatients, n + 1, "s", {text});
       }},
      {"a DATES text cut inside its mark",
       [&](Station& s, int n) {
         rewrite(s.data_dir() / "DATES", kDates, n, "siii",
                 {dates_short, std::int16_t{1}, std::int16_t{-2}, std::int16_t{3}});
       }},
      {"a DATES record with a fifth value",
       [&](Station& s, int n) {
         rewrite(s.data_dir() / "DATES", kDates, n, "siiii",
                 {dates_short, std::int16_t{1}, std::int16_t{2}, std::int16_t{3}, std::int16_t{4}});
       }},
  };
  // ACCOUNTS records the clearing's zero is not put into in place, on a
  // station whose other records hold their value alone.
  const auto cut_then = [](std::function<void(Station&, int)> change) {
    return [change](Station& s, int n) {
      cut_accounts_to_their_value(s);
      change(s, n);
    };
  };
  const auto accounts_slot = [](Station& s, int n, std::string_view bytes) {
    const fs::path file = s.trans_dir() / "ACCOUNTS";
    std::string all = s.file_bytes(file);
    const auto length = static_cast<std::size_t>(catalogue::kAccounts.record_length);
    std::string slot(bytes);
    slot.resize(length, '\0');
    all.replace(static_cast<std::size_t>(n - 1) * length, length, slot);
    std::ofstream(file, std::ios::binary) << all;
  };
  cases.push_back({"an ACCOUNTS record with a second value", cut_then([](Station& s, int n) {
                     rewrite(s.trans_dir() / "ACCOUNTS", catalogue::kAccounts, n, "ii",
                             {std::int16_t{4}, std::int16_t{5}});
                   })});
  cases.push_back({"an ACCOUNTS record holding a text", cut_then([&](Station& s, int n) {
                     accounts_slot(s, n, {"S\2\0ab", 5});
                   })});
  cases.push_back({"an ACCOUNTS record of a damaged tag",
                   cut_then([&](Station& s, int n) { accounts_slot(s, n, "Q\1\0"); })});
  cases.push_back(
      {"an ACCOUNTS record with bytes after its value", cut_then([&](Station& s, int n) {
         accounts_slot(s, n, {"I\1\0\0\7", 5});
       })});
  cases.push_back({"an ACCOUNTS record with bytes after its text", [&](Station& s, int n) {
                     accounts_slot(s, n, {"I\1\0S\2\0AC\0\x09", 10});
                   }});
  cases.push_back({"an ACCOUNTS record of a text before its value", [&](Station& s, int n) {
                     accounts_slot(s, n, {"S\2\0ACI\1\0", 8});
                   }});
  cases.push_back({"ACCOUNTS ending before the patient's record", cut_then([](Station& s, int n) {
                     fs::resize_file(
                         s.trans_dir() / "ACCOUNTS",
                         static_cast<std::uintmax_t>(n - 1) * catalogue::kAccounts.record_length);
                   })});
  // Texts of the lengths around those whose rewrite keeps their length,
  // the one way the links are put in place: one short of the last link's
  // end, at it, at the longest a rewrite keeps and past it (DATES).
  for (const int length : {193, 194, 207}) {
    cases.push_back(
        {"a PMAS text of length " + std::to_string(length), [length](Station& s, int n) {
           StringVar text;
           rt_let_part(text, std::string(static_cast<std::size_t>(length), 'l'));
           rewrite(s.data_dir() / "PMAS", kPatients, n + 1, "s", {text});
         }});
  }
  for (const int length : {127, 128, 130, 131}) {
    cases.push_back(
        {"a DATES text of length " + std::to_string(length), [length](Station& s, int n) {
           StringVar text;
           rt_let_part(text, std::string(static_cast<std::size_t>(length), 'e'));
           rewrite(s.data_dir() / "DATES", kDates, n, "siii",
                   {text, std::int16_t{5}, std::int16_t{6}, std::int16_t{7}});
         }});
  }
  for (const Case& c : cases) {
    for (const int patient : {3, 5, 8, 13, 21}) {
      SCOPED_TRACE(c.what + ", patient " + std::to_string(patient));
      expect_same_purge([&](Station& s) {
        write_interleaved_station(s, {24, 150, 7, true});
        c.change(s, patient);
      });
    }
  }
}

// A failure at each file operation of a run in turn (the second pass's
// among them), then the rerun that finishes the purge.
TEST(SecondPassPaths, ResumedSecondPassesAlike) {
  for (const bool accounts_cut : {false, true}) {
    const StationBuilder build = [accounts_cut](Station& s) {
      write_interleaved_station(s, {24, 150, 12345, true});
      if (accounts_cut) cut_accounts_to_their_value(s);
    };
    Station probe;
    probe.cache_blocks = 2;
    build(probe);
    probe.write_handover();
    long operations = 0;
    {
      CountingSystemCalls seam;
      probe.on_program_start = [&seam] { seam.stop(); };
      probe.run_in_process([](PurgeRun&) {});
      operations = seam.calls();
    }
    ASSERT_GT(operations, 40);
    for (long k = operations - 60; k <= operations; ++k) {
      SCOPED_TRACE("failing at operation " + std::to_string(k) +
                   (accounts_cut ? ", accounts cut" : ""));
      expect_same_purge(build, failing_at(k));
    }
  }
}

// Between the failed run and the rerun, a patient's PMAS record is damaged
// (its tag overwritten): the resumed pass stops at it with the statements'
// report, or passes over a patient it no longer patches.
TEST(SecondPassPaths, RecordDamagedBeforeTheResumedPassAlike) {
  int stopped = 0;
  for (const int patient : {1, 6, 23}) {
    SCOPED_TRACE("patient " + std::to_string(patient));
    const PatchedRun statements = expect_same_purge(
        [](Station& s) {
          write_interleaved_station(s, {24, 150, 12345, true});
        },
        failing_first_patient_write(),
        [patient](Station& s) {
          std::string bytes = s.file_bytes(s.data_dir() / "PMAS");
          bytes[static_cast<std::size_t>(patient * catalogue::kPatients.record_length)] = 'Q';
          std::ofstream(s.data_dir() / "PMAS", std::ios::binary) << bytes;
        });
    stopped += statements.result.started == "ZAFAIL";
  }
  EXPECT_GT(stopped, 0);
}

// Between the failed run and the rerun, POINTER's record numbers are
// rewritten: with leading zeros on every line, or one line's number made the
// header's record, zero, negative, past the record numbers or no whole
// number. The resumed pass shows, patches and reports each as the
// statements do.
TEST(SecondPassPaths, PointerRecordsRewrittenBeforeTheResumedPassAlike) {
  struct Rewrite {
    const char* name;
    std::function<std::string(std::size_t line, const std::string& record)> record;
  };
  const auto on_line_five = [](const char* record) {
    return [record](std::size_t line, const std::string& old) {
      return line == 5 ? std::string(record) : old;
    };
  };
  const Rewrite rewrites[] = {
      {"leading zeros", [](std::size_t, const std::string& old) { return "000" + old; }},
      {"the header's record", on_line_five("1")},
      {"zero", on_line_five("0")},
      {"negative", on_line_five("-3")},
      {"past the record numbers", on_line_five("2147483648")},
      {"no whole number", on_line_five("17.5")},
  };
  for (const Rewrite& rewrite : rewrites) {
    SCOPED_TRACE(rewrite.name);
    expect_same_purge(
        [](Station& s) {
          write_interleaved_station(s, {24, 150, 12345, true});
        },
        failing_first_patient_write(),
        [&rewrite](Station& s) {
          const fs::path file = s.trans_dir() / "POINTER";
          const std::string bytes = s.file_bytes(file);
          std::string rewritten;
          std::size_t line = 0;
          for (std::size_t at = 0; at < bytes.size(); ++line) {
            const std::size_t comma = bytes.find(',', at);
            const std::size_t end = bytes.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            rewritten += rewrite.record(line, bytes.substr(at, comma - at));
            rewritten += bytes.substr(comma, end + 1 - comma);
            at = end + 1;
          }
          ASSERT_GT(line, 5u);
          std::ofstream(file, std::ios::binary) << rewritten;
        });
  }
}

}  // namespace
}  // namespace krz::testing
