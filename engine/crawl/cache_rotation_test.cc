// The rotation of the cache pairs at the start of a crawl.
#include "engine/crawl/cache_rotation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

class CacheRotation : public testing::temp_dir_test {
 protected:
  CacheRotation() : temp_dir_test("rotation") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    log_path_ = dir_.string() + "/";
  }
  fs::path file(const char* name) const { return dir_ / "lkv-cache" / name; }

  std::string log_path_;
  session_memory memory_;
};

TEST_F(CacheRotation, CompleteNewPairReplacesTheOldOne) {
  testing::make_file(file("new.dat"), "NEWDATA");
  testing::make_file(file("new.ndx"), "NEWINDEX");
  testing::make_file(file("old.dat"), "OLDDATA");
  testing::make_file(file("old.ndx"), "OLDINDEX");
  EXPECT_TRUE(rotate_cache_files(memory_.directories, log_path_.c_str(), nullptr));
  EXPECT_EQ(read_file(file("old.dat")), "NEWDATA");
  EXPECT_EQ(read_file(file("old.ndx")), "NEWINDEX");
  EXPECT_FALSE(fs::exists(file("new.dat")));
  EXPECT_FALSE(fs::exists(file("new.ndx")));
}

TEST_F(CacheRotation, HalfNewPairIsRemovedAndTheOldKept) {
  const struct {
    const char* present;
  } rows[] = {{"new.dat"}, {"new.ndx"}};
  for (const auto& r : rows) {
    testing::make_file(file(r.present), "HALF");
    testing::make_file(file("old.dat"), "OLDDATA");
    testing::make_file(file("old.ndx"), "OLDINDEX");
    EXPECT_TRUE(rotate_cache_files(memory_.directories, log_path_.c_str(), nullptr)) << r.present;
    EXPECT_FALSE(fs::exists(file(r.present))) << r.present;
    EXPECT_EQ(read_file(file("old.dat")), "OLDDATA") << r.present;
    EXPECT_EQ(read_file(file("old.ndx")), "OLDINDEX") << r.present;
  }
}

TEST_F(CacheRotation, OpeningWritesTheHeaderAndReadsTheOldDate) {
  const std::string date = "Mon, 21 Dec 1998 14:05:09 GMT";
  {
    cache_context first;
    first.memory = &memory_;
    first.cache_mode = cache_use::continue_mirror;
    open_crawl_cache(first, log_path_.c_str(), date.c_str());
    ASSERT_NE(first.new_data, nullptr);
    ASSERT_NE(first.new_index, nullptr);
    EXPECT_EQ(first.old_data, nullptr);
    EXPECT_EQ(first.old_index_text, nullptr);
    EXPECT_EQ(close_cache(first), 0);
  }
  EXPECT_EQ(read_file(file("new.ndx")), "29\n" + date);
  // The first crawl wrote an empty data file: the pair is rotated, but an
  // empty old data file is no cache.
  cache_context second;
  second.memory = &memory_;
  second.cache_mode = cache_use::update;
  open_crawl_cache(second, log_path_.c_str(), "Tue, 22 Dec 1998 10:00:00 GMT");
  EXPECT_EQ(second.old_data, nullptr);
  EXPECT_TRUE(fs::exists(file("old.ndx")));
  ASSERT_NE(second.new_index, nullptr);
  EXPECT_EQ(close_cache(second), 0);

  testing::make_file(file("new.dat"), "not empty");
  cache_context third;
  third.memory = &memory_;
  third.cache_mode = cache_use::update;
  open_crawl_cache(third, log_path_.c_str(), date.c_str());
  ASSERT_NE(third.old_data, nullptr);
  EXPECT_STREQ(third.old_date, "Tue, 22 Dec 1998 10:00:00 GMT");
  EXPECT_EQ(close_cache(third), 0);
}

TEST_F(CacheRotation, PairThatCannotBeMovedIsReportedAndKept) {
  // A directory with something in it where one of the old files goes:
  // neither removing it nor renaming onto it can succeed.
  const struct {
    const char* blocked;  // old name taken by a directory
    const char* unmoved;  // new file that stays where it is
    const char* content;  // what that file held
  } rows[] = {{"old.dat", "new.dat", "NEWDATA"}, {"old.ndx", "new.ndx", "NEWINDEX"}};
  for (const auto& r : rows) {
    fs::remove_all(dir_ / "lkv-cache");
    testing::make_file(file("new.dat"), "NEWDATA");
    testing::make_file(file("new.ndx"), "NEWINDEX");
    fs::create_directories(file(r.blocked) / "x");
    std::FILE* error_log = std::tmpfile();
    ASSERT_NE(error_log, nullptr);
    cache_context c;
    c.memory = &memory_;
    c.cache_mode = cache_use::continue_mirror;
    c.error_log = error_log;
    open_crawl_cache(c, log_path_.c_str(), "Mon, 21 Dec 1998 14:05:09 GMT");
    const std::string from = log_path_ + "lkv-cache/" + r.unmoved;
    const std::string to = log_path_ + "lkv-cache/" + r.blocked;
    EXPECT_EQ(testing::read_stream(error_log), "Unable to rename " + from + " to " + to + "\r\n")
        << r.blocked;
    std::fclose(error_log);
    // The previous crawl's file is not emptied by a new pair, and no
    // half-moved pair is read.
    EXPECT_EQ(read_file(file(r.unmoved)), r.content) << r.blocked;
    EXPECT_EQ(c.new_data, nullptr) << r.blocked;
    EXPECT_EQ(c.new_index, nullptr) << r.blocked;
    EXPECT_EQ(c.old_data, nullptr) << r.blocked;
    EXPECT_EQ(close_cache(c), 0);
  }
}

TEST_F(CacheRotation, UncreatableNewPairWritesNoCache) {
  // A directory where the index file should go.
  fs::create_directories(file("new.ndx"));
  fs::create_directories(file("new.ndx") / "x");
  cache_context c;
  c.memory = &memory_;
  c.cache_mode = cache_use::continue_mirror;
  open_crawl_cache(c, log_path_.c_str(), "Mon, 21 Dec 1998 14:05:09 GMT");
  EXPECT_EQ(c.new_data, nullptr);
  EXPECT_EQ(c.new_index, nullptr);
  EXPECT_EQ(close_cache(c), 0);
}

}  // namespace
}  // namespace corvane
