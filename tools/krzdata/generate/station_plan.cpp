// Planning the patients and the interleaved chains of a synthetic station.
#include "station_plan.hpp"

#include "datafiles/chain_table.hpp"

#include "shared/tool_error.hpp"

namespace krzdata {
namespace {

// Shares of the patients, in percent.
constexpr std::uint32_t kDeletedPercent = 3;
// One roll of 0 to 99 decides the kind, so the shares are compared cumulatively: 0 to 2 is
// deleted, 3 to 7 chainless, and 8 to 99 keeps the default, a patient with a chain.
constexpr std::uint32_t kChainlessPercent = 5;
// Shares of the mark modes among the patients with a chain: "0", then "1";
// the rest have "2".
constexpr std::uint32_t kModeZeroPercent = 15;
constexpr std::uint32_t kModeOnePercent = 35;
// Marks left empty.
constexpr std::uint32_t kNoMasterMarkPercent = 20;
constexpr std::uint32_t kNoDatesMarkPercent = 25;
// Transactions that go to the first file.
constexpr std::uint32_t kFirstFilePercent = 55;

void choose_kinds(std::vector<PlannedPatient>& patients, Random& random) {
  for (PlannedPatient& p : patients) {
    const std::uint32_t roll = random.below(100);
    if (roll < kDeletedPercent) {
      p.kind = PlannedPatient::Kind::kDeleted;
    } else if (roll < kDeletedPercent + kChainlessPercent) {
      p.kind = PlannedPatient::Kind::kChainless;
    }
    // Drawn for patients without a chain too, so each patient takes two draws here whatever its
    // kind.
    const std::uint32_t mode = random.below(100);
    p.mark_mode = mode < kModeZeroPercent                     ? '0'
                  : mode < kModeZeroPercent + kModeOnePercent ? '1'
                                                              : '2';
  }
}

// Lengths from 1 to 2k - 1, k chosen so that the patients average about
// average_length transactions each, counting those without a chain.
std::uint64_t choose_lengths(std::vector<PlannedPatient>& patients, std::uint32_t average_length,
                             Random& random) {
  std::uint64_t with_chain = 0;
  for (const PlannedPatient& p : patients) with_chain += p.kind == PlannedPatient::Kind::kWithChain;
  // Nobody to carry transactions: the lengths stay 0, and the division below would be by zero.
  if (with_chain == 0) return 0;
  const std::uint64_t wanted = static_cast<std::uint64_t>(patients.size()) * average_length;
  // Rounded to the nearest whole number. With 100 patients, 92 of them with a chain, and an
  // average of 10, k is (1000 + 46) / 92 = 11; lengths then run from 1 to 21 and average 11, about
  // 1012 transactions in all.
  const auto k = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, (wanted + with_chain / 2) / with_chain));
  std::uint64_t total = 0;
  for (PlannedPatient& p : patients) {
    if (p.kind != PlannedPatient::Kind::kWithChain) continue;
    p.length = random.between(1, 2 * k - 1);
    // Position 0 matches no append, as plan_station counts positions from 1, so such a mark stays
    // kNoPlace.
    p.master_position = random.percent(kNoMasterMarkPercent) ? 0 : random.between(1, p.length);
    p.dates_position = random.percent(kNoDatesMarkPercent) ? 0 : random.between(1, p.length);
    total += p.length;
  }
  return total;
}

}  // namespace

std::string link_text(PackedPlace place, char odd_selector) {
  if (place == kNoPlace) return "0000000";
  // Must come before file_of: kEndPlace has the second file's bit set and would pass for a record
  // there.
  if (place == kEndPlace) return "END";
  std::string text = krz::link_naming({file_of(place), record_of(place)});
  if (file_of(place) == 1 && odd_selector != 0) text[0] = odd_selector;
  return text;
}

StationPlan plan_station(std::uint32_t patients, std::uint32_t average_length, Random& random) {
  StationPlan plan;
  plan.patients.resize(patients);
  choose_kinds(plan.patients, random);
  const std::uint64_t total = choose_lengths(plan.patients, average_length, random);
  // This bound is also what lets plan_station move a transaction to the other file when one is
  // full: the other must then still have room.
  if (total > 2ull * kMaxRecordsPerFile) {
    throw ToolError(std::to_string(total) + " transactions do not fit two files of " +
                    std::to_string(kMaxRecordsPerFile) + " records (six-digit links)");
  }

  // The order of the appends: every patient once per transaction, shuffled.
  std::vector<std::uint32_t> appends;
  appends.reserve(total);
  for (std::uint32_t n = 1; n <= patients; ++n) {
    appends.insert(appends.end(), plan.patients[n - 1].length, n);
  }
  // A Fisher-Yates shuffle from the back: each step swaps the last open entry with one at or
  // before it.
  for (std::size_t i = appends.size(); i > 1; --i) {
    std::swap(appends[i - 1], appends[random.below(static_cast<std::uint32_t>(i))]);
  }

  for (int file = 0; file < 2; ++file) {
    plan.next[file].reserve(total + 1);
    plan.next[file].push_back(kNoPlace);
    plan.owner[file].reserve(total + 1);
    plan.owner[file].push_back(0);
  }
  std::vector<std::uint32_t> appended(patients, 0);
  for (std::uint32_t n : appends) {
    PlannedPatient& p = plan.patients[n - 1];
    int file = random.percent(kFirstFilePercent) ? 0 : 1;
    if (plan.record_count(file) == kMaxRecordsPerFile) file = 1 - file;
    // Taken before the push below, which raises record_count.
    const PackedPlace place = pack_place(file, plan.record_count(file) + 1);
    // Each new record ends its chain until the patient's next append overwrites this entry with
    // its own place.
    plan.next[file].push_back(kEndPlace);
    plan.owner[file].push_back(n);
    if (appended[n - 1] == 0) {
      p.head = place;
    } else {
      // The old tail may lie in either file, so its file and record are both unpacked from p.tail,
      // which must not be moved to the new place before this.
      plan.next[file_of(p.tail)][record_of(p.tail)] = place;
    }
    p.tail = place;
    const std::uint32_t position = ++appended[n - 1];
    if (position == p.master_position) p.master_mark = place;
    if (position == p.dates_position) p.dates_mark = place;
  }
  return plan;
}

}  // namespace krzdata
