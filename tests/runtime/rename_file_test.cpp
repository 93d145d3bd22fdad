// Tests of the file rename that puts the new transaction files in place of
// the old ones: never replacing a file, and releasing both names.
#include <gtest/gtest.h>

#include <unistd.h>
#include "tests/values/error_of.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "runtime/rename_file.hpp"
#include "runtime/system_calls.hpp"
#include "values/runtime_error.hpp"
#include "values/string_value.hpp"

namespace krz {
namespace {

namespace fs = std::filesystem;

// A data directory of its own for each test, removed afterwards.
class RenameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("krz_rename_" + std::string(test->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The program's directory prefix, joined directly with the bare names.
    trans_dir_ = std::make_unique<StringVar>((dir_ / "").string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool exists(const std::string& name) { return fs::exists(dir_ / name); }
  // The name as the run builds it: a temporary from the directory prefix.
  TempString path(const char* name) { return str_concat_n(*trans_dir_, make_temp(name)); }

  fs::path dir_;
  std::unique_ptr<StringVar> trans_dir_;
};

TEST_F(RenameFile, GivesTheFileTheFreeName) {
  write("TRANS", "new chain records");
  EXPECT_EQ(rename_file(path("TRANSREC"), path("TRANS")), -1);
  EXPECT_FALSE(exists("TRANS"));
  EXPECT_EQ(read("TRANSREC"), "new chain records");
}

// The system's own rename would silently drop the old TRANSREC; here an
// existing target is refused and both files stay as they were.
TEST_F(RenameFile, ExistingTargetRaisesFRAndChangesNothing) {
  write("TRANS", "new");
  write("TRANSREC", "old");
  EXPECT_EQ(error_of([&] { rename_file(path("TRANSREC"), path("TRANS")); }), codes::kRenameRefused);
  EXPECT_EQ(read("TRANS"), "new");
  EXPECT_EQ(read("TRANSREC"), "old");
}

TEST_F(RenameFile, MissingSourceOrDirectoryReturnsZero) {
  EXPECT_EQ(rename_file(path("TRANSREC"), path("TRANS")), 0);
  write("TRANS2", "x");
  EXPECT_EQ(rename_file(path("NODIR/TRANSRC2"), path("TRANS2")), 0);
  EXPECT_EQ(read("TRANS2"), "x");
  EXPECT_EQ(rename_file(nullptr, nullptr), 0) << "empty names name no file";
}

TEST_F(RenameFile, VariableNamesAreUntouched) {
  write("TRANS", "x");
  StringVar to((dir_ / "TRANSREC").string());
  ConstString from((dir_ / "TRANS").string());
  const StringValue* block = to.get();
  EXPECT_EQ(rename_file(to, from), -1);
  EXPECT_EQ(to.get(), block);
  EXPECT_EQ(to.view(), (dir_ / "TRANSREC").string());
  EXPECT_EQ(from.view(), (dir_ / "TRANS").string());
}

// Failures the test cannot provoke with real files (the tests may run with
// every permission) come from the system-call seam instead.
int g_injected_errno = 0;
std::string g_from;
std::string g_to;

int failing_rename(const char* from, const char* to) {
  g_from = from;
  g_to = to;
  errno = g_injected_errno;
  return -1;
}

TEST_F(RenameFile, AccessDeniedRaisesFROtherRefusalsReturnZero) {
  ScopedSystemCalls restore;
  system_calls().rename_noreplace = failing_rename;
  const std::pair<int, ErrorCode> cases[] = {
      {EACCES, codes::kRenameRefused},
      {EPERM, codes::kRenameRefused},
      {EEXIST, codes::kRenameRefused},
      {ENOENT, 0},
      {EXDEV, 0},
      {EROFS, 0},
      {EBUSY, 0},
  };
  for (const auto& [error, code] : cases) {
    g_injected_errno = error;
    std::int16_t result = 1;
    // Both names are temporaries: the sanitizer reports a leak if either is
    // kept when the error is raised.
    EXPECT_EQ(error_of([&] { result = rename_file(path("TRANSREC"), path("TRANS")); }), code)
        << error;
    if (code == 0) {
      EXPECT_EQ(result, 0) << error;
    }
    EXPECT_EQ(g_from, (dir_ / "TRANS").string()) << "old name first to the system";
    EXPECT_EQ(g_to, (dir_ / "TRANSREC").string());
  }
}

}  // namespace
}  // namespace krz
