// The corvane program across runs in one directory: the questions about an
// earlier run answered through standard input, the command memory and
// lock file it leaves, cache recovery and the log files.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/golden.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char* const run_end = "Done.\nThanks for using Corvane!\n";
const char* const date_pattern = "[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8}";

using corvane::testing::golden;
using corvane::testing::read_file;
using corvane::testing::run_result;

std::string regex_quoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class Startup : public corvane::testing::temp_dir_test {
 protected:
  Startup() : temp_dir_test("startup") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    work_ = dir_ / "work";
    fs::create_directories(work_);
    site_.set_default(corvane::testing::http_reply("<html><body>small page</body></html>"));
    home_ = site_.host() + "/";
  }

  // Runs corvane with args in work/, standard input reading `input`; waits
  // at most 20 seconds.
  run_result run(const std::vector<std::string>& args, const std::string& input = "") {
    const run_result r = corvane::testing::run_corvane(
        args, work_, input, std::chrono::seconds(20), corvane::testing::error_output::discarded);
    if (r.timed_out) ADD_FAILURE() << "corvane did not end in time";
    return r;
  }

  void make_file(const std::string& rel, const std::string& text = "x") {
    corvane::testing::make_file(work_ / rel, text);
  }
  // Every file under work/ with its content, directories as "<dir>".
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(work_)) {
      const std::string rel = fs::relative(e.path(), work_).string();
      files[rel] = e.is_directory() ? "<dir>" : read_file(e.path());
    }
    return files;
  }
  void reset_work() {
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  std::string memory_text(const std::string& line) {
    return line + "\r\nFile generated automatically on Mon, 21 Dec 1998 14:05:09, do NOT edit\r\n";
  }

  corvane::testing::fixture_server site_;
  std::string home_;
  fs::path work_;
};

