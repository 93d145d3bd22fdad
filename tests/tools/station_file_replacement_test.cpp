// How krzdata puts a new station file in place of the old one (every
// command that rewrites a file does it so): a power cut at any step leaves
// the old file or the whole new one, never a name on bytes that were not
// yet on the disk.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/backup.hpp"
#include "shared/replacing_file.hpp"
#include "tests/runtime/model_disk.hpp"
#include "tool_run.hpp"

namespace krz::testing {
namespace {

// Bytes that tell each of their positions apart, more than the file's
// buffer holds: the new file is written in several writes.
std::string new_patient_records() {
  std::string bytes(2 * krzdata::ReplacingFile::kBufferBytes + 210, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

TEST(KrzdataReplacement, APowerCutAtAnyStepLeavesTheOldFileOrTheWholeNewOne) {
  TempDir dir;
  const fs::path pmas = dir / "PMAS";
  const std::string old_bytes(3 * 210, 'o'), new_bytes = new_patient_records();
  write_bytes(pmas, old_bytes);
  ModelDisk disk({dir.path()});
  {
    krzdata::Backup backup;
    krzdata::ReplacingFile file(pmas.string());
    file.append(new_bytes);
    file.commit(&backup);
  }
  disk.stop();
  ASSERT_EQ(read_bytes(pmas), new_bytes);

  for_every_cut(disk, [&](long n, std::optional<std::size_t> kept, const DiskImage& image) {
    const auto held = image.find(pmas.string());
    const bool sound =
        held != image.end() && (held->second == old_bytes || held->second == new_bytes);
    EXPECT_TRUE(sound) << "cut at operation " << n << (kept ? " with one change ahead" : "")
                       << ": PMAS "
                       << (held == image.end() ? "is gone"
                                               : "holds " + std::to_string(held->second.size()) +
                                                     " bytes of neither file");
    return sound;
  });
  // Once the command has gone on, the new file is on the disk, and nothing beside it.
  ModelDisk::Cuts cuts(disk);
  cuts.advance_to(disk.operations() + 1);
  EXPECT_TRUE(cuts.image() == (DiskImage{{pmas.string(), new_bytes}}));
}

}  // namespace
}  // namespace krz::testing
