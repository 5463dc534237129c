#include "engine/common/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvane-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    forget_made_dirs();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const std::string& rel) const { return (dir_ / rel).string(); }
  fs::path dir_;
};

TEST_F(FilesTest, SaveBufferCreatesDirectoriesAndReportsSize) {
  const std::string path = at("a/b/c/file.bin");
  ASSERT_EQ(save_buffer("hello", 5, path.c_str()), 0);
  EXPECT_EQ(file_size(path.c_str()), 5);
  EXPECT_EQ(file_exists(path.c_str()), 1);
  EXPECT_EQ(file_exists(at("a/b/missing").c_str()), 0);
  EXPECT_EQ(file_size(at("a/b/missing").c_str()), -1);
}

TEST_F(FilesTest, SaveBufferFailsWhenPathIsADirectory) {
  fs::create_directories(at("taken"));
  EXPECT_EQ(save_buffer("x", 1, at("taken").c_str()), -1);
}

TEST_F(FilesTest, MakeDirsRemembersOnlyWithinRun) {
  make_dirs(at("x/y/"));
  EXPECT_TRUE(fs::is_directory(at("x/y")));
  fs::remove_all(at("x"));
  make_dirs(at("x/y/"));  // remembered: not created again
  EXPECT_FALSE(fs::exists(at("x")));
  forget_made_dirs();
  make_dirs(at("x/y/"));
  EXPECT_TRUE(fs::is_directory(at("x/y")));
}

TEST_F(FilesTest, NativePathKeepsSlashesHere) {
  EXPECT_STREQ(to_native_path("a/b/c"), "a/b/c");
}

}  // namespace
}  // namespace corvane