TEST_F(Startup, FirstRunAsksNothingAndLeavesItsCommandMemory) {
  const run_result r = run({"-c2", home_, "-*.gif"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, run_end);
  const std::regex memory(
      "-c2 " + regex_quoted(home_) + " -\\*\\.gif \r\n" + "File generated automatically on " +
      date_pattern +
      ", do NOT edit\r\n"
      "\r\n"
      "To update a mirror, just launch corvane without any parameters\r\n"
      "The existing cache will be used \\(and modified\\)\r\n"
      "To have other options, retype all parameters and launch Corvane\r\n"
      "To continue an interrupted mirror, just launch corvane without any parameters\r\n"
      "\r\n");
  const std::string text = read_file(work_ / "lkv-cache/doit.log");
  EXPECT_TRUE(std::regex_match(text, memory)) << text;
  EXPECT_FALSE(fs::exists(work_ / "lkv-in_progress.lock"));
  EXPECT_TRUE(fs::exists(work_ / "lkv-log.txt"));
  EXPECT_TRUE(fs::exists(work_ / "lkv-err.txt"));
}

TEST_F(Startup, LogQuietWritesNoLogFiles) {
  const run_result r = run({"-Q", home_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, run_end);
  EXPECT_FALSE(fs::exists(work_ / "lkv-log.txt"));
  EXPECT_FALSE(fs::exists(work_ / "lkv-err.txt"));
}

TEST_F(Startup, EachSituationAsksItsQuestion) {
  const std::string remembered = "-c2 " + home_ + " ";
  const std::string update = golden("question-update.txt") + remembered + "?\r\n";
  const std::string resume = golden("question-continue.txt") + remembered + "?\r\n";
  const std::string lock_cache = golden("question-lock-cache.txt");
  const std::string lock = golden("question-lock-no-cache.txt");
  const std::string index_cache = golden("question-index-cache.txt");
  const std::string index = golden("question-index-no-cache.txt");
  const struct {
    const char* name;
    bool cache, memory, lock_file, index_page, addresses;
    std::string question;
  } rows[] = {
      {"update", true, true, false, false, false, update},
      {"continue", true, true, true, false, false, resume},
      {"lock and cache", true, false, true, false, true, lock_cache},
      {"lock", false, false, true, false, true, lock},
      {"index and cache", true, false, false, true, true, index_cache},
      {"index", false, false, false, true, true, index},
  };
  for (const auto& row : rows) {
    const auto prepare = [&] {
      reset_work();
      if (row.cache) make_file("lkv-cache/new.dat"), make_file("lkv-cache/new.ndx");
      if (row.memory) make_file("lkv-cache/doit.log", memory_text(remembered));
      if (row.lock_file) make_file("lkv-in_progress.lock", "earlier lock");
      if (row.index_page) make_file("index.html", "<html></html>");
    };
    std::vector<std::string> args;
    if (row.addresses) args = {"-c1", home_};

    // "n" ends the run with 0 before anything is written.
    prepare();
    const auto before = snapshot();
    run_result r = run(args, "n\n");
    EXPECT_EQ(r.status, 0) << row.name;
    EXPECT_EQ(r.output, row.question) << row.name;
    EXPECT_EQ(snapshot(), before) << row.name;

    // Another answer goes on; the run's end removes the lock file.
    prepare();
    r = run(args, "yes\n");
    EXPECT_EQ(r.status, 0) << row.name;
    EXPECT_EQ(r.output, row.question + run_end) << row.name;
    EXPECT_FALSE(fs::exists(work_ / "lkv-in_progress.lock")) << row.name;
    EXPECT_TRUE(fs::exists(work_ / "lkv-log.txt")) << row.name;

    // Quiet (--update expands to q) asks nothing.
    prepare();
    std::vector<std::string> quiet = args;
    quiet.insert(quiet.begin(), "--update");
    r = run(quiet, "n\n");
    EXPECT_EQ(r.status, 0) << row.name;
    EXPECT_EQ(r.output, run_end) << row.name;
  }
}

TEST_F(Startup, UpdateRunsTheRememberedCommand) {
  make_file("lkv-cache/new.dat");
  make_file("lkv-cache/new.ndx");
  make_file("lkv-cache/doit.log", memory_text("-c2 " + home_ + " "));
  const run_result r = run({}, "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(site_.request_count("/"), 1);
  // The memory written by this run holds the remembered words.
  const std::string text = read_file(work_ / "lkv-cache/doit.log");
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "-c2 " + home_ + " ");
}

TEST_F(Startup, QuotedArgumentWithASpaceRoundTrips) {
  ASSERT_EQ(run({"-F", "my agent/1.0", "-O", "my site,.", home_}).status, 0);
  const std::string first = read_file(work_ / "lkv-cache/doit.log");
  EXPECT_EQ(first.substr(0, first.find("\r\n")),
            "-F \"my agent/1.0\" -O \"my site,.\" " + home_ + " ");
  ASSERT_TRUE(fs::exists(work_ / "lkv-cache/new.dat"));
  ASSERT_TRUE(fs::exists(work_ / "my site"));
  fs::remove_all(work_ / "my site");
  const std::size_t requests_before = site_.requests().size();

  const run_result r = run({"--update"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, run_end);
  const std::string second = read_file(work_ / "lkv-cache/doit.log");
  EXPECT_EQ(second.substr(0, second.find("\r\n")),
            "-F \"my agent/1.0\" -O \"my site,.\" " + home_ + " -q ");
  // The update sent the remembered user agent, whole, and mirrored into
  // the remembered directory again.
  const std::vector<std::string> requests = site_.requests();
  ASSERT_GT(requests.size(), requests_before);
  EXPECT_NE(requests.back().find("\nUser-Agent: my agent/1.0\n"), std::string::npos)
      << requests.back();
  EXPECT_TRUE(fs::is_directory(work_ / "my site"));
}

TEST_F(Startup, OldCacheIsRecoveredWhenTheNewOneIsMissing) {
  make_file("lkv-cache/old.dat", "old data");
  make_file("lkv-cache/old.ndx", "old index");
  const run_result r = run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output,
            "A cache has been found, but no command line\n"
            "Please launch corvane with proper parameters to reuse the cache\n");
  EXPECT_EQ(read_file(work_ / "lkv-cache/new.dat"), "old data");
  EXPECT_EQ(read_file(work_ / "lkv-cache/new.ndx"), "old index");
  EXPECT_FALSE(fs::exists(work_ / "lkv-cache/old.dat"));
  EXPECT_FALSE(fs::exists(work_ / "lkv-cache/old.ndx"));
}

// A non-empty directory at "new.ndx" makes the old index's rename fail
// for real, whoever runs the test: the run says so and stops before it
// crawls, with the old pair whole under its own names.
TEST_F(Startup, CacheRenameThatFailsStopsTheRunBeforeTheCrawl) {
  const std::string said = "Error: can not rename lkv-cache/old.ndx to lkv-cache/new.ndx: " +
                           std::string(std::strerror(EISDIR)) + "\n";
  for (const bool swap_back : {false, true}) {
    reset_work();
    make_file("lkv-cache/old.dat", "longer old data");
    make_file("lkv-cache/old.ndx", "old index");
    make_file("lkv-cache/new.ndx/x");
    // With the new data smaller than the old, the swap-back is due; without
    // it, the recovery is.
    if (swap_back) make_file("lkv-cache/new.dat", "n");
    const std::size_t requests_before = site_.requests().size();
    const run_result r = run({home_});
    EXPECT_EQ(r.status, 255) << swap_back;
    EXPECT_EQ(r.output, said) << swap_back;
    EXPECT_EQ(site_.requests().size(), requests_before) << swap_back;
    EXPECT_EQ(read_file(work_ / "lkv-cache/old.dat"), "longer old data") << swap_back;
    EXPECT_EQ(read_file(work_ / "lkv-cache/old.ndx"), "old index") << swap_back;
    EXPECT_FALSE(fs::exists(work_ / "lkv-in_progress.lock")) << swap_back;
  }
}

}  // namespace
