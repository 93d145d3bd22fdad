// Reading a station's patients and walking their chains for the preview, with
// the catalogue's positions and the purge's own reading of a link.
#include "preview_chains.hpp"

#include <filesystem>

#include "datafiles/catalogue.hpp"
#include "datafiles/chain_table.hpp"

namespace krzdata {
namespace {

namespace catalogue = krz::catalogue;

std::optional<RecordView> view_if_present(const std::string& path, int record_length) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  return std::optional<RecordView>(std::in_place, path, static_cast<std::size_t>(record_length));
}

std::string cut(std::string_view text, int position, std::size_t length) {
  return std::string(catalogue::field_at(text, position, length));
}

}  // namespace

StationChains::StationChains(const std::string& data_prefix, const std::string& trans_prefix)
    : patients_(data_prefix + std::string(catalogue::kPatients.name),
                catalogue::kPatients.record_length),
      dates_(view_if_present(data_prefix + std::string(catalogue::kDates.name),
                             catalogue::kDates.record_length)),
      transactions_{view_if_present(trans_prefix + std::string(catalogue::kTransactions.name),
                                    catalogue::kTransactions.record_length),
                    view_if_present(trans_prefix + std::string(catalogue::kTransactions2.name),
                                    catalogue::kTransactions2.record_length)} {}

std::size_t StationChains::last_patient_record() const {
  if (patients_.record_count() == 0) return 0;
  const auto index = static_cast<std::size_t>(catalogue::kNextPatientValue - 1);
  if (krz::decode_slot(patients_.slot(1), values_) || values_.size() <= index ||
      values_[index].kind != krz::SlotValue::Kind::kDecimal) {
    return 0;
  }
  const std::int32_t next_free = krz::decimal_to_long(values_[index].decimal);
  return next_free < 2 ? 0 : static_cast<std::size_t>(next_free - 1);
}

PatientLinks StationChains::patient(std::size_t record) const {
  PatientLinks links;
  if (record < 1 || record > patients_.record_count()) return links;
  if (krz::decode_slot(patients_.slot(record), values_) || values_.empty() ||
      values_[0].kind != krz::SlotValue::Kind::kString) {
    return links;
  }
  const std::string_view text = values_[0].text;
  links.readable = true;
  links.deleted = text == catalogue::kDeletedPatient;
  links.head = cut(text, catalogue::kHeadLinkPosition, catalogue::kLinkLength);
  links.master_mark = cut(text, catalogue::kMasterMarkPosition, catalogue::kLinkLength);
  const std::size_t patient = record - 1;
  if (dates_ && patient >= 1 && patient <= dates_->record_count() &&
      !krz::decode_slot(dates_->slot(patient), values_) && !values_.empty() &&
      values_[0].kind == krz::SlotValue::Kind::kString) {
    links.dates_mark = cut(values_[0].text, catalogue::kDatesMarkPosition, catalogue::kLinkLength);
  }
  return links;
}

// A sound chain takes at most as many steps as both files hold records.
std::optional<std::vector<std::string>> StationChains::chain_from(const std::string& head) const {
  std::vector<std::string> links;
  const std::size_t most_steps = record_count(0) + record_count(1);
  for (std::string link = head; link != catalogue::kEndOfChain;) {
    if (links.size() == most_steps || link.empty()) return std::nullopt;
    const krz::RecordPlace place = krz::place_of_link(link);
    if (place.record < 1 || static_cast<std::size_t>(place.record) > record_count(place.file)) {
      return std::nullopt;
    }
    std::optional<std::string> next = link_in(place.file, static_cast<std::size_t>(place.record));
    if (!next) return std::nullopt;
    links.push_back(std::move(link));
    link = std::move(*next);
  }
  return links;
}

std::optional<std::string> StationChains::link_in(int file, std::size_t record) const {
  if (krz::decode_slot(transactions_[file]->slot(record), values_)) return std::nullopt;
  const std::size_t index = catalogue::transaction_file(file).link_index();
  if (values_.size() <= index || values_[index].kind != krz::SlotValue::Kind::kString) {
    return std::nullopt;
  }
  return std::string(values_[index].text);
}

}  // namespace krzdata
