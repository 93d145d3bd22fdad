// The model disk: the seam's entries that record changes beside the real
// calls, and the walk over the cuts that replays the durable ones.
#include "model_disk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "counting_system_calls.hpp"

namespace krz::testing {

namespace fs = std::filesystem;

// Puts entries into the process's system-call table that make the real call and note what it
// changed, then builds the disk contents a power loss between those calls could leave. Calls are
// numbered as they arrive; a change carries the number of the call that made it and, once flushed,
// that of the flush. Files are followed by the model's own inode numbers, so that bytes and names
// become durable separately. Recording comes first, then Cuts replays the list, and materialise
// turns an image back into real files. The entries find their model through this one pointer, so
// one model can be active at a time.
ModelDisk* ModelDisk::active_ = nullptr;

namespace {

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A directory named with or without a trailing separator.
fs::path normal_directory(const fs::path& path) {
  // Normalising keeps a trailing separator: "a/b/" then has an empty filename and parent_path
  // makes it "a/b", the same as the other spelling. The work is on the text alone, so a symbolic
  // link is not followed.
  fs::path normal = path.lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

bool is_regular(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// For a resize, the offset field holds the new size; growing fills with zeros.
void apply_to_bytes(std::string& bytes, const DiskChange& change) {
  if (change.kind == DiskChange::Kind::kResize) {
    bytes.resize(static_cast<std::size_t>(change.offset), '\0');
    return;
  }
  // A write may begin past the end when an earlier one was not kept, and the gap reads as zeros:
  // "X" at 5 over "abc" gives end 6, so the bytes become "abc", two zeros, "X".
  const auto end = static_cast<std::size_t>(change.offset) + change.bytes.size();
  if (bytes.size() < end) bytes.resize(end, '\0');
  std::memcpy(bytes.data() + change.offset, change.bytes.data(), change.bytes.size());
}

void apply_to_names(std::map<std::string, int>& names, const DiskChange& change) {
  switch (change.kind) {
    case DiskChange::Kind::kCreate:
      names[change.name] = change.inode;
      break;
    case DiskChange::Kind::kDelete: {
      auto found = names.find(change.name);
      // The name goes only while it still bears this inode, since a change can be applied without
      // the ones before it. With A durable as file 1, then unlinked, created as file 2 and
      // unlinked again, keeping just the last deletion must leave file 1 under A.
      if (found != names.end() && found->second == change.inode) names.erase(found);
      break;
    }
    default: {  // a rename: the target names the file, the old name goes if it was this file's
      auto found = names.find(change.name);
      if (found != names.end() && found->second == change.inode) names.erase(found);
      // Overwrites whatever file the target named. Erasing the old name first keeps a rename onto
      // the same name from losing it.
      names[change.new_name] = change.inode;
      break;
    }
  }
}

// Every entry of the system-call table is either modelled (counted, and its
// changes recorded) or left to the real call because it changes no file's
// bytes and no directory's names: an entry added to the table stops the
// build here until it is given one or the other.
constexpr std::string_view kModelled[] = {
    "open",          "pread", "pwrite", "fsync", "fdatasync",        "ftruncate",
    "file_size",     "close", "unlink", "link",  "rename_noreplace", "rename_replace",
    "sync_directory"};
constexpr std::string_view kLeftToTheRealCalls[] = {"fstat", "stat",   "lstat",
                                                    "flock", "fchmod", "fchown"};

constexpr bool every_entry_decided_once() {
  for (std::string_view entry : kSystemCallNames) {
    int decided = 0;
    for (std::string_view name : kModelled) decided += name == entry;
    for (std::string_view name : kLeftToTheRealCalls) decided += name == entry;
    if (decided != 1) return false;
  }
  // The loop asks about the table's own entries and would miss a listed name the table no longer
  // has; such a name makes the sum of the two lists too large.
  return std::size(kModelled) + std::size(kLeftToTheRealCalls) == kSystemCallNames.size();
}
static_assert(every_entry_decided_once(),
              "an entry of the system-call table the model does not decide");

}  // namespace

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

ModelDisk::ModelDisk(const std::vector<fs::path>& directories) : saved_(system_calls()) {
  for (const fs::path& dir : directories) directories_.push_back(normal_directory(dir));
  // Sized before the scan so that a directory without regular files still has its own, empty map;
  // the index in directories_ is the directory's number everywhere else.
  initial_names_.resize(directories_.size());
  for (std::size_t d = 0; d < directories_.size(); ++d) {
    for (const auto& entry : fs::directory_iterator(directories_[d])) {
      if (!entry.is_regular_file()) continue;
      const int inode = next_inode_++;
      // What is there at the start gets no change recorded for it and so counts as durable from
      // the first cut on.
      initial_bytes_[inode] = read_whole(entry.path());
      initial_names_[d][entry.path().filename().string()] = inode;
    }
  }
  // From here the two part: live_names_ follows the running program, initial_names_ stays as the
  // starting point of the replay.
  live_names_ = initial_names_;
  install();
}

ModelDisk::~ModelDisk() {
  // The table is restored before the pointer is cleared, because the model's entries dereference
  // active_ without a check.
  system_calls() = saved_;
  active_ = nullptr;
}

void ModelDisk::install() {
  // Set before the first entry is replaced, as a call through the table needs it at once.
  active_ = this;
  SystemCalls& t = system_calls();
  t.open = &ModelDisk::open;
  t.pread = &ModelDisk::pread;
  t.pwrite = &ModelDisk::pwrite;
  t.fsync = &ModelDisk::fsync;
  t.fdatasync = &ModelDisk::fdatasync;
  t.ftruncate = &ModelDisk::ftruncate;
  t.file_size = &ModelDisk::file_size;
  t.close = &ModelDisk::close;
  t.unlink = &ModelDisk::unlink;
  t.link = &ModelDisk::link;
  t.rename_noreplace = &ModelDisk::rename_noreplace;
  t.rename_replace = &ModelDisk::rename_replace;
  t.sync_directory = &ModelDisk::sync_directory;
}

void ModelDisk::stop() {
  std::lock_guard lock(mutex_);
  // A call that took its entry from the table earlier and waits for the mutex finds this flag set,
  // and goes through to the real call uncounted.
  stopped_ = true;
  system_calls() = saved_;
}

// Numbers the call about to be made, beginning with 1 if none came before; to be called with the
// mutex held. A call that then fails keeps its number, so failures are cut points too.
bool ModelDisk::counting() {
  if (stopped_) return false;
  ++operations_;
  return true;
}

int ModelDisk::directory_of(const char* path) const {
  const fs::path dir = normal_directory(path);
  for (std::size_t d = 0; d < directories_.size(); ++d) {
    if (directories_[d] == dir) return static_cast<int>(d);
  }
  return -1;
}

// Gives nothing for a path outside the directories the model was given. The path must be spelled
// as those were, relative or absolute, because the comparison is of normalised text.
std::optional<ModelDisk::Location> ModelDisk::locate(const char* path) const {
  const fs::path file = fs::path(path).lexically_normal();
  if (!file.has_filename()) return std::nullopt;
  const int d = directory_of(file.parent_path().c_str());
  if (d < 0) return std::nullopt;
  return Location{d, file.filename().string()};
}

void ModelDisk::record(DiskChange change) {
  // The caller has already counted its call, so this is that call's own number, and changes_ stays
  // ordered by made_at, which advance_to relies on.
  change.made_at = operations_;
  changes_.push_back(std::move(change));
}

// A flush makes every change of its file, or of its directory's names, made
// so far durable.
void ModelDisk::flush_changes(bool names, int object) {
  for (DiskChange& change : changes_) {
    if (change.durable_at != DiskChange::kNever || change.changes_names() != names) continue;
    if ((names ? change.directory : change.inode) == object) change.durable_at = operations_;
  }
}

// The pending writes of a file, in order, as long as each lies inside the
// size the file has on the disk: the first change of its size, and all
// after it, stay pending.
void ModelDisk::flush_bytes_in_place(int inode) {
  // Asked once, before the loop: a write inside this size cannot alter it.
  const std::int64_t size = durable_size(inode);
  for (DiskChange& change : changes_) {
    if (change.durable_at != DiskChange::kNever || change.changes_names() ||
        change.inode != inode) {
      continue;
    }
    const bool in_place = change.kind == DiskChange::Kind::kWrite &&
                          change.offset + static_cast<std::int64_t>(change.bytes.size()) <= size;
    // With 10 durable bytes and pending writes of 0 to 4, 8 to 12 and 0 to 2, the first becomes
    // durable. The second ends past 10 and stops the walk, so the third stays pending although it
    // would fit.
    if (!in_place) return;
    change.durable_at = operations_;
  }
}

// Replays the durable changes in the order they were recorded. That order is right because a flush
// of a file takes its pending changes from the oldest on, never one ahead of an earlier one. A
// resize sets the size, a write can only raise it.
std::int64_t ModelDisk::durable_size(int inode) const {
  auto initial = initial_bytes_.find(inode);
  std::int64_t size =
      initial == initial_bytes_.end() ? 0 : static_cast<std::int64_t>(initial->second.size());
  for (const DiskChange& change : changes_) {
    if (change.durable_at == DiskChange::kNever || change.changes_names() ||
        change.inode != inode) {
      continue;
    }
    if (change.kind == DiskChange::Kind::kResize) {
      size = change.offset;
    } else if (change.kind == DiskChange::Kind::kWrite) {
      size = std::max(size, change.offset + static_cast<std::int64_t>(change.bytes.size()));
    }
  }
  return size;
}

// ---------------------------------------------------------------------------
// The seam's entries
// ---------------------------------------------------------------------------

int ModelDisk::open(const char* path, int flags, mode_t mode) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().open(path, flags, mode);
  const auto where = m.locate(path);
  const int fd = real().open(path, flags, mode);
  // A failed open, a path outside the model and anything but a regular file are counted but not
  // tracked; later writes through such a descriptor record nothing.
  if (fd < 0 || !where || !is_regular(fd)) return fd;
  auto& names = m.live_names_[static_cast<std::size_t>(where->directory)];
  auto found = names.find(where->name);
  int inode = 0;
  if (found != names.end()) {
    inode = found->second;
    // Truncating is recorded as a change of its own, pending until an fsync: a cut before that can
    // still show the old bytes.
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) {
      m.record(DiskChange::resize(inode, 0));
    }
  } else {
    inode = m.next_inode_++;
    names[where->name] = inode;
    m.record(DiskChange::of_name(DiskChange::Kind::kCreate, inode, where->directory, where->name));
  }
  m.open_files_[fd] = {inode, (flags & O_APPEND) != 0};
  return fd;
}

ssize_t ModelDisk::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  std::lock_guard lock(active_->mutex_);
  active_->counting();
  return real().pread(fd, buffer, size, offset);
}

