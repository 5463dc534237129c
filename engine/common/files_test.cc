#include "engine/common/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testing::temp_dir_test {
 protected:
  FilesTest() : temp_dir_test("files") {}
  made_directories made_;
};

TEST_F(FilesTest, SaveBufferCreatesDirectoriesAndReportsSize) {
  const std::string path = at("a/b/c/file.bin");
  ASSERT_EQ(save_buffer(made_, "hello", 5, path.c_str()), 0);
  EXPECT_EQ(file_size(path.c_str()), 5);
  EXPECT_EQ(file_exists(path.c_str()), 1);
  EXPECT_EQ(file_exists(at("a/b/missing").c_str()), 0);
  EXPECT_EQ(file_size(at("a/b/missing").c_str()), -1);
}

TEST_F(FilesTest, SaveBufferFailsWhenPathIsADirectory) {
  fs::create_directories(at("taken"));
  EXPECT_EQ(save_buffer(made_, "x", 1, at("taken").c_str()), -1);
}

TEST_F(FilesTest, MakeDirsRemembersOnlyWithinRun) {
  make_dirs(made_, at("x/y/"));
  EXPECT_TRUE(fs::is_directory(at("x/y")));
  fs::remove_all(at("x"));
  make_dirs(made_, at("x/y/"));  // remembered: not created again
  EXPECT_FALSE(fs::exists(at("x")));
  // Another run's memory knows nothing of this one's.
  made_directories other;
  make_dirs(other, at("x/y/"));
  EXPECT_TRUE(fs::is_directory(at("x/y")));
  fs::remove_all(at("x"));
  made_.forget();
  make_dirs(made_, at("x/y/"));
  EXPECT_TRUE(fs::is_directory(at("x/y")));
}

TEST_F(FilesTest, SaveNewBufferCreatesOnlyWhatIsNotThere) {
  // Missing file, missing directories: created and written.
  const std::string fresh = at("n/e/w/page.html");
  EXPECT_EQ(save_new_buffer(made_, "hello", 5, fresh.c_str()), 1);
  EXPECT_EQ(testing::read_file(fresh), "hello");
  EXPECT_EQ(save_new_buffer(made_, "", 0, at("n/empty").c_str()), 1);
  EXPECT_TRUE(fs::exists(at("n/empty")));
  EXPECT_EQ(fs::file_size(at("n/empty")), 0u);

  // Anything already at the name is left exactly as it is, date included.
  const std::string old = at("old.html");
  testing::write_file(old, "older and longer");
  const auto then = fs::last_write_time(old) - std::chrono::hours(24);
  fs::last_write_time(old, then);
  EXPECT_EQ(save_new_buffer(made_, "new", 3, old.c_str()), 0);
  EXPECT_EQ(testing::read_file(old), "older and longer");
  EXPECT_EQ(fs::last_write_time(old), then);

  fs::create_directories(at("dir"));
  EXPECT_EQ(save_new_buffer(made_, "x", 1, at("dir").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(at("dir")));

  // A link to nowhere is something at the name too: no file appears
  // behind it.
  fs::create_symlink(at("nowhere"), at("link"));
  EXPECT_EQ(save_new_buffer(made_, "x", 1, at("link").c_str()), 0);
  EXPECT_FALSE(fs::exists(at("nowhere")));
}

TEST_F(FilesTest, MakeDirsForgetsEverythingPastItsLimit) {
  // Names of about 200 characters: the remembered text passes 65000
  // characters within some 330 of them.
  const std::string tail(180, 'd');
  auto dir = [&](int i) { return at('m' + std::to_string(i) + tail) + "/"; };
  make_dirs(made_, dir(0));
  fs::remove(dir(0));
  make_dirs(made_, dir(0));  // still remembered
  EXPECT_FALSE(fs::exists(dir(0)));
  int i = 1;
  for (; i < 400; ++i) make_dirs(made_, dir(i));
  // Forgotten with the rest once the limit was passed: created again.
  make_dirs(made_, dir(0));
  EXPECT_TRUE(fs::is_directory(dir(0)));
  // The last one came after the forgetting and is remembered.
  fs::remove(dir(i - 1));
  make_dirs(made_, dir(i - 1));
  EXPECT_FALSE(fs::exists(dir(i - 1)));
}

TEST_F(FilesTest, MakeDirsAgreesWithThePlainRememberedText) {
  // The plain form: every directory of the path is looked up in one text
  // of "\n" dir "\n" keys, emptied when it would pass 65000 characters.
  // Directories removed behind its back show which ones it creates again,
  // so the real make_dirs must leave the same tree after every step.
  const std::string root = at("");
  std::string text;
  std::set<std::string> expected;  // directories that should exist
  auto plain_make_dirs = [&](const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (path[i] != '/') continue;
      const std::string key = '\n' + path.substr(0, i + 1) + "\n";
      if (text.find(key) != std::string::npos) continue;
      // mkdir works only below a directory that is there.
      const std::string dir = path.substr(0, i);
      const std::string parent = dir.substr(0, dir.rfind('/'));
      if (parent.size() < root.size() || expected.count(parent) == 1) expected.insert(dir);
      if (text.size() + key.size() > 65000) text.clear();
      text += key;
    }
  };
  std::set<std::string> seen;
  unsigned state = 12345;
  auto next = [&state](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  const std::string long_part(150, 'p');
  std::string path;
  for (int step = 0; step < 3000; ++step) {
    // Paths of one to four levels from a small set of names, some long, so
    // that new directories and forgetting occur; half the time the next
    // file of the same directory, as a crawl saves them.
    if (path.empty() || next(2) == 0) {
      path = root;
      const unsigned levels = 1 + next(4);
      for (unsigned l = 0; l < levels; ++l) {
        path += 'd' + std::to_string(next(l == 0 ? 3 : 6));
        if (next(3) == 0) path += long_part;
        path += "/";
        seen.insert(path.substr(0, path.size() - 1));
      }
    }
    make_dirs(made_, path + "file" + std::to_string(step));
    plain_make_dirs(path + "file" + std::to_string(step));
    if (next(4) == 0) {
      // A directory removed by someone else, with everything below it:
      // often one of the path just used.
      std::string gone;
      if (next(2) == 0) {
        std::size_t cut = path.size() - 1;
        // Up to three levels up, never the test's own directory.
        for (unsigned up = next(4); up > 0; --up) {
          const std::size_t above = path.rfind('/', cut - 1);
          if (above < root.size()) break;
          cut = above;
        }
        gone = path.substr(0, cut);
      } else {
        gone = *std::next(seen.begin(), next(static_cast<unsigned>(seen.size())));
      }
      fs::remove_all(gone);
      for (auto it = expected.begin(); it != expected.end();) {
        it = (*it == gone || it->rfind(gone + "/", 0) == 0) ? expected.erase(it) : std::next(it);
      }
    }
    for (const std::string& dir : seen) {
      ASSERT_EQ(fs::is_directory(dir), expected.count(dir) == 1)
          << dir << " after step " << step << " (" << path << ")";
    }
  }
}

TEST_F(FilesTest, NativePathKeepsSlashesHere) {
  EXPECT_STREQ(to_native_path("a/b/c").c_str(), "a/b/c");
}

TEST_F(FilesTest, NativePathIsCutAtThePathLimit) {
  const std::string long_path = std::string(1000, 'd') + "/" + std::string(100, 'n');
  EXPECT_EQ(to_native_path(long_path).c_str(), long_path.substr(0, 1023));
  EXPECT_EQ(to_native_path(std::string(1023, 'p')).c_str(), std::string(1023, 'p'));
}

}  // namespace
}  // namespace corvane
