// The defects of a station as data, for krzdata repair: the station
// verification that check reports, each defect with the file, record and
// values a repair acts on.
#include "check_defects.hpp"

#include "interrupted_purge.hpp"
#include "station_verification_run.hpp"

namespace krzdata {
namespace {

using Kind = krz::StationDefect::Kind;

// The kinds repair acts on; every other one is left to the operator.
DefectKind kind_of(Kind kind) {
  switch (kind) {
    case Kind::kMissingRecord:
      return DefectKind::kMissingRecord;
    case Kind::kLoop:
      return DefectKind::kLoop;
    case Kind::kSharedRecord:
      return DefectKind::kSharedRecord;
    case Kind::kWrongTail:
      return DefectKind::kWrongTail;
    case Kind::kMarkOffChain:
      return DefectKind::kMarkOffChain;
    case Kind::kHeaderValue:
      return DefectKind::kHeader;
    default:
      return DefectKind::kOther;
  }
}

Defect defect_of(const krz::StationDefect& s) {
  Defect d;
  d.kind = kind_of(s.kind);
  d.patient = s.pmas_record > 1 ? static_cast<std::size_t>(s.pmas_record - 1) : 0;
  d.file = s.file;
  d.record = static_cast<std::size_t>(s.record);
  d.value = s.value;
  d.old_value = s.old_value;
  d.new_value = s.new_value;
  d.chain = s.chain;
  d.other_patient = static_cast<std::size_t>(s.other_patient);
  d.report = s.who + ": " + s.what;
  return d;
}

}  // namespace

std::vector<Defect> find_defects(const CheckOptions& options) {
  std::vector<Defect> defects;
  for (const std::string& line : missing_station_files(options)) {
    Defect d;
    d.report = line;
    defects.push_back(std::move(d));
  }
  if (!defects.empty()) return defects;
  krz::ChainTable table;
  verify_mapped_station(options, table,
                        [&](const krz::StationDefect& s) { defects.push_back(defect_of(s)); });
  return defects;
}

}  // namespace krzdata
