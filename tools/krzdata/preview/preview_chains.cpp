// Reading a station's patients and walking their chains for the preview, with
// the catalogue's positions and the purge's own reading of a link.
#include "preview_chains.hpp"

#include <filesystem>
#include <limits>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_table.hpp"
#include "datafiles/chain_walk.hpp"
#include "datafiles/patient_record.hpp"
#include "datafiles/station_verification.hpp"
#include "datafiles/transaction_scan.hpp"
#include "shared/mapped_records.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;

// The farthest record a count of patients can reach, as the header's
// values are read.
constexpr std::int64_t kFarthestPatientRecord = std::numeric_limits<std::int32_t>::max();

}  // namespace

StationChains::StationChains(const std::string& data_prefix, const std::string& trans_prefix)
    : patients_(data_prefix + std::string(catalogue::kPatients.name),
                catalogue::kPatients.record_length),
      dates_(data_prefix + std::string(catalogue::kDates.name), catalogue::kDates.record_length,
             MappedRecords::Missing::kEmpty) {
  using Missing = MappedRecords::Missing;
  // Both files are locals: they are scanned once into chains_, and every later walk or count asks
  // that table instead of the files.
  MappedRecords first(trans_prefix + std::string(catalogue::kTransactions.name),
                      catalogue::kTransactions.record_length, Missing::kEmpty);
  MappedRecords second(trans_prefix + std::string(catalogue::kTransactions2.name),
                       catalogue::kTransactions2.record_length, Missing::kEmpty);
  krz::scan_transaction_files(first, second, chains_);
}

std::size_t StationChains::last_patient_record() const {
  if (patients_.record_count() == 0) return 0;
  const auto next_free = krz::next_free_patient(patients_.slot(1), values_);
  if (!next_free) return 0;
  // As far as the purge's loop goes, which is not held back by the end of
  // PMAS: the records past it are compared as unreadable.
  return static_cast<std::size_t>(krz::last_patient_record(*next_free, kFarthestPatientRecord));
}

PatientLinks StationChains::patient(std::size_t record) const {
  PatientLinks links;
  if (record < 1 || record > patients_.record_count()) return links;
  const auto read = krz::read_patient_record(patients_.slot(record), values_);
  if (!read) return links;
  links.readable = true;
  links.deleted = read->deleted();
  links.head = read->head();
  links.master_mark = read->master_mark();
  const std::size_t patient = record - 1;
  if (patient >= 1 && static_cast<std::int64_t>(patient) <= dates_.record_count()) {
    if (const auto mark =
            krz::read_dates_mark(dates_.slot(static_cast<std::int64_t>(patient)), values_)) {
      links.dates_mark = *mark;
    }
  }
  return links;
}

// The links that name the chain's records, head first; none when the walk
// does not reach "END" (a missing record, a loop, no link).
std::optional<std::vector<std::string>> StationChains::chain_from(const std::string& head) const {
  const krz::RecordPlace place = krz::place_of_link(head);
  if (!chains_.exists(place)) return std::nullopt;
  std::vector<std::string> links{head};
  const krz::WalkEnd end =
      krz::walk_chain(chains_, chains_.index_of(place),
                      [&](krz::ChainTable::Index record, krz::ChainTable::Index next) {
                        // Each record adds the link to its successor, not its own. For a chain A,
                        // B, C the head names A, A adds B, B adds C and C adds nothing, so the
                        // size equals the number of records.
                        if (next != krz::ChainTable::kEnd && next != krz::ChainTable::kBroken) {
                          links.emplace_back(chains_.link_text(record));
                        }
                        return true;
                      });
  if (end != krz::WalkEnd::kEnd) return std::nullopt;
  return links;
}

FullPurgeNotices full_purge_notices(const std::string& data_prefix, const std::string& trans_prefix,
                                    bool keeps_archive) {
  using Missing = MappedRecords::Missing;
  MappedRecords patients(data_prefix + std::string(catalogue::kPatients.name),
                         catalogue::kPatients.record_length);
  MappedRecords dates(data_prefix + std::string(catalogue::kDates.name),
                      catalogue::kDates.record_length, Missing::kEmpty);
  MappedRecords first(trans_prefix + std::string(catalogue::kTransactions.name),
                      catalogue::kTransactions.record_length, Missing::kEmpty);
  MappedRecords second(trans_prefix + std::string(catalogue::kTransactions2.name),
                       catalogue::kTransactions2.record_length, Missing::kEmpty);
  FullPurgeNotices notices;
  krz::VerificationHooks hooks;
  hooks.keeps_archive = keeps_archive;
  hooks.notice = [&](const krz::StationDefect& notice) {
    using Kind = krz::StationDefect::Kind;
    if (notice.kind == Kind::kRecordsDropped) notices.station.push_back(notice.what);
    if (notice.kind != Kind::kMarkOffChain) return;
    notices.whole_chains[static_cast<std::size_t>(notice.pmas_record - 1)] =
        notice.who + ": " + notice.what;
  };
  krz::ChainTable table;
  krz::verify_station({patients, dates, first, second}, table, hooks);
  return notices;
}

}  // namespace krzdata
