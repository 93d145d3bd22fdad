// The shared station verification run on a station's mapped files, with a
// progress bar: the one walk behind krzdata check and krzdata repair, and
// its defects as data for the repair to plan from.
#pragma once

#include <functional>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "datafiles/station_verification.hpp"
#include "shared/commands.hpp"

namespace krzdata {

// Verifies the station of options, whose files must all be there; each
// defect is given to on_defect as it is found, each notice (what a purge
// settles soundly) to on_notice.
krz::VerificationSummary verify_mapped_station(
    const CheckOptions& options, krz::ChainTable& table,
    const std::function<void(const krz::StationDefect&)>& on_defect,
    const std::function<void(const krz::StationDefect&)>& on_notice = {});

// The defects of the station of options, whose files must all be there, in
// the order check reports them; nothing is printed but the progress. The
// table is left holding every transaction's successor.
std::vector<krz::StationDefect> station_defects(const CheckOptions& options,
                                                krz::ChainTable& table);

}  // namespace krzdata
