#include "engine/common/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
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

TEST_F(FilesTest, SaveNewBufferCreatesOnlyWhatIsNotThere) {
  // Missing file, missing directories: created and written.
  const std::string fresh = at("n/e/w/page.html");
  EXPECT_EQ(save_new_buffer("hello", 5, fresh.c_str()), 1);
  EXPECT_EQ(testing::read_file(fresh), "hello");
  EXPECT_EQ(save_new_buffer("", 0, at("n/empty").c_str()), 1);
  EXPECT_TRUE(fs::exists(at("n/empty")));
  EXPECT_EQ(fs::file_size(at("n/empty")), 0u);

  // Anything already at the name is left exactly as it is, date included.
  const std::string old = at("old.html");
  testing::write_file(old, "older and longer");
  const auto then = fs::last_write_time(old) - std::chrono::hours(24);
  fs::last_write_time(old, then);
  EXPECT_EQ(save_new_buffer("new", 3, old.c_str()), 0);
  EXPECT_EQ(testing::read_file(old), "older and longer");
  EXPECT_EQ(fs::last_write_time(old), then);

  fs::create_directories(at("dir"));
  EXPECT_EQ(save_new_buffer("x", 1, at("dir").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(at("dir")));

  // A link to nowhere is something at the name too: no file appears
  // behind it.
  fs::create_symlink(at("nowhere"), at("link"));
  EXPECT_EQ(save_new_buffer("x", 1, at("link").c_str()), 0);
  EXPECT_FALSE(fs::exists(at("nowhere")));
}

TEST_F(FilesTest, MakeDirsForgetsEverythingPastItsLimit) {
  // Names of about 200 characters: the remembered text passes 65000
  // characters within some 330 of them.
  const std::string tail(180, 'd');
  auto dir = [&](int i) { return at("m" + std::to_string(i) + tail) + "/"; };
  make_dirs(dir(0));
  fs::remove(dir(0));
  make_dirs(dir(0));  // still remembered
  EXPECT_FALSE(fs::exists(dir(0)));
  int i = 1;
  for (; i < 400; ++i) make_dirs(dir(i));
  // Forgotten with the rest once the limit was passed: created again.
  make_dirs(dir(0));
  EXPECT_TRUE(fs::is_directory(dir(0)));
  // The last one came after the forgetting and is remembered.
  fs::remove(dir(i - 1));
  make_dirs(dir(i - 1));
  EXPECT_FALSE(fs::exists(dir(i - 1)));
}

TEST_F(FilesTest, NativePathKeepsSlashesHere) {
  EXPECT_STREQ(to_native_path("a/b/c"), "a/b/c");
}

}  // namespace
}  // namespace corvane
