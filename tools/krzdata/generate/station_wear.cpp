// Wearing a planned station, from a random stream of its own so that the
// rest of the station keeps its bytes.
#include "station_wear.hpp"

namespace krzdata {
namespace {

constexpr std::uint64_t kWearStream = 0x57454152;
constexpr char kOtherSelectors[] = {'X', '2', '5', '9'};

// A record of another patient's chain, or none after a few tries (a
// station of one chain has none).
PackedPlace record_of_another_chain(const StationPlan& plan, std::uint32_t patient,
                                    Random& random) {
  for (int tries = 0; tries < 8; ++tries) {
    const int file = static_cast<int>(random.below(2));
    if (plan.record_count(file) == 0) continue;
    const std::uint32_t record = random.between(1, plan.record_count(file));
    if (plan.owner[file][record] != patient) return pack_place(file, record);
  }
  return kNoPlace;
}

// The walk from a master mark of mode "2" on another chain reaches that
// chain's end without meeting the dates mark, so the dates mark starts the
// copy; a dates mark of mode "1" is not in force at all.
void leave_stray_mark(const StationPlan& plan, std::uint32_t patient, PlannedPatient& p,
                      Random& random) {
  const PackedPlace stray = record_of_another_chain(plan, patient, random);
  if (stray == kNoPlace) return;
  if (p.mark_mode == '2' && p.dates_mark != kNoPlace && p.dates_mark != p.head) {
    p.master_mark = stray;
  } else if (p.mark_mode == '1') {
    p.dates_mark = stray;
  }
}

// The mark that decides the start left on another patient's record: the
// rules would copy from there, so the full purge keeps the whole chain. A
// mode "2" master mark at the head decides alone and is left as it is.
void leave_stale_mark(const StationPlan& plan, std::uint32_t patient, PlannedPatient& p,
                      Random& random) {
  const PackedPlace stale = record_of_another_chain(plan, patient, random);
  if (stale == kNoPlace) return;
  if (p.mark_mode == '1') {
    p.master_mark = stale;
  } else if (p.mark_mode == '2' && p.master_mark != p.head) {
    p.dates_mark = stale;
  }
}

// The copy takes only the old tail's selector: another record of the same
// file gives the same new tail.
void misplace_tail(const StationPlan& plan, PlannedPatient& p, Random& random) {
  const int file = file_of(p.tail);
  p.tail = pack_place(file, random.between(1, plan.record_count(file)));
}

}  // namespace

void wear_station(StationPlan& plan, const StationWear& wear, std::uint64_t seed) {
  if (wear.stray_marks == 0 && wear.other_selectors == 0 && wear.wrong_tails == 0 &&
      wear.stale_marks == 0) {
    return;
  }
  Random random(seed ^ kWearStream);
  for (std::uint32_t n = 1; n <= plan.patients.size(); ++n) {
    PlannedPatient& p = plan.patients[n - 1];
    if (p.kind != PlannedPatient::Kind::kWithChain) continue;
    if (random.percent(wear.stray_marks)) leave_stray_mark(plan, n, p, random);
    if (random.percent(wear.other_selectors)) {
      p.odd_selector = kOtherSelectors[random.below(sizeof kOtherSelectors)];
    }
    if (random.percent(wear.wrong_tails)) misplace_tail(plan, p, random);
    // Asked only when wanted, so that a station without it keeps its bytes.
    if (wear.stale_marks > 0 && random.percent(wear.stale_marks)) {
      leave_stale_mark(plan, n, p, random);
    }
  }
}

}  // namespace krzdata
