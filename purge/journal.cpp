// The purge journal: its text, and writing, reading and removing it through
// the system-call seam so that every step can be made to fail in a test.
#include "purge/journal.hpp"

#include <fcntl.h>

#include <cerrno>
#include <sstream>

#include "purge/error_codes.hpp"
#include "runtime/descriptor.hpp"
#include "runtime/durable_replacement.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"

namespace krz {
namespace {

constexpr const char* kHeading = "KRZ purge journal 1: the first pass is complete";
constexpr const char* kTemporarySuffix = ".new";
constexpr std::size_t kMostJournalBytes = 4096;

// Reads errno as the failed call left it, so call it straight after that call, before anything
// else can change errno.
[[noreturn]] void raise_io(const std::string& what, const std::string& path) {
  rt_raise(codes::kFileIo, what + " " + path + ": " + failure_reason(errno));
}

}  // namespace

// The names and their order must match the table in parse_journal, which refuses a journal whose
// fields are renamed or moved.
std::string journal_text(const PurgeJournal& j) {
  std::ostringstream out;
  out << kHeading << "\n"
      << "TRANS " << j.trans_size << "\n"
      << "TRANS2 " << j.trans2_size << "\n"
      << "POINTER " << j.pointer_size << "\n"
      << "new_trans_next " << j.new_trans_next << "\n"
      << "new_trans2_next " << j.new_trans2_next << "\n";
  return out.str();
}

// Gives nullopt for any departure from the expected text; read_journal turns that into an error.
std::optional<PurgeJournal> parse_journal(const std::string& text) {
  std::istringstream in(text);
  std::string heading;
  if (!std::getline(in, heading) || heading != kHeading) return std::nullopt;
  PurgeJournal j;
  struct Field {
    const char* name;
    std::int64_t* value;
  };
  // The next numbers are read at 64 bits and moved into the journal's 32-bit fields only after
  // their range check, so a large value cannot be cut to a plausible one.
  std::int64_t next = 0, next2 = 0;
  const Field fields[] = {{"TRANS", &j.trans_size},
                          {"TRANS2", &j.trans2_size},
                          {"POINTER", &j.pointer_size},
                          {"new_trans_next", &next},
                          {"new_trans2_next", &next2}};
  for (const Field& field : fields) {
    std::string name;
    // A missing, non-numeric or overflowing value fails the extraction. Zero passes here, so an
    // empty file's size is accepted, while -1 is refused.
    if (!(in >> name >> *field.value) || name != field.name || *field.value < 0) {
      return std::nullopt;
    }
  }
  std::string rest;
  // Trailing white space is accepted, any further word is not.
  if (in >> rest) return std::nullopt;
  // Record numbers start at 1: 0 got through the loop but stops here, 1000000 is accepted and
  // 1000001 refused.
  if (next < 1 || next2 < 1 || next > 1000000 || next2 > 1000000) return std::nullopt;
  j.new_trans_next = static_cast<std::int32_t>(next);
  j.new_trans2_next = static_cast<std::int32_t>(next2);
  return j;
}

void write_journal(const std::string& prefix, const PurgeJournal& journal) {
  const std::string path = prefix + PurgeJournal::kFileName;
  // Written once per purge: a journal already there is never overwritten.
  write_durably(path, path + kTemporarySuffix, journal_text(journal), 0644,
                ExistingTarget::kRefuse);
}

std::optional<PurgeJournal> read_journal(const std::string& prefix) {
  const std::string path = prefix + PurgeJournal::kFileName;
  const Descriptor file = Descriptor::open(path, O_RDONLY | O_CLOEXEC);
  if (!file.is_open()) {
    // Only an absent file means no journal; any other failure to open raises, so it is not
    // mistaken for absence.
    if (errno == ENOENT) return std::nullopt;
    raise_io("cannot open", path);
  }
  // One byte more than a journal may hold tells a longer file.
  std::string text(kMostJournalBytes + 1, '\0');
  const std::int64_t got = file.read_at(0, text.data(), text.size());
  if (got < 0) raise_io("cannot read", path);
  text.resize(static_cast<std::size_t>(got));
  std::optional<PurgeJournal> journal;
  // A read of 4097 bytes skips the parse and ends in the same error as malformed text.
  if (text.size() <= kMostJournalBytes) journal = parse_journal(text);
  if (!journal) rt_raise(codes::kJournal, "not a purge journal: " + path);
  return journal;
}

void remove_journal(const std::string& prefix) {
  std::string path = prefix + PurgeJournal::kFileName;
  // A journal already gone counts as removed, so the call can be repeated.
  if (system_calls().unlink(path.c_str()) != 0 && errno != ENOENT) raise_io("cannot remove", path);
  // Runs even when nothing was unlinked, since an earlier removal may not have reached the disk.
  sync_parent_directory(path);
}

}  // namespace krz
