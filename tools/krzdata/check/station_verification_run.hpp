// The shared station verification run on a station's mapped files, with a
// progress bar: the one walk behind krzdata check and krzdata repair, and
// its defects as data for the repair to plan from.
#pragma once

#include <functional>
#include <vector>

#include "datafiles/chain_table.hpp"
#include "datafiles/station_verification.hpp"
#include "shared/commands.hpp"
#include "shared/mapped_file.hpp"

namespace krzdata {

// Verifies the station of options, whose files must all be there; each
// defect is given to on_defect as it is found, each notice (what a purge
// settles soundly) to on_notice. cut: how a record cut short at the end of
// a file is read (a repair's dry run reads the files as its salvage would
// leave them).
krz::VerificationSummary verify_mapped_station(
    const CheckOptions& options, krz::ChainTable& table,
    const std::function<void(const krz::StationDefect&)>& on_defect,
    const std::function<void(const krz::StationDefect&)>& on_notice = {},
    RecordView::Cut cut = RecordView::Cut::kRefused);

// Whether the next full purge of the station archives what it drops (its
// status directory holds krz-archive); false where that cannot be told,
// which check names as a refusal of its own.
bool keeps_archive(const CheckOptions& options);

// The defects of the station of options, whose files must all be there, in
// the order check reports them; nothing is printed but the progress. The
// table is left holding every transaction's successor.
std::vector<krz::StationDefect> station_defects(const CheckOptions& options,
                                                krz::ChainTable& table);

}  // namespace krzdata
