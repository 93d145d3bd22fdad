// The value names of each layout of the catalogue. Values whose meaning the
// run does not know, because it carries them unchanged, are named by their
// place in the record ("value_3").
#include "datafiles/field_names.hpp"

namespace krz::catalogue {
namespace {

// Pairs the catalogue's layouts with arrays of value names, ties them to files in one table, and
// answers lookups by file name and then by field name. A caller takes a NamedFile from named_file,
// picks a layout with of_record, and passes it to field_named or value_field. Names match
// descriptor letters by position alone, so reordering a layout means reordering its array.
constexpr std::string_view kStatusNames[] = {"last_full_purge", "interval"};
constexpr std::string_view kHeaderNames[] = {
    "value_1",  "value_2",  "next_patient", "next_transaction", "next_transaction2", "value_6",
    "value_7",  "value_8",  "value_9",      "value_10",         "value_11",          "value_12",
    "value_13", "value_14", "value_15",     "value_16"};
constexpr std::string_view kPatientNames[] = {"patient_text"};
constexpr std::string_view kDatesNames[] = {"dates_text", "value_2", "value_3", "value_4"};
constexpr std::string_view kAccountsNames[] = {"account_value"};
constexpr std::string_view kTransactionNames[] = {"value_1", "value_2", "value_3", "value_4",
                                                  "value_5", "link",    "value_7"};
constexpr std::string_view kTransaction2Names[] = {
    "value_1", "value_2", "value_3", "value_4", "value_5", "value_6", "value_7", "link", "value_9"};
constexpr std::string_view kPointerNames[] = {"patient_record", "head_link", "tail_link",
                                              "master_mark", "dates_mark"};
constexpr std::string_view kBillingNames[] = {"patient_record"};

// The catalogue numbers values from 1 and the arrays start at 0, hence the - 1. Moving one of
// these five names without its constant stops the build.
static_assert(kHeaderNames[kNextPatientValue - 1] == "next_patient");
static_assert(kHeaderNames[kNextTransactionValue - 1] == "next_transaction");
static_assert(kHeaderNames[kNextTransaction2Value - 1] == "next_transaction2");
static_assert(kTransactionNames[kTransactionLinkValue - 1] == "link");
static_assert(kTransaction2Names[kTransaction2LinkValue - 1] == "link");

constexpr NamedLayout kStatusRecord{kStatusLayout, kStatusNames, kNoText, {}};
constexpr NamedLayout kHeaderRecord{kHeaderLayout, kHeaderNames, kNoText, {}};
// The 0 says the cuts lie in value 0: a name from kPatientTextFields resolves to value 0 with its
// cut, while "patient_text" resolves to value 0 with none.
constexpr NamedLayout kPatientRecord{kPatientLayout, kPatientNames, 0, kPatientTextFields};
constexpr NamedLayout kDatesRecord{kDatesLayout, kDatesNames, 0, kDatesTextFields};
constexpr NamedLayout kAccountsRecord{kAccountsLayout, kAccountsNames, kNoText, {}};
constexpr NamedLayout kTransactionRecord{kTransactionLayout, kTransactionNames, kNoText, {}};
constexpr NamedLayout kTransaction2Record{kTransaction2Layout, kTransaction2Names, kNoText, {}};
constexpr NamedLayout kPointerRecord{kPointerLayout, kPointerNames, kNoText, {}};
constexpr NamedLayout kBillingRecord{kBillingLayout, kBillingNames, kNoText, {}};

struct FileEntry {
  const DataFile& file;
  NamedFile layouts;
};

constexpr FileEntry kFiles[] = {
    {kStatus, {nullptr, &kStatusRecord}},
    {kPatients, {&kHeaderRecord, &kPatientRecord}},
    {kDates, {nullptr, &kDatesRecord}},
    {kAccounts, {nullptr, &kAccountsRecord}},
    {kTransactions, {nullptr, &kTransactionRecord}},
    {kTransactions2, {nullptr, &kTransaction2Record}},
    {kNewTransactions, {nullptr, &kTransactionRecord}},
    {kNewTransactions2, {nullptr, &kTransaction2Record}},
    {kPointer, {nullptr, &kPointerRecord}},
    {kBilling, {nullptr, &kBillingRecord}},
};

// The entries stand in the catalogue's order of the files, each under its
// file's name, and each transaction file's records name the layout its copy
// reads: a file added, dropped or moved in one table and not the other, or
// a layout changed in one place, does not compile.
constexpr const FileEntry* entry_named(std::string_view name) {
  for (const FileEntry& entry : kFiles) {
    if (entry.file.name == name) return &entry;
  }
  return nullptr;
}
static_assert([] {
  if (std::size(kFiles) != std::size(kAllFiles)) return false;
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    if (kFiles[i].file.name != kAllFiles[i].name) return false;
  }
  for (const TransactionFile& transactions : kTransactionFiles) {
    for (const DataFile& file : {transactions.old_file, transactions.new_file}) {
      const FileEntry* entry = entry_named(file.name);
      if (entry == nullptr || entry->layouts.records->descriptor != transactions.copy_layout) {
        return false;
      }
    }
  }
  return true;
}());

}  // namespace

std::optional<NamedFile> named_file(std::string_view bare_name) {
  for (const FileEntry& entry : kFiles) {
    if (entry.file.name == bare_name) return entry.layouts;
  }
  return std::nullopt;
}

std::optional<FieldPlace> field_named(const NamedLayout& layout, std::string_view name) {
  // Cuts are searched before whole values, so a cut wins if both carry the same name.
  for (const TextField& cut : layout.text_fields) {
    if (cut.name == name)
      return FieldPlace{cut.name, static_cast<std::size_t>(layout.text_value), &cut};
  }
  for (std::size_t value = 0; value < layout.names.size(); ++value) {
    if (layout.names[value] == name) return value_field(layout, value);
  }
  return std::nullopt;
}

// The index is not checked: value must be below layout.names.size().
FieldPlace value_field(const NamedLayout& layout, std::size_t value) {
  return {layout.names[value], value, nullptr};
}

}  // namespace krz::catalogue
