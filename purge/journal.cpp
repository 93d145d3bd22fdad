// The purge journal: its text, and writing, reading and removing it through
// the system-call seam so that every step can be made to fail in a test.
#include "purge/journal.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "purge/error_codes.hpp"
#include "values/runtime_error.hpp"
#include "values/system_calls.hpp"

namespace krz {
namespace {

constexpr const char* kHeading = "KRZ purge journal 1: the first pass is complete";
constexpr const char* kTemporarySuffix = ".new";

[[noreturn]] void raise_io(const std::string& what, const std::string& path) {
  rt_raise(codes::kFileIo, what + " " + path + ": " + std::strerror(errno));
}

void write_all(int fd, const std::string& text, const std::string& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n =
        system_calls().pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) raise_io("cannot write", path);
    done += static_cast<std::size_t>(n);
  }
}

std::string read_all(int fd, const std::string& path) {
  std::string text;
  char buffer[512];
  for (;;) {
    ssize_t n = system_calls().pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) raise_io("cannot read", path);
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 4096) rt_raise(codes::kJournal, "not a purge journal: " + path);
  }
}

}  // namespace

void sync_parent_directory(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  if (directory.empty()) directory = ".";
  if (system_calls().sync_directory(directory.c_str()) != 0) {
    raise_io("cannot flush directory", directory);
  }
}

void replace_file(const std::string& from, const std::string& to) {
  if (system_calls().rename_replace(from.c_str(), to.c_str()) != 0) raise_io("cannot replace", to);
  sync_parent_directory(to);
}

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

std::optional<PurgeJournal> parse_journal(const std::string& text) {
  std::istringstream in(text);
  std::string heading;
  if (!std::getline(in, heading) || heading != kHeading) return std::nullopt;
  PurgeJournal j;
  struct Field {
    const char* name;
    std::int64_t* value;
  };
  std::int64_t next = 0, next2 = 0;
  const Field fields[] = {{"TRANS", &j.trans_size},
                          {"TRANS2", &j.trans2_size},
                          {"POINTER", &j.pointer_size},
                          {"new_trans_next", &next},
                          {"new_trans2_next", &next2}};
  for (const Field& field : fields) {
    std::string name;
    if (!(in >> name >> *field.value) || name != field.name || *field.value < 0) {
      return std::nullopt;
    }
  }
  std::string rest;
  if (in >> rest) return std::nullopt;
  if (next < 1 || next2 < 1 || next > 1000000 || next2 > 1000000) return std::nullopt;
  j.new_trans_next = static_cast<std::int32_t>(next);
  j.new_trans2_next = static_cast<std::int32_t>(next2);
  return j;
}

void write_journal(const std::string& prefix, const PurgeJournal& journal) {
  const SystemCalls& sys = system_calls();
  std::string path = prefix + PurgeJournal::kFileName;
  std::string temporary = path + kTemporarySuffix;
  int fd = sys.open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) raise_io("cannot create", temporary);
  try {
    write_all(fd, journal_text(journal), temporary);
    if (sys.fsync(fd) != 0) raise_io("cannot flush", temporary);
  } catch (...) {
    sys.close(fd);
    throw;
  }
  if (sys.close(fd) != 0) raise_io("cannot close", temporary);
  if (sys.rename_noreplace(temporary.c_str(), path.c_str()) != 0)
    raise_io("cannot rename", temporary);
  sync_parent_directory(path);
}

std::optional<PurgeJournal> read_journal(const std::string& prefix) {
  const SystemCalls& sys = system_calls();
  std::string path = prefix + PurgeJournal::kFileName;
  int fd = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    raise_io("cannot open", path);
  }
  std::string text;
  try {
    text = read_all(fd, path);
  } catch (...) {
    sys.close(fd);
    throw;
  }
  sys.close(fd);
  std::optional<PurgeJournal> journal = parse_journal(text);
  if (!journal) rt_raise(codes::kJournal, "not a purge journal: " + path);
  return journal;
}

void remove_journal(const std::string& prefix) {
  const SystemCalls& sys = system_calls();
  std::string path = prefix + PurgeJournal::kFileName;
  if (sys.unlink(path.c_str()) != 0 && errno != ENOENT) raise_io("cannot remove", path);
  sync_parent_directory(path);
}

}  // namespace krz
