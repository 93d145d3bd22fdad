// A model of a disk that loses what was not flushed when the power fails,
// run behind the system-call seam: it records every change a program makes
// and can say what the disk holds after a power cut at any operation.
#pragma once

/*
** The model
** =========
**
** The real calls still run, so the program sees its files as the kernel's
** page cache shows them; beside them the model keeps what the disk holds.
** For every file (an inode, whatever names it bears) it keeps the bytes as
** last flushed, and the changes since: writes and size changes, including
** the emptying of an opened file (O_TRUNC). For every directory it keeps the
** names as last flushed, and the changes since: names created, deleted and
** renamed. Where file systems differ the model takes the strict side:
**
**  1. fsync of a descriptor makes the changes of that file's bytes and size
**     made so far durable, and nothing else: not its name, not another
**     file's bytes. fdatasync makes durable only the writes that lie inside
**     the size the file has on the disk, up to the first change that would
**     give it another size: a file that grew or shrank needs an fsync.
**  2. sync_directory makes the name changes of that directory made so far
**     durable, and nothing else: not the bytes of the files named.
**  3. close, rename, link and unlink flush nothing. A new file's name, a
**     second name (a hard link), a rename (even one that replaces a file)
**     and a deletion are pending until their directory is flushed; a rename between two directories
*is a deletion
**     in one and a creation in the other, each pending on its own.
**  4. A power cut at operation N (ops 1 to N-1 done, N not begun) keeps
**     exactly what is durable then: a file bears a name only if that name is
**     durable, and holds only its durable bytes (a new file never flushed is
**     empty).
**  5. A reordered cut at N keeps that and one change still pending at N,
**     applied on its own: the disk may have written anything in any order,
**     and one change ahead of the rest is the smallest such disorder.
**
** Durable changes of one file or directory always form a prefix of its
** changes (a flush takes all made so far), so the disk after a cut is the
** files as they were when the model began, with each object's flushed
** changes applied in order, and the one reordered change on top.
*/

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/system_calls.hpp"

namespace krz::testing {

// One change of a file's bytes or size, or of a directory's names.
struct DiskChange {
  enum class Kind { kWrite, kResize, kCreate, kDelete, kRename };
  static constexpr long kNever = std::numeric_limits<long>::max();

  Kind kind = Kind::kWrite;
  int inode = 0;
  int directory = -1;        // name changes
  std::string name;          // the name created or deleted, or renamed from
  std::string new_name;      // a rename's target
  std::int64_t offset = 0;   // a write's offset, a resize's size
  std::string bytes;         // a write's bytes
  long made_at = 0;          // the operation that made it
  long durable_at = kNever;  // the operation that flushed it

  bool changes_names() const { return directory >= 0; }

  static DiskChange write(int inode, std::int64_t offset, std::string bytes) {
    DiskChange c;
    c.inode = inode;
    c.offset = offset;
    c.bytes = std::move(bytes);
    return c;
  }
  static DiskChange resize(int inode, std::int64_t size) {
    DiskChange c;
    c.kind = Kind::kResize;
    c.inode = inode;
    c.offset = size;
    return c;
  }
  static DiskChange of_name(Kind kind, int inode, int directory, std::string name,
                            std::string new_name = {}) {
    DiskChange c;
    c.kind = kind;
    c.inode = inode;
    c.directory = directory;
    c.name = std::move(name);
    c.new_name = std::move(new_name);
    return c;
  }
};

// The files of the modelled directories after a cut: full path -> bytes.
using DiskImage = std::map<std::string, std::string>;

class ModelDisk;
// Every cut of what ran on the disk, in order: at each operation the plain
// cut, then each reordered one. `kept` is the change kept ahead, if any;
// visit returns false to stop.
using CutVisitor =
    std::function<bool(long n, std::optional<std::size_t> kept, const DiskImage& image)>;
void for_every_cut(const ModelDisk& disk, const CutVisitor& visit);

class ModelDisk {
 public:
  // Models the regular files of these directories (not below them); what
  // they hold now is durable. Installs itself behind the seam.
  explicit ModelDisk(const std::vector<std::filesystem::path>& directories);
  ModelDisk(const ModelDisk&) = delete;
  ModelDisk& operator=(const ModelDisk&) = delete;
  // Puts the seam's calls back as they were.
  ~ModelDisk();

  // Puts the real calls back behind the seam: the next program has started,
  // and what it does is not the run's.
  void stop();

  // Operations counted so far: every call through the seam.
  long operations() const { return operations_; }
  const std::vector<DiskChange>& changes() const { return changes_; }

  // Walks the cuts from operation 1 to operations() + 1 in order.
  class Cuts {
   public:
    explicit Cuts(const ModelDisk& disk);
    // Moves to the cut at operation n (never backwards).
    void advance_to(long n);
    // Increases whenever the durable state changes.
    long durable_version() const { return version_; }
    // Changes made and not yet durable at the current cut, by index.
    const std::vector<std::size_t>& pending() const { return pending_; }
    // The disk after the cut, with change `kept` (an index of pending())
    // applied on top when given.
    DiskImage image(std::optional<std::size_t> kept = std::nullopt) const;

   private:
    struct State {
      std::vector<std::map<std::string, int>> names;  // per directory: name -> inode
      std::map<int, std::string> bytes;               // per inode
    };
    static void apply(State& state, const DiskChange& change);

    const ModelDisk& disk_;
    State durable_;
    long at_ = 1;
    long version_ = 0;
    std::vector<std::size_t> pending_;
    std::size_t next_made_ = 0;
  };

  // Replaces the regular files of the modelled directories with the image.
  void materialise(const DiskImage& image) const;

 private:
  friend class Cuts;
  struct Location {
    int directory = -1;
    std::string name;
  };

  static ModelDisk* active_;
  static const SystemCalls& real() { return posix_system_calls(); }
  void install();
  bool counting();
  std::optional<Location> locate(const char* path) const;
  int directory_of(const char* path) const;
  void record(DiskChange change);
  void flush_changes(bool names, int object);
  void flush_bytes_in_place(int inode);
  std::int64_t durable_size(int inode) const;

  // The seam's entries while the model is installed.
  static int open(const char* path, int flags, mode_t mode);
  static ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset);
  static ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset);
  static int fsync(int fd);
  static int fdatasync(int fd);
  static int ftruncate(int fd, off_t size);
  static off_t file_size(int fd);
  static int close(int fd);
  static int unlink(const char* path);
  static int link(const char* existing, const char* new_name);
  static int rename_noreplace(const char* from, const char* to);
  static int rename_replace(const char* from, const char* to);
  static int sync_directory(const char* path);
  void renamed(const char* from, const char* to);

  std::vector<std::filesystem::path> directories_;
  // What the disk held when the model began, by inode.
  std::map<int, std::string> initial_bytes_;
  std::vector<std::map<std::string, int>> initial_names_;
  // The names as the program sees them now.
  std::vector<std::map<std::string, int>> live_names_;
  struct OpenFile {
    int inode = 0;
    bool appends = false;
  };
  std::map<int, OpenFile> open_files_;
  std::vector<DiskChange> changes_;
  int next_inode_ = 1;
  long operations_ = 0;
  bool stopped_ = false;
  std::mutex mutex_;
  SystemCalls saved_;
};

}  // namespace krz::testing
