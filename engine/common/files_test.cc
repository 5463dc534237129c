#include "engine/common/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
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

// The four ways a file is written below the run's roots.
enum class writer { buffer, new_buffer, stream, staged };

int write_with(writer w, made_directories& made, const std::string& path) {
  switch (w) {
    case writer::buffer:
      return save_buffer(made, "new", 3, path.c_str()) == 0 ? 1 : 0;
    case writer::new_buffer:
      return save_new_buffer(made, "new", 3, path.c_str()) == 1 ? 1 : 0;
    case writer::stream: {
      unique_file f(open_for_write(made, path.c_str()));
      return f && std::fputs("new", f.get()) >= 0 && std::fclose(f.release()) == 0 ? 1 : 0;
    }
    case writer::staged: {
      staged_file f;
      return f.open(made, path.c_str()) && f.write("new", 3) && f.commit() == 1 ? 1 : 0;
    }
  }
  return 0;
}

TEST_F(FilesTest, LinksBelowTheRootsAreRefusedByEveryWriter) {
  struct row {
    std::string link;    // planted under the mirror root
    bool to_directory;   // to the outside directory, else to the outside file
    std::string write;   // the file written, under the mirror root
  };
  const row rows[] = {
      {"sub", true, "sub/file.html"},
      {"a/sub", true, "a/sub/b/file.html"},
      {"file.html", false, "file.html"},
      {"a/file.html", false, "a/file.html"},
  };
  const writer writers[] = {writer::buffer, writer::new_buffer, writer::stream, writer::staged};
  int n = 0;
  for (const row& r : rows) {
    for (const writer w : writers) {
      SCOPED_TRACE(r.link + " writer " + std::to_string(static_cast<int>(w)));
      const std::string root = at("case" + std::to_string(++n)) + "/mirror/";
      const std::string outside = at("case" + std::to_string(n)) + "/outside";
      fs::create_directories(outside + "/dir");
      testing::write_file(outside + "/file", "outside");
      fs::create_directories(fs::path(root + r.link).parent_path());
      if (r.to_directory) {
        fs::create_directory_symlink(outside + "/dir", root + r.link);
      } else {
        fs::create_symlink(outside + "/file", root + r.link);
      }
      made_directories made;
      made.set_roots(root, root + "logs/");
      EXPECT_EQ(write_with(w, made, root + r.write), 0);
      EXPECT_EQ(testing::read_file(outside + "/file"), "outside");
      EXPECT_TRUE(fs::is_empty(outside + "/dir"));
      EXPECT_TRUE(fs::is_symlink(root + r.link));
      if (w == writer::new_buffer && !r.to_directory) {
        // Something is at the name: not created, and nothing to say.
        EXPECT_EQ(made.failure(), nullptr);
      } else {
        ASSERT_NE(made.failure(), nullptr);
        EXPECT_EQ(made.failure()->text(),
                  "can not write " + root + r.write + ": " + root + r.link + " is a symbolic link");
      }
    }
  }
}

TEST_F(FilesTest, RootsThemselvesMayBeTheUsersLinks) {
  // A mirror directory the user placed elsewhere with a link of their own.
  fs::create_directories(at("data/mirror"));
  fs::create_directory_symlink(at("data/mirror"), at("mirror"));
  made_directories made;
  made.set_roots(at("mirror/"), at("mirror/"));
  ASSERT_EQ(save_buffer(made, "x", 1, at("mirror/a/b.html").c_str()), 0);
  EXPECT_EQ(testing::read_file(at("data/mirror/a/b.html")), "x");
  EXPECT_EQ(made.failure(), nullptr);
}

