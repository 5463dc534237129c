// engine_main in this process: its return values, its use of the current
// directory's "config" file and of a cache under the log directory.
#include "engine/run/engine_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Runs the engine inside the test process, with the test directory as the current directory, so
// that relative names such as lkv-cache and config are looked up and made there. Each test calls
// run() and then checks its status, the caught output and the files left behind.
class EngineMain : public corvane::testing::temp_dir_test {
 protected:
  EngineMain() : temp_dir_test("main") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    site_.set_default(corvane::testing::http_reply("<html><body>small page</body></html>"));
    // The old directory is noted before the change, because TearDown has to go back to it before
    // the base fixture's own clean-up runs.
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    temp_dir_test::TearDown();
  }

  // Runs engine_main with standard input reading `input` and standard
  // output caught in `output`.
  // The host of every run; a fixture may bind its own call-backs.
  std::unique_ptr<engine_host> host = std::make_unique<engine_host>();
  // What the runs of this test's session remember.
  session_memory memory;

  // Takes args by value because it puts the program name in front and hands out writable pointers.
  // With {"-q"}, engine_main gets argc 2 and argv "corvane", "-q", null; the closing null is not
  // counted.
  int run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "corvane");
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not grow or change until
    // engine_main has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The temporary stream is closed at the end of this statement, so the input is complete on
    // disk before it is opened for reading below.
    std::ofstream(dir_ / "stdin.txt", std::ios::binary) << input;
    // Text still buffered from before the run must leave now, or it would end up in stdout.txt.
    std::fflush(stdout);
    const int saved_out = dup(1);
    const int saved_in = dup(0);
    const int out_fd = open((dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in_fd = open((dir_ / "stdin.txt").c_str(), O_RDONLY);
    dup2(out_fd, 1);
    dup2(in_fd, 0);
    close(out_fd);
    close(in_fd);
    // An end-of-file mark left by an earlier run would otherwise stay on stdin and hide the new
    // input.
    clearerr(stdin);

    const int status = engine_main(*host, memory, static_cast<int>(args.size()), argv.data());

    // Flushed while descriptor 1 still leads to stdout.txt; after the next line the rest of the
    // run's text would go to the real output.
    std::fflush(stdout);
    dup2(saved_out, 1);
    dup2(saved_in, 0);
    close(saved_out);
    close(saved_in);
    clearerr(stdin);
    // The file is truncated at each run, so output holds the text of the latest run alone.
    output = read_file(dir_ / "stdout.txt");
    return status;
  }

  void make_file(const std::string& rel, const std::string& text = "x") {
    corvane::testing::make_file(dir_ / rel, text);
  }

  // The start address of a small site on the loopback server.
  std::string home() { return site_.host() + "/"; }

  fs::path old_dir_;
  std::string output;
  corvane::testing::fixture_server site_;
};

const char* const run_end = "Done.\nThanks for using Corvane!\n";

TEST_F(EngineMain, StartAddressRunsToTheEndAndReturnsZero) {
  EXPECT_EQ(run({"-c4", home()}), 0);
  EXPECT_EQ(output, run_end);
}

TEST_F(EngineMain, RunsOfOneSessionKeepTheLookUpsAndForgetTheDirectories) {
  ASSERT_EQ(run({"-C0", "-O", "one", home()}), 0);
  // The count after the first run is the measure for the second: an equal count at the end shows
  // that the name service was not asked again.
  const int calls = memory.lookups.name_service_calls();
  EXPECT_GE(calls, 1);
  ASSERT_FALSE(fs::is_empty(dir_ / "one"));
  // The directory vanishes while the session's memory lives on. If the second run still believed
  // it to be made, the page could not be saved.
  fs::remove_all(dir_ / "one");
  // The directories are made again, so the page is saved again; the host
  // is not looked up again.
  ASSERT_EQ(run({"-C0", "-O", "one", home()}), 0);
  EXPECT_EQ(output, run_end);
  EXPECT_FALSE(fs::is_empty(dir_ / "one"));
  EXPECT_EQ(memory.lookups.name_service_calls(), calls);
}

TEST_F(EngineMain, ErrorsReturnMinusOneWithTheirMessage) {
  EXPECT_EQ(run({"www.example.com", "-y"}), -1);
  EXPECT_EQ(output, "invalid option y\n");
  EXPECT_EQ(run({"--spiders"}), -1);
  EXPECT_EQ(output, "--spiders not recognized\n");
  // Nothing was created in the current directory.
  EXPECT_FALSE(fs::exists(dir_ / "lkv-in_progress.lock"));
  EXPECT_FALSE(fs::exists(dir_ / "lkv-cache"));
}

