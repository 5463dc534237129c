// engine_main in this process: its return values, its use of the current
// directory's "config" file and of a cache under the log directory.
#include "engine/options/engine_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fixture_server.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary directory as the working directory, so the relative "config"
// and log paths engine_main uses resolve there. The working directory and descriptors 0 and 1
// belong to the whole process, so TearDown and run put them back.
class EngineMain : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the name has to be a writable array.
    char name[] = "/tmp/corvane-main-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    site_.set_default(corvane::testing::http_reply("<html><body>small page</body></html>"));
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before deleting it, so the process does not stay in one that is gone.
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  // Runs engine_main with standard input reading `input` and standard
  // output caught in `output`.
  int run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "corvane");
    // These pointers refer into args, which must not change until engine_main returns. The closing
    // null is not counted in argc.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The temporary stream closes at the end of this statement, so the input is on disk before it
    // is opened below.
    std::ofstream(dir_ / "stdin.txt", std::ios::binary) << input;
    // Text still buffered from earlier output would otherwise land in stdout.txt.
    std::fflush(stdout);
    const int saved_out = dup(1);
    const int saved_in = dup(0);
    const int out_fd = open((dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in_fd = open((dir_ / "stdin.txt").c_str(), O_RDONLY);
    dup2(out_fd, 1);
    dup2(in_fd, 0);
    close(out_fd);
    close(in_fd);
    // An end-of-file mark left by an earlier run would stick to stdin and hide the new input.
    clearerr(stdin);

    const int status = engine_main(static_cast<int>(args.size()), argv.data());

    // Flush while descriptor 1 still points to the file; later, the buffered text would go to the
    // real output and be lost to the test.
    std::fflush(stdout);
    dup2(saved_out, 1);
    dup2(saved_in, 0);
    close(saved_out);
    close(saved_in);
    clearerr(stdin);
    std::ifstream caught(dir_ / "stdout.txt", std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(caught), std::istreambuf_iterator<char>());
    return status;
  }

  // Existing content is replaced, so a test can rewrite a file between two runs.
  void make_file(const std::string& rel, const std::string& text = "x") {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }

  // The start address of a small site on the loopback server.
  std::string home() { return site_.host() + "/"; }

  fs::path dir_;
  fs::path old_dir_;
  std::string output;
  corvane::testing::fixture_server site_;
};

const char* const banner = "Corvane/1.16 [Sep 26 1998] (Linkvane lib/1.15)\n";

const char* const run_end = "Done.\nThanks for using Corvane!\n";

TEST_F(EngineMain, StartAddressRunsToTheEndAndReturnsZero) {
  EXPECT_EQ(run({"-c4", home()}), 0);
  EXPECT_EQ(output, run_end);
}

// The address carries the first run past the usage check to the letter pass, which refuses y.
TEST_F(EngineMain, ErrorsReturnMinusOneWithTheirMessage) {
  EXPECT_EQ(run({"www.example.com", "-y"}), -1);
  EXPECT_EQ(output, "invalid option y\n");
  EXPECT_EQ(run({"--spiders"}), -1);
  EXPECT_EQ(output, "--spiders not recognized\n");
  // Nothing was created in the current directory.
  EXPECT_FALSE(fs::exists(dir_ / "lkv-in_progress.lock"));
  EXPECT_FALSE(fs::exists(dir_ / "lkv-cache"));
}

// Asking for h skips the usage display of step 9; the letter pass then shows the text, and its
// status becomes the return value.
TEST_F(EngineMain, LetterHShowsUnpagedUsageAndReturnsPositive) {
  const int status = run({"-h"});
  EXPECT_GT(status, 0);
  EXPECT_EQ(output.rfind(banner, 0), 0u);
  EXPECT_EQ(output.find("MORE.. q to quit"), std::string::npos);
}

TEST_F(EngineMain, NoAddressShowsPagedUsageToTheEnd) {
  // End of input at every prompt: every page, then "Page 7".
  const int status = run({}, "");
  // The expected status is 8: six characters of "Page 7" and two newlines.
  EXPECT_EQ(status, static_cast<int>(std::string("Page 7\n\n").size()));
  EXPECT_EQ(output.rfind(banner, 0), 0u);
  for (int page = 2; page <= 7; ++page) {
    EXPECT_NE(output.find("\nMORE.. q to quit\nPage " + std::to_string(page) + "\n\n"),
              std::string::npos)
        << page;
  }
}

TEST_F(EngineMain, QuietNoAddressShowsUnpagedUsage) {
  EXPECT_GT(run({"-q"}), 0);
  EXPECT_EQ(output.rfind(banner, 0), 0u);
  EXPECT_EQ(output.find("MORE.."), std::string::npos);
}

TEST_F(EngineMain, CacheUnderTheLogPathReplacesTheUsage) {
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
  // The h after "#" goes to apply_internal, which prints the version line and lets the pass go on.
  make_file("config", "-#h " + home() + "\n");
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(output, std::string("Corvane version 1.16\n") + run_end);
  // This replaces the earlier configuration, address included, so the run ends in the usage text
  // again.
  make_file("config", "-q\n");
  EXPECT_GT(run({}), 0);
  EXPECT_EQ(output.find("MORE.."), std::string::npos);
}

}  // namespace
}  // namespace corvane
