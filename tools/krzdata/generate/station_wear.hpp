// The wear of years of the suite's other programs on a planned station:
// marks left on other patients' records where they do not decide the
// purge's start, links into TRANSRC2 written with other selectors, tails
// naming another record of the right file; stale marks that decide the
// start. A worn station still purges soundly; with no wear asked for the
// plan stays as it is.
#pragma once

#include <cstdint>

#include "shared/commands.hpp"
#include "station_plan.hpp"

namespace krzdata {

void wear_station(StationPlan& plan, const StationWear& wear, std::uint64_t seed);

}  // namespace krzdata