TEST_F(EngineMain, LetterHShowsUnpagedUsageAndReturnsPositive) {
  const int status = run({"-h"});
  EXPECT_GT(status, 0);
  EXPECT_EQ(output, testing::usage_text("corvane"));
}

TEST_F(EngineMain, NoAddressShowsPagedUsageToTheEnd) {
  // End of input at every prompt: every page, then "Page 7".
  const int status = run({}, "");
  // The status is the length of the last text printed: "Page 7" and two line ends make 8.
  EXPECT_EQ(status, static_cast<int>(std::string("Page 7\n\n").size()));
  EXPECT_EQ(output, testing::paged_usage_text("corvane"));
}

TEST_F(EngineMain, QuietNoAddressShowsUnpagedUsage) {
  EXPECT_GT(run({"-q"}), 0);
  EXPECT_EQ(output, testing::usage_text("corvane"));
}

TEST_F(EngineMain, CacheUnderTheLogPathReplacesTheUsage) {
  // In "m,logs" the part after the comma is the log path, so the cache is looked for under logs.
  // The data file alone does not count; with its index beside it the usage text gives way to the
  // message and -1.
  make_file("logs/lkv-cache/new.dat");
  EXPECT_GT(run({"-q", "-O", "m,logs"}), 0);  // the pair is not complete yet
  make_file("logs/lkv-cache/new.ndx");
  EXPECT_EQ(run({"-q", "-O", "m,logs"}), -1);
  EXPECT_EQ(output, "A cache has been found, but no command line\n"
                    "Please launch corvane with proper parameters to reuse the cache\n");
  // In the current directory it does not count for another log path.
  EXPECT_GT(run({"-q", "-O", "elsewhere"}), 0);
}

TEST_F(EngineMain, ConfigFileOfTheCurrentDirectory) {
  // With no arguments given, both the option and the address come from this file, which is why the
  // run crawls instead of showing the usage text.
  make_file("config", "-#h " + home() + "\n");
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(output, testing::golden("version-line.txt") + run_end);
  // Without the first run's cache there is nothing to update.
  fs::remove_all(dir_ / "lkv-cache");
  make_file("config", "-q\n");
  EXPECT_GT(run({}), 0);
  EXPECT_EQ(output, testing::usage_text("corvane"));
}

// What the directory held when the crawl was about to start.
struct at_start {
  bool called = false;
  std::string lock;
  std::string new_dat;
  bool old_dat = false;
};
// Filled by the hook during the crawl's start and read by the test after run() returns. SetUp
// resets it, so that no test sees the values of an earlier one.
at_start seen;

// The relative names work because the fixture has made the test directory current.
void snapshot_at_start(void*) {
  seen.called = true;
  seen.lock = read_file("lkv-in_progress.lock");
  seen.new_dat = read_file("lkv-cache/new.dat");
  seen.old_dat = fs::exists("lkv-cache/old.dat");
}

class EngineMainHooks : public EngineMain {
 protected:
  void SetUp() override {
    EngineMain::SetUp();
    seen = at_start{};
    shell_hooks hooks;
    hooks.mirror_start_hook = snapshot_at_start;
    // Replaces the plain host made with the fixture. run() looks at host anew at each call, so
    // this must happen before a test's first run.
    host = std::make_unique<engine_host>(hooks);
  }
};

// A date as local_date_now writes it: "Mon, 21 Dec 1998 14:05:09".
const char* const date_pattern = "[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8}";

TEST_F(EngineMainHooks, LockFileDuringTheRunAndGoneAfter) {
  ASSERT_EQ(run({"-c2", "-F", "my agent", home()}), 0);
  ASSERT_TRUE(seen.called);
  // The argument with a space is quoted, and each word is followed by a space, hence the one
  // before the line end. Dots in the address are escaped, since they would match any character in
  // the pattern.
  const std::regex lock(std::string("Mirror in progress since ") + date_pattern +
                        " \\.\\. please wait!\r\ncorvane -c2 -F \"my agent\" " +
                        std::regex_replace(home(), std::regex("\\."), "\\.") + " \r\n");
  EXPECT_TRUE(std::regex_match(seen.lock, lock)) << seen.lock;
  EXPECT_FALSE(fs::exists(dir_ / "lkv-in_progress.lock"));
  EXPECT_EQ(output, run_end);
}

