// The shared station verification run on a station's mapped files, with a
// progress bar: the one walk behind krzdata check and krzdata repair.
#pragma once

#include <functional>

#include "commands.hpp"
#include "datafiles/chain_table.hpp"
#include "datafiles/station_verification.hpp"

namespace krzdata {

// Verifies the station of options, whose files must all be there; each
// defect is given to on_defect as it is found, each notice (what a purge
// settles soundly) to on_notice.
krz::VerificationSummary verify_mapped_station(
    const CheckOptions& options, krz::ChainTable& table,
    const std::function<void(const krz::StationDefect&)>& on_defect,
    const std::function<void(const krz::StationDefect&)>& on_notice = {});

}  // namespace krzdata