TEST_F(FilesTest, StagedFileTakesItsNameOnlyWhenWhole) {
  const std::string path = at("page.html");
  const std::string temp = path + ".lkv-part";
  testing::write_file(path, "old copy");
  made_directories made;
  {
    staged_file f;
    ASSERT_TRUE(f.open(made, path.c_str()));
    ASSERT_TRUE(f.write("new copy", 8));
    ASSERT_TRUE(f.close());
    // Whole, but the old copy is what the name holds until the commit.
    EXPECT_EQ(testing::read_file(path), "old copy");
    EXPECT_EQ(testing::read_file(temp), "new copy");
    EXPECT_EQ(f.commit(), 1);
  }
  EXPECT_EQ(testing::read_file(path), "new copy");
  EXPECT_FALSE(fs::exists(temp));
  {
    // Dropped before its commit: nothing changes, nothing is left.
    staged_file f;
    ASSERT_TRUE(f.open(made, path.c_str()));
    ASSERT_TRUE(f.write("never", 5));
  }
  EXPECT_EQ(testing::read_file(path), "new copy");
  EXPECT_FALSE(fs::exists(temp));
  // One left by an interrupted run is replaced, not appended to.
  testing::write_file(temp, "left over from a killed run");
  ASSERT_EQ(save_buffer(made, "third", 5, path.c_str()), 0);
  EXPECT_EQ(testing::read_file(path), "third");
  EXPECT_FALSE(fs::exists(temp));
  // With only_new, a file at the name stays and the new one goes.
  staged_file f;
  ASSERT_TRUE(f.open(made, path.c_str()));
  ASSERT_TRUE(f.write("fourth", 6));
  EXPECT_EQ(f.commit(true), 0);
  EXPECT_EQ(testing::read_file(path), "third");
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(made.failure(), nullptr);
}

TEST_F(FilesTest, ALongNameGetsAShortTemporaryName) {
  const std::string path = at(std::string(250, 'n'));
  made_directories made;
  staged_file f;
  ASSERT_TRUE(f.open(made, path.c_str()));
  ASSERT_TRUE(f.write("x", 1));
  ASSERT_TRUE(f.close());
  int temps = 0;
  for (const auto& e : fs::directory_iterator(at(""))) {
    temps += e.path().filename().string().rfind(".lkv-part-", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(temps, 1);
  EXPECT_EQ(f.commit(), 1);
  EXPECT_EQ(testing::read_file(path), "x");
}

TEST_F(FilesTest, WritesThatFallShortLeaveTheOldFileAndSayWhy) {
  struct row {
    const char* name;
    writer how;
  };
  const row rows[] = {{"buffer", writer::buffer}, {"staged", writer::staged}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = at(std::string(r.name) + ".bin");
    testing::write_file(path, "old");
    made_directories made;
    const std::string big(100000, 'b');
    int result = 0;
    {
      const testing::file_size_limit limit(1000);
      if (r.how == writer::buffer) {
        result = save_buffer(made, big.data(), big.size(), path.c_str());
      } else {
        staged_file f;
        ASSERT_TRUE(f.open(made, path.c_str()));
        (void)f.write(big.data(), big.size());
        result = f.commit();
      }
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(testing::read_file(path), "old");
    EXPECT_FALSE(fs::exists(path + ".lkv-part"));
    ASSERT_NE(made.failure(), nullptr);
    EXPECT_EQ(made.failure()->text(), "can not write " + path + ": File too large");
  }
}

TEST_F(FilesTest, OnlyFilesAreReplaced) {
  // A pipe at the name is no copy of the run's: it stays, and nothing is
  // said (the run goes on, as for a directory at the name).
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  made_directories made;
  EXPECT_EQ(save_buffer(made, "x", 1, at("pipe").c_str()), -1);
  EXPECT_EQ(fs::status(at("pipe")).type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(at("pipe.lkv-part")));
  EXPECT_EQ(made.failure(), nullptr);
}

TEST_F(FilesTest, FailuresThatStopTheRunAreKeptOnceEachRun) {
  made_directories made;
  made.note_failure("a", EISDIR);  // a name clash: the run goes on
  EXPECT_EQ(made.failure(), nullptr);
  made.note_failure("b", ENOSPC);
  made.note_failure("c", EROFS);
  ASSERT_NE(made.failure(), nullptr);
  EXPECT_EQ(made.failure()->text(), "can not write b: No space left on device");
  made.forget();
  EXPECT_EQ(made.failure(), nullptr);
}

TEST_F(FilesTest, ARootThatIsAFileCannotBeWritten) {
  testing::write_file(at("file"), "data");
  fs::create_directories(at("dir"));
  struct row {
    std::string root;
    int writable;
    std::string said;
  };
  const row rows[] = {
      {at("file/"), 0, "can not write " + at("file/") + ": Not a directory"},
      {at("dir/"), 1, ""},
      {at("new/deeper/"), 1, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.root);
    made_directories made;
    made.set_roots(r.root, r.root);
    EXPECT_EQ(check_writable_directory(made, r.root.c_str()), r.writable);
    EXPECT_EQ(made.failure() ? made.failure()->text() : "", r.said);
  }
  EXPECT_EQ(testing::read_file(at("file")), "data");
  EXPECT_TRUE(fs::is_directory(at("new/deeper")));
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
