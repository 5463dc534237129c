#include "engine/common/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testing::temp_dir_test {
 protected:
  FilesTest() : temp_dir_test("files") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    forget_made_dirs();
  }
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