ssize_t ModelDisk::pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().pwrite(fd, buffer, size, offset);
  auto open_file = m.open_files_.find(fd);
  // An appending descriptor writes at the end whatever offset it is given.
  if (open_file != m.open_files_.end() && open_file->second.appends) offset = real().file_size(fd);
  const ssize_t written = real().pwrite(fd, buffer, size, offset);
  if (written > 0 && open_file != m.open_files_.end()) {
    // Records the bytes really written, not those asked for: a write of 100 that returns 40 is a
    // change of 40 bytes.
    m.record(DiskChange::write(
        open_file->second.inode, offset,
        std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(written))));
  }
  return written;
}

int ModelDisk::fsync(int fd) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().fsync(fd);
  const int result = real().fsync(fd);
  auto open_file = m.open_files_.find(fd);
  if (result == 0 && open_file != m.open_files_.end()) {
    // Flushes the bytes and sizes of the file, not its name: a newly created file still needs
    // sync_directory to be found after a cut.
    m.flush_changes(false, open_file->second.inode);
  }
  return result;
}

int ModelDisk::fdatasync(int fd) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().fdatasync(fd);
  const int result = real().fdatasync(fd);
  auto open_file = m.open_files_.find(fd);
  if (result == 0 && open_file != m.open_files_.end()) {
    m.flush_bytes_in_place(open_file->second.inode);
  }
  return result;
}