TEST_F(EngineMainHooks, LaunchLinesHeadTheLogFile) {
  ASSERT_EQ(run({"-c2", home(), "-*.gif"}), 0);
  const std::string log = read_file(dir_ / "lkv-log.txt");
  const std::string host = std::regex_replace(home(), std::regex("\\."), "\\.");
  // The first line names the address and the filter but not -c2; the second repeats the whole
  // command. The closing [^]* takes the rest of the log, line ends included, which a dot would not
  // match.
  const std::regex head(std::string("Corvane1\\.16 launched on ") + date_pattern + " at " + host +
                        " -\\*\\.gif\r\ncorvane -c2 " + host + " -\\*\\.gif \r\n[^]*");
  EXPECT_TRUE(std::regex_match(log, head)) << log;
  EXPECT_TRUE(fs::exists(dir_ / "lkv-err.txt"));
}

// The old data has 19 characters and the new 5, so the old pair is put back in place. The hook
// must already find the old text under new.dat and no old.dat.
TEST_F(EngineMainHooks, SwapBackHappensBeforeTheCrawl) {
  make_file("lkv-cache/old.dat", "the larger old data");
  make_file("lkv-cache/old.ndx", "old index");
  make_file("lkv-cache/new.dat", "short");
  make_file("lkv-cache/new.ndx", "new index");
  ASSERT_EQ(run({"-q", home()}), 0);
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(seen.new_dat, "the larger old data");
  EXPECT_FALSE(seen.old_dat);
}

TEST_F(EngineMainHooks, NoCacheMeansNoCommandMemory) {
  ASSERT_EQ(run({"-C0", home()}), 0);
  EXPECT_FALSE(fs::exists(dir_ / "lkv-cache/doit.log"));
  // Same directory, now with the cache in use: the file appears, so its absence above was due to
  // -C0.
  ASSERT_EQ(run({"-q", home()}), 0);
  EXPECT_TRUE(fs::exists(dir_ / "lkv-cache/doit.log"));
}

TEST_F(EngineMainHooks, ControlModeEndsInThePromptText) {
  ASSERT_EQ(run({"-#S", home()}), 0);
  // The closing message goes to the host's prompt text in this mode, so "Done." is missing from
  // the output. The text can be read here because the fixture's host outlives the run.
  EXPECT_STREQ(host->prompt_text(), "TRANSFER DONE\r\n");
  EXPECT_EQ(output, "Thanks for using Corvane!\n");
}

TEST_F(EngineMainHooks, LogModesOnTheScreenAndNone) {
  // With -v the launch line goes to standard output, and no log file is made.
  ASSERT_EQ(run({"-v", home()}), 0);
  EXPECT_FALSE(fs::exists(dir_ / "lkv-log.txt"));
  EXPECT_NE(output.find("Corvane1.16 launched on "), std::string::npos);
  ASSERT_EQ(run({"-qQ", home()}), 0);
  EXPECT_FALSE(fs::exists(dir_ / "lkv-log.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "lkv-err.txt"));
  EXPECT_EQ(output, run_end);
}

// The order of the outcomes: a file error, a fatal failure and the user's
// stop each say more than what the start addresses gave.
TEST(RunStatus, TheCrawlsEndGivesTheExitStatus) {
  // Rows that set several fields at once fix the order: a file error with a stop gives 3, not 130,
  // and a crawl status of 0 with a stop gives 1. A fetched document gives 0 even when error_answer
  // is also set.
  const struct {
    const char* name;
    int crawl_status;
    bool fetched, file_error, stopped;
    failure_kind failure;
    int status;
  } rows[] = {
      {"a document", 1, true, false, false, failure_kind::none, 0},
      {"a document, other links failed", 1, true, false, false, failure_kind::error_answer, 0},
      {"a file error", 1, true, true, false, failure_kind::none, 3},
      {"a file error after a stop", 1, true, true, true, failure_kind::none, 3},
      {"a fatal failure", 0, true, false, false, failure_kind::none, 1},
      {"a fatal failure after a stop", 0, false, false, true, failure_kind::none, 1},
      {"a stop", 1, true, false, true, failure_kind::none, 130},
      {"K!", -1, false, false, true, failure_kind::none, 130},
      {"network", 1, false, false, false, failure_kind::network, 4},
      {"certificate", 1, false, false, false, failure_kind::certificate, 5},
      {"authentication", 1, false, false, false, failure_kind::authentication, 6},
      {"protocol", 1, false, false, false, failure_kind::protocol, 7},
      {"error answers", 1, false, false, false, failure_kind::error_answer, 8},
      {"nothing that could be fetched", 1, false, false, false, failure_kind::none, 1},
  };
  for (const auto& row : rows) {
    crawl_outcome outcome;
    outcome.fetched = row.fetched;
    outcome.file_error = row.file_error;
    outcome.stopped = row.stopped;
    outcome.failure = row.failure;
    // The row's name is added to the message because all rows share this one line.
    EXPECT_EQ(run_status(row.crawl_status, outcome), row.status) << row.name;
  }
}

}  // namespace
}  // namespace corvane
