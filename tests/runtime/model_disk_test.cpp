// Tests of the model disk itself: what a power cut keeps of unflushed
// writes, new names, renames and deletions, and what a reordered cut adds.
#include "model_disk.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/descriptor.hpp"
#include "runtime/system_calls.hpp"
#include "station_dir.hpp"

namespace krz::testing {
namespace {

// Runs small programs of writes, flushes and name changes against a real directory and compares
// the image after a cut with the files expected to survive. A test acts through descriptors or the
// seam's table, then asks at_end for the state after the last operation, with or without one
// pending change on top. Each such question replays the recorded changes from the start, so it can
// be put between two steps without disturbing the model. Files written before the model is built
// count as already on the disk, which is why some tests build it a second time after adding one.
class ModelDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("A", "old");
    disk.emplace(std::vector<std::filesystem::path>{dir.path("")});
  }

  Descriptor open(const std::string& name, int flags = O_RDWR) {
    return Descriptor::open(dir.path(name), flags | O_CLOEXEC, 0644);
  }
  // The disk after a cut at the end of what ran so far.
  DiskImage at_end(std::optional<std::size_t> kept = std::nullopt) {
    ModelDisk::Cuts cuts(*disk);
    // One past the count, so that the last operation is done at the cut; at operations() itself a
    // closing flush would not have taken effect yet.
    cuts.advance_to(disk->operations() + 1);
    return cuts.image(kept);
  }
  std::vector<std::size_t> pending_at_end() {
    ModelDisk::Cuts cuts(*disk);
    cuts.advance_to(disk->operations() + 1);
    return cuts.pending();
  }
  DiskImage files(std::initializer_list<std::pair<const char*, const char*>> named) {
    DiskImage image;
    // The keys have to be spelled as the model spells them, directory and name joined, since
    // images are compared as plain maps.
    for (auto [name, bytes] : named) image[dir.path(name)] = bytes;
    return image;
  }
  bool sync_dir() { return system_calls().sync_directory(dir.path("").c_str()) == 0; }

  // Declared before the model and so destroyed after it: the seam has its former calls back before
  // the directory object goes.
  StationDir dir;
  std::optional<ModelDisk> disk;
};

TEST_F(ModelDiskTest, AWriteIsLostUntilItsFileIsFlushed) {
  Descriptor a = open("A");
  ASSERT_TRUE(a.write_at(1, "XYZ", 3));
  EXPECT_EQ(dir.read("A"), "oXYZ");  // what the program sees
  EXPECT_EQ(at_end(), files({{"A", "old"}}));
  // The kept write lands on the durable "old": three bytes at offset 1 leave the "o" and lengthen
  // the file to 4.
  EXPECT_EQ(at_end(pending_at_end().at(0)), files({{"A", "oXYZ"}}));
  ASSERT_TRUE(a.sync());
  EXPECT_EQ(at_end(), files({{"A", "oXYZ"}}));
  EXPECT_TRUE(pending_at_end().empty());
}

