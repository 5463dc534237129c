// The corvane program across runs in one directory: the questions about an
// earlier run answered through standard input, the command memory and
// lock file it leaves, cache recovery and the log files.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_server.h"

namespace {

namespace fs = std::filesystem;

const char* const corvane_path = CORVANE_BINARY_DIR "/bin/corvane";
const char* const run_end = "Done.\nThanks for using Corvane!\n";
const char* const date_pattern = "[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8}";

struct run_result {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string output;
};

std::string regex_quoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/corvane-startup-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    work_ = dir_ / "work";
    fs::create_directories(work_);
    site_.set_default(corvane::testing::http_reply("<html><body>small page</body></html>"));
    home_ = site_.host() + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs corvane with args in work/, standard input reading `input`; waits
  // at most 20 seconds.
  run_result run(const std::vector<std::string>& args, const std::string& input = "") {
    std::ofstream(dir_ / "stdin.txt", std::ios::binary) << input;
    const std::string out_path = (dir_ / "stdout.txt").string();
    const std::string in_path = (dir_ / "stdin.txt").string();
    std::vector<std::string> words{"corvane"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    run_result result;
    const pid_t pid = fork();
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      return result;
    }
    if (pid == 0) {
      const int in_fd = open(in_path.c_str(), O_RDONLY);
      const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null_fd = open("/dev/null", O_WRONLY);
      if (in_fd < 0 || out_fd < 0 || null_fd < 0 || chdir(work_.c_str()) != 0) _exit(120);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(null_fd, 2);
      execv(corvane_path, argv.data());
      _exit(121);
    }
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (waitpid(pid, &wstatus, WNOHANG) == pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        ADD_FAILURE() << "corvane did not end in time";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.output = read_file(out_path);
    return result;
  }

  void make_file(const std::string& rel, const std::string& text = "x") {
    const fs::path path = work_ / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
  fs::path dir_;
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
  const std::string update =
      "A cache has been found\r\nThat means you can update faster the remote site(s)\r\n"
      "OK to Update corvane " + remembered + "?\r\n";
  const std::string resume =
      "A cache has been found\r\nThat means that a transfer has been aborted\r\n"
      "OK to Continue corvane " + remembered + "?\r\n";
  const std::string lock_cache =
      "There is a lock-file in the current directory\r\n"
      "That means that a mirror has not been terminated\r\n"
      "Be sure you call corvane with proper parameters\r\n"
      "(The cache allows you to restart faster the transfer)\r\n";
  const std::string lock =
      "There is a lock-file in the current directory\r\n"
      "That means that a mirror has not been terminated\r\n"
      "There is no cache, Corvane will not be able to use formerly loaded files\r\n";
  const std::string index_cache =
      "There is an index.html in the current directory, and a cache\r\n"
      "A site may have been mirrored here, that could mean that you want to update it\r\n"
      "Be sure parameters are ok\r\n";
  const std::string index =
      "There is an index.html in the current directory, but no cache\r\n"
      "A site may have been mirrored here, and erased..\r\n"
      "Be sure parameters are ok\r\n";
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

}  // namespace