int ModelDisk::ftruncate(int fd, off_t size) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().ftruncate(fd, size);
  const int result = real().ftruncate(fd, size);
  auto open_file = m.open_files_.find(fd);
  if (result == 0 && open_file != m.open_files_.end()) {
    m.record(DiskChange::resize(open_file->second.inode, size));
  }
  return result;
}

off_t ModelDisk::file_size(int fd) {
  std::lock_guard lock(active_->mutex_);
  active_->counting();
  return real().file_size(fd);
}

int ModelDisk::close(int fd) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  // The result is not needed, as the descriptor is forgotten even once stopped; its number may be
  // given to another file next. Closing makes nothing durable.
  m.counting();
  m.open_files_.erase(fd);
  return real().close(fd);
}

int ModelDisk::unlink(const char* path) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().unlink(path);
  const int result = real().unlink(path);
  const auto where = m.locate(path);
  if (result != 0 || !where) return result;
  auto& names = m.live_names_[static_cast<std::size_t>(where->directory)];
  auto found = names.find(where->name);
  if (found == names.end()) return result;
  m.record(
      DiskChange::of_name(DiskChange::Kind::kDelete, found->second, where->directory, where->name));
  names.erase(found);
  return result;
}

// A second name for a file: a creation in the target's directory, of the
// file the existing name bears.
int ModelDisk::link(const char* existing, const char* new_name) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().link(existing, new_name);
  const int result = real().link(existing, new_name);
  const auto source = m.locate(existing);
  const auto target = m.locate(new_name);
  if (result != 0 || !target) return result;
  int inode = 0;
  if (source) {
    const auto& names = m.live_names_[static_cast<std::size_t>(source->directory)];
    const auto found = names.find(source->name);
    if (found != names.end()) inode = found->second;
  }
  // A file the model never saw created counts as one whose bytes were never
  // flushed.
  if (inode == 0) inode = m.next_inode_++;
  m.live_names_[static_cast<std::size_t>(target->directory)][target->name] = inode;
  m.record(DiskChange::of_name(DiskChange::Kind::kCreate, inode, target->directory, target->name));
  return result;
}

