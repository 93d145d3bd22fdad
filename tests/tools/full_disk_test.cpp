// A full purge on a disk that fills while it writes its new transaction
// files: it removes them again, so the error reaches ZAFAIL and the purge log
// like any other; and a rerun with room equals a clean run.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>

#include "krz_station.hpp"

namespace krz::testing {
namespace {

// A small file system of its own, where the machine lets the test mount one.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Takes every byte the disk has left but `spare`: enough for the hand-over
// file and a line of the log, far too little for the new transaction files.
void fill_all_but(const fs::path& filler, std::uintmax_t spare) {
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(1 << 16, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  fs::resize_file(filler, fs::file_size(filler) - spare);
}

const char* const kDataFiles[] = {"PMAS",     "DATES",   "ACCOUNTS", "TRANSREC",
                                  "TRANSRC2", "BILLING", "IFKRZ"};

TEST(FullDisk, AFullPurgeThatFillsTheDiskReachesZafailAndARerunWithRoomFinishesIt) {
  TempDir dir;
  const SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "this machine refuses to mount a small file system";
  const KrzStation station(dir / "disk", 200);
  const std::string transrec = read_bytes(station / "TRANSREC");
  const std::string transrc2 = read_bytes(station / "TRANSRC2");
  const std::string status = read_bytes(station / "IFKRZ");
  fill_all_but(dir / "disk" / "filler", 16 * 1024);

  ASSERT_EQ(station.run(), "ZAFAIL\n") << station.last_run().err;
  const std::string handover = read_bytes(station / "qzcommon.$$$");
  EXPECT_NE(handover.find("No space left on device"), std::string::npos) << handover;
  for (const char* work : {"TRANS", "TRANS2", "POINTER", "KRZJRNL"}) {
    EXPECT_FALSE(fs::exists(station / work)) << work;
  }
  EXPECT_EQ(read_bytes(station / "TRANSREC"), transrec);
  EXPECT_EQ(read_bytes(station / "TRANSRC2"), transrc2);
  EXPECT_EQ(read_bytes(station / "IFKRZ"), status);
  // One whole line for the run, naming the error.
  const std::string log = read_bytes(station / "KRZLOG");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;

  fs::remove(dir / "disk" / "filler");
  ASSERT_EQ(station.run(), "ZAMENU\n") << station.last_run().err;
  TempDir clean_dir;
  const KrzStation clean(clean_dir.path(), 200);
  ASSERT_EQ(clean.run(), "ZAMENU\n") << clean.last_run().err;
  for (const char* name : kDataFiles) {
    EXPECT_TRUE(read_bytes(station / name) == read_bytes(clean / name)) << name;
  }
}

}  // namespace
}  // namespace krz::testing
