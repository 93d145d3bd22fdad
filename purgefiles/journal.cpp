// The purge journal: its text, and writing, reading and removing it through
// the system-call seam so that every step can be made to fail in a test.
#include "purgefiles/journal.hpp"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "datafiles/catalogue.hpp"
#include "purgefiles/error_codes.hpp"
#include "runtime/checksum.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/file_handle.hpp"
#include "runtime/file_permissions.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

// The form 3 journal's POINTER notes the patients to clear, which the
// second pass clears; a krz that knows only form 2 must not finish such a
// purge, and refuses it as no journal of its own. A form 2 journal, left by
// such a krz, is finished as form 3: its first pass cleared as it went.
constexpr const char* kHeading = "KRZ purge journal 3: the first pass is complete";
constexpr const char* kHeadingOfForm2 = "KRZ purge journal 2: the first pass is complete";
constexpr std::size_t kMostJournalBytes = 4096;

[[noreturn]] void raise_io(const std::string& what, const std::string& path) {
  rt_raise(codes::kFileIo, what + " " + path + ": " + failure_reason(errno));
}

}  // namespace

namespace {

struct NumberField {
  std::string name;
  std::int64_t PurgeJournal::*size;
};
struct ChecksumField {
  std::string name;
  std::uint32_t PurgeJournal::*checksum;
};

std::string new_name(int file) {
  return std::string(catalogue::transaction_file(file).new_file.name);
}
std::string old_name(int file) {
  return std::string(catalogue::transaction_file(file).old_file.name);
}
std::string checksum_name(std::string file_name) {
  return file_name + "_crc32c";
}

// The sizes, then the checksums, in the order of their lines: the new
// transaction files and POINTER, then the old files.
const std::array<NumberField, 3> kSizes = {{
    {new_name(0), kJournalOfFiles[0].new_size},
    {new_name(1), kJournalOfFiles[1].new_size},
    {std::string(catalogue::kPointer.name), &PurgeJournal::pointer_size},
}};
const std::array<ChecksumField, 5> kChecksums = {{
    {checksum_name(new_name(0)), kJournalOfFiles[0].new_checksum},
    {checksum_name(new_name(1)), kJournalOfFiles[1].new_checksum},
    {checksum_name(std::string(catalogue::kPointer.name)), &PurgeJournal::pointer_checksum},
    {checksum_name(old_name(0)), kJournalOfFiles[0].old_checksum},
    {checksum_name(old_name(1)), kJournalOfFiles[1].old_checksum},
}};
// The next record numbers of the new files, under the program's names.
constexpr const char* kNextNumberNames[2] = {"new_trans_next", "new_trans2_next"};
constexpr const char* kSelfChecksum = "journal_crc32c";
// The lines of an archive: "archive NAME", "archive_size N", "archive_crc32c X",
// and the same under "cleared_archive" for the archive of the clearing.
struct ArchiveLines {
  const char* name;
  std::optional<JournalArchive> PurgeJournal::*archive;
};
constexpr ArchiveLines kArchives[] = {{"archive", &PurgeJournal::archive},
                                      {"cleared_archive", &PurgeJournal::cleared_archive}};

bool is_checksum_text(const std::string& value) {
  return value.size() == 8 && value.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A bare file name in krz-archive: nothing that leads elsewhere.
bool is_archive_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The three lines of one archive, whose first word has been read as its name.
bool parse_archive(std::istream& in, const std::string& lines, JournalArchive& a) {
  std::string name, value;
  if (!(in >> a.name) || !is_archive_name(a.name)) return false;
  if (!(in >> name >> a.size) || name != lines + "_size" || a.size < 0) return false;
  if (!(in >> name >> value) || name != lines + "_crc32c" || !is_checksum_text(value)) {
    return false;
  }
  a.checksum = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
  return true;
}

// The optional archives after the checksums, each at most once and in order.
bool parse_archives(std::istream& in, PurgeJournal& j) {
  std::string name;
  if (!(in >> name)) return true;
  for (const ArchiveLines& lines : kArchives) {
    if (name != lines.name) continue;
    JournalArchive a;
    if (!parse_archive(in, lines.name, a)) return false;
    j.*lines.archive = a;
    if (!(in >> name)) return true;
  }
  return false;  // a word that is no archive, or an archive out of order
}

std::string hex(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

std::uint32_t checksum_of(std::string_view text) {
  return crc32c(0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

std::string journal_text(const PurgeJournal& j) {
  std::ostringstream out;
  out << kHeading << "\n";
  for (const NumberField& f : kSizes) out << f.name << " " << j.*f.size << "\n";
  for (int file : {0, 1}) {
    out << kNextNumberNames[file] << " " << j.*kJournalOfFiles[file].next_number << "\n";
  }
  for (const ChecksumField& f : kChecksums) out << f.name << " " << hex(j.*f.checksum) << "\n";
  for (const ArchiveLines& lines : kArchives) {
    const std::optional<JournalArchive>& a = j.*lines.archive;
    if (!a) continue;
    out << lines.name << " " << a->name << "\n"
        << lines.name << "_size " << a->size << "\n"
        << lines.name << "_crc32c " << hex(a->checksum) << "\n";
  }
  const std::string body = out.str();
  return body + kSelfChecksum + " " + hex(checksum_of(body)) + "\n";
}

std::optional<PurgeJournal> parse_journal(const std::string& text) {
  // The last line holds the checksum of everything before it.
  const std::size_t last_line = text.rfind(std::string("\n") + kSelfChecksum + " ");
  if (last_line == std::string::npos) return std::nullopt;
  const std::string body = text.substr(0, last_line + 1);
  if (text != body + kSelfChecksum + " " + hex(checksum_of(body)) + "\n") return std::nullopt;
  std::istringstream in(body);
  std::string heading;
  if (!std::getline(in, heading) || (heading != kHeading && heading != kHeadingOfForm2)) {
    return std::nullopt;
  }
  PurgeJournal j;
  std::string name;
  for (const NumberField& f : kSizes) {
    if (!(in >> name >> j.*f.size) || name != f.name || j.*f.size < 0) return std::nullopt;
  }
  std::int64_t next[2] = {0, 0};
  for (int file : {0, 1}) {
    if (!(in >> name >> next[file]) || name != kNextNumberNames[file]) return std::nullopt;
  }
  for (const ChecksumField& f : kChecksums) {
    std::string value;
    if (!(in >> name >> value) || name != f.name || !is_checksum_text(value)) return std::nullopt;
    j.*f.checksum = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
  }
  if (!parse_archives(in, j)) return std::nullopt;
  for (int file : {0, 1}) {
    if (next[file] < 1 || next[file] > catalogue::kHighestLinkNumber + 1) return std::nullopt;
    j.*kJournalOfFiles[file].next_number = static_cast<std::int32_t>(next[file]);
  }
  return j;
}

void write_journal(const std::string& prefix, const PurgeJournal& journal) {
  const std::string path = prefix + PurgeJournal::kFileName;
  // Written once per purge: a journal already there is never overwritten.
  // No more readable than the transaction file whose state it records.
  const std::string model = prefix + std::string(catalogue::kTransactions.name);
  write_durably(path, path + PurgeJournal::kTemporarySuffix, journal_text(journal),
                permissions_or_owner_only(model), file_display_name(model),
                ExistingTarget::kRefuse);
}

std::optional<PurgeJournal> read_journal(const std::string& prefix) {
  const std::string path = prefix + PurgeJournal::kFileName;
  const Descriptor file = Descriptor::open(path, O_RDONLY | O_CLOEXEC);
  if (!file.is_open()) {
    if (errno == ENOENT) return std::nullopt;
    raise_io("cannot open", path);
  }
  // One byte more than a journal may hold tells a longer file.
  std::string text(kMostJournalBytes + 1, '\0');
  const std::int64_t got = file.read_at(0, text.data(), text.size());
  if (got < 0) raise_io("cannot read", path);
  text.resize(static_cast<std::size_t>(got));
  std::optional<PurgeJournal> journal;
  if (text.size() <= kMostJournalBytes) journal = parse_journal(text);
  if (!journal) {
    rt_raise(codes::kJournal, "not a purge journal, or one changed since it was written: " + path);
  }
  return journal;
}

void remove_journal(const std::string& prefix, OwedDirectoryFlushes& owed) {
  std::string path = prefix + PurgeJournal::kFileName;
  if (system_calls().unlink(path.c_str()) != 0 && errno != ENOENT) raise_io("cannot remove", path);
  owed.owe_parent_of(path);
}

}  // namespace krz