int ModelDisk::rename_noreplace(const char* from, const char* to) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().rename_noreplace(from, to);
  const int result = real().rename_noreplace(from, to);
  if (result == 0) m.renamed(from, to);
  return result;
}

int ModelDisk::rename_replace(const char* from, const char* to) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().rename_replace(from, to);
  const int result = real().rename_replace(from, to);
  if (result == 0) m.renamed(from, to);
  return result;
}

// A file the model never saw created (made around the seam) counts as one
// whose bytes were never flushed.
void ModelDisk::renamed(const char* from, const char* to) {
  const auto source = locate(from);
  const auto target = locate(to);
  int inode = 0;
  if (source) {
    auto& names = live_names_[static_cast<std::size_t>(source->directory)];
    auto found = names.find(source->name);
    inode = found != names.end() ? found->second : next_inode_++;
    if (found != names.end()) names.erase(found);
  } else {
    inode = next_inode_++;
  }
  if (target) live_names_[static_cast<std::size_t>(target->directory)][target->name] = inode;
  // Within one directory the rename is a single change, so no image shows it half done.
  if (source && target && source->directory == target->directory) {
    record(DiskChange::of_name(DiskChange::Kind::kRename, inode, source->directory, source->name,
                               target->name));
    return;
  }
  // Between directories it becomes a deletion and a creation, each durable with its own
  // directory's flush; a cut may show the file under both names or neither.
  if (source) {
    record(DiskChange::of_name(DiskChange::Kind::kDelete, inode, source->directory, source->name));
  }
  if (target) {
    record(DiskChange::of_name(DiskChange::Kind::kCreate, inode, target->directory, target->name));
  }
}

int ModelDisk::sync_directory(const char* path) {
  ModelDisk& m = *active_;
  std::lock_guard lock(m.mutex_);
  if (!m.counting()) return real().sync_directory(path);
  const int result = real().sync_directory(path);
  const int d = m.directory_of(path);
  if (result == 0 && d >= 0) m.flush_changes(true, d);
  return result;
}