// A flush of the bytes alone keeps the writes inside the size on the disk,
// up to the first change of size; a growth and all after it need an fsync.
TEST_F(ModelDiskTest, AFlushOfTheBytesAloneKeepsNoNewSize) {
  struct Case {
    const char* name;
    std::function<void(Descriptor&)> writes;
    const char* kept;
  };
  // The file has 3 bytes on the disk. The write at 0 ends at 1 and is kept; the one at 2 ends at 5
  // and is lost whole, even the byte that lay inside. In the third case the growth to 5 also holds
  // back the "n" after it.
  const Case cases[] = {
      {"a write in place", [](Descriptor& a) { ASSERT_TRUE(a.write_at(0, "n", 1)); }, "nld"},
      {"a write past the end", [](Descriptor& a) { ASSERT_TRUE(a.write_at(2, "DER", 3)); }, "old"},
      {"a write in place after a growth",
       [](Descriptor& a) {
         ASSERT_TRUE(a.write_at(3, "er", 2));
         ASSERT_TRUE(a.write_at(0, "n", 1));
       },
       "old"},
      {"a truncation", [](Descriptor& a) { ASSERT_TRUE(a.truncate(1)); }, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old model goes before the file is reset, so the next one takes "old" as its durable
    // start and no change of the previous case carries over.
    disk.reset();
    dir.write("A", "old");
    disk.emplace(std::vector<std::filesystem::path>{dir.path("")});
    Descriptor a = open("A");
    c.writes(a);
    ASSERT_TRUE(a.sync_bytes());
    EXPECT_EQ(at_end(), files({{"A", c.kept}}));
    ASSERT_TRUE(a.sync());
    EXPECT_TRUE(pending_at_end().empty());
  }
}

TEST_F(ModelDiskTest, ANewFileBearsItsNameOnlyOnceItsDirectoryIsFlushed) {
  Descriptor b = open("B", O_RDWR | O_CREAT);
  ASSERT_TRUE(b.write_at(0, "new", 3));
  ASSERT_TRUE(b.sync());
  // The bytes of B are durable here but no durable name leads to them, so B is absent, not empty.
  EXPECT_EQ(at_end(), files({{"A", "old"}}));
  ASSERT_TRUE(sync_dir());
  EXPECT_EQ(at_end(), files({{"A", "old"}, {"B", "new"}}));
}

TEST_F(ModelDiskTest, ANameFlushedBeforeItsBytesNamesAnEmptyFile) {
  Descriptor b = open("B", O_RDWR | O_CREAT);
  ASSERT_TRUE(b.write_at(0, "new", 3));
  ASSERT_TRUE(sync_dir());
  EXPECT_EQ(at_end(), files({{"A", "old"}, {"B", ""}}));
}

TEST_F(ModelDiskTest, RenamesDeletionsAndEmptyingWaitForTheirFlush) {
  dir.write("C", "ccc");
  // emplace destroys the first model before building the second, so the second saves the restored
  // table and sees C as durable.
  disk.emplace(std::vector<std::filesystem::path>{dir.path("")});
  ASSERT_EQ(system_calls().rename_replace(dir.path("A").c_str(), dir.path("C").c_str()), 0);
  { Descriptor emptied = open("C", O_RDWR | O_TRUNC); }
  EXPECT_EQ(at_end(), files({{"A", "old"}, {"C", "ccc"}}));
  ASSERT_TRUE(sync_dir());
  // The rename is durable, the emptying of the renamed file is not.
  EXPECT_EQ(at_end(), files({{"C", "old"}}));
  // C now names the file that was A. Its emptying is never flushed, yet the last image is empty,
  // because a file without a durable name does not appear whatever its bytes.
  ASSERT_EQ(system_calls().unlink(dir.path("C").c_str()), 0);
  EXPECT_EQ(at_end(), files({{"C", "old"}}));
  ASSERT_TRUE(sync_dir());
  EXPECT_EQ(at_end(), files({}));
}

// A second name (a backup's hard link) is a new name like any other: the
// file bears it once the directory is flushed, with the bytes flushed under
// either name, and keeps it when the first name goes.
TEST_F(ModelDiskTest, ASecondNameWaitsForItsFlushAndNamesTheSameFile) {
  ASSERT_EQ(system_calls().link(dir.path("A").c_str(), dir.path("A.kept").c_str()), 0);
  EXPECT_EQ(at_end(), files({{"A", "old"}}));
  ASSERT_TRUE(sync_dir());
  EXPECT_EQ(at_end(), files({{"A", "old"}, {"A.kept", "old"}}));
  Descriptor a = open("A");
  ASSERT_TRUE(a.write_at(0, "n", 1));
  ASSERT_TRUE(a.sync());
  ASSERT_EQ(system_calls().unlink(dir.path("A").c_str()), 0);
  ASSERT_TRUE(sync_dir());
  EXPECT_EQ(at_end(), files({{"A.kept", "nld"}}));
}

TEST_F(ModelDiskTest, AReorderedCutKeepsOnePendingChangeOnItsOwn) {
  dir.write("B", "bbb");
  disk.emplace(std::vector<std::filesystem::path>{dir.path("")});
  Descriptor a = open("A");
  Descriptor b = open("B");
  ASSERT_TRUE(a.write_at(0, "1", 1));
  ASSERT_TRUE(b.write_at(0, "2", 1));
  ASSERT_TRUE(a.write_at(2, "3", 1));
  const auto pending = pending_at_end();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(at_end(pending[0]), files({{"A", "1ld"}, {"B", "bbb"}}));
  EXPECT_EQ(at_end(pending[1]), files({{"A", "old"}, {"B", "2bb"}}));
  // The second write to A is kept without the first: "3" at offset 2 of "old" gives "ol3", not
  // "1l3".
  EXPECT_EQ(at_end(pending[2]), files({{"A", "ol3"}, {"B", "bbb"}}));
}

TEST_F(ModelDiskTest, CutsWalkTheOperationsInOrder) {
  Descriptor a = open("A");            // 1
  ASSERT_TRUE(a.write_at(0, "n", 1));  // 2
  ASSERT_TRUE(a.sync());               // 3
  ASSERT_TRUE(a.write_at(1, "e", 1));  // 4
  ModelDisk::Cuts cuts(*disk);
  // Cut 3 comes before operation 3, so the write of operation 2 is still pending. The same Cuts
  // object then moves forward, and the version rises when step 3 makes that write durable.
  cuts.advance_to(3);  // the write done, its flush not
  EXPECT_EQ(cuts.image(), files({{"A", "old"}}));
  EXPECT_EQ(cuts.pending().size(), 1u);
  const long before = cuts.durable_version();
  cuts.advance_to(4);
  EXPECT_EQ(cuts.image(), files({{"A", "nld"}}));
  EXPECT_GT(cuts.durable_version(), before);
  cuts.advance_to(5);
  EXPECT_EQ(cuts.image(), files({{"A", "nld"}}));
  EXPECT_EQ(cuts.image(cuts.pending().at(0)), files({{"A", "ned"}}));
}

}  // namespace
}  // namespace krz::testing