// ---------------------------------------------------------------------------
// Cuts
// ---------------------------------------------------------------------------

ModelDisk::Cuts::Cuts(const ModelDisk& disk) : disk_(disk) {
  durable_.names = disk.initial_names_;
  durable_.bytes = disk.initial_bytes_;
}

void ModelDisk::Cuts::apply(State& state, const DiskChange& change) {
  if (change.changes_names()) {
    apply_to_names(state.names[static_cast<std::size_t>(change.directory)], change);
  } else {
    apply_to_bytes(state.bytes[change.inode], change);
  }
}

// At the cut at n, operations 1 to n - 1 are done: a change is pending from
// the operation that made it until the one that flushed it.
void ModelDisk::Cuts::advance_to(long n) {
  // Moves forward only, so cuts must be asked for with n never falling.
  const auto& changes = disk_.changes_;
  for (; at_ < n; ++at_) {
    const long done = at_;  // the operation completed on this step
    while (next_made_ < changes.size() && changes[next_made_].made_at <= done) {
      pending_.push_back(next_made_++);
    }
    bool flushed = false;
    for (std::size_t index : pending_) {
      // Pending indices rise, so changes flushed by the same call are applied in the order they
      // were made.
      if (changes[index].durable_at == done) {
        apply(durable_, changes[index]);
        flushed = true;
      }
    }
    if (!flushed) continue;
    ++version_;
    std::erase_if(pending_, [&](std::size_t index) { return changes[index].durable_at == done; });
  }
}

// Builds the durable state, with one pending change laid over it if an index into changes_ is
// given. The overlay works on copies, so the durable state is unchanged for the next image.
DiskImage ModelDisk::Cuts::image(std::optional<std::size_t> kept) const {
  const DiskChange* extra = kept ? &disk_.changes_[*kept] : nullptr;
  auto bytes_of = [&](int inode) -> std::string {
    auto found = durable_.bytes.find(inode);
    return found == durable_.bytes.end() ? std::string() : found->second;
  };
  std::optional<std::map<std::string, int>> extra_names;
  std::optional<std::string> extra_bytes;
  if (extra != nullptr && extra->changes_names()) {
    extra_names = durable_.names[static_cast<std::size_t>(extra->directory)];
    apply_to_names(*extra_names, *extra);
  } else if (extra != nullptr) {
    extra_bytes = bytes_of(extra->inode);
    apply_to_bytes(*extra_bytes, *extra);
  }
  DiskImage image;
  for (std::size_t d = 0; d < disk_.directories_.size(); ++d) {
    const bool overlaid = extra_names && static_cast<int>(d) == extra->directory;
    const auto& names = overlaid ? *extra_names : durable_.names[d];
    for (const auto& [name, inode] : names) {
      const std::string path = (disk_.directories_[d] / name).string();
      // Names sharing an inode all show the overlaid bytes. An inode with no durable bytes gives
      // an empty file, as after a flushed creation whose writes were not.
      image[path] = extra_bytes && inode == extra->inode ? *extra_bytes : bytes_of(inode);
    }
  }
  return image;
}

void for_every_cut(const ModelDisk& disk, const CutVisitor& visit) {
  ModelDisk::Cuts cuts(disk);
  // Three operations give cuts 1 to 4: before the first, between them, and after the last. A cut
  // with two pending changes is visited three times, once without either and once with each alone.
  // A visitor returning false ends the whole walk.
  for (long n = 1; n <= disk.operations() + 1; ++n) {
    cuts.advance_to(n);
    if (!visit(n, std::nullopt, cuts.image())) return;
    for (std::size_t index : cuts.pending()) {
      if (!visit(n, index, cuts.image(index))) return;
    }
  }
}

void ModelDisk::materialise(const DiskImage& image) const {
  // Removes regular files directly in the directories, leaving subdirectories alone, so that no
  // file absent from the image remains. This and the writing below bypass the table and are not
  // recorded.
  for (const fs::path& dir : directories_) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) fs::remove(entry.path());
    }
  }
  for (const auto& [path, bytes] : image) std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace krz::testing
