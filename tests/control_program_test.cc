// The corvane program in control mode (-#S): commands written into a real
// pipe on its standard input while it crawls the scripted loopback
// server, answers read from its standard output.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/golden.h"

namespace {

namespace fs = std::filesystem;
using corvane::testing::fixture_reply;
using corvane::testing::fixture_server;
using corvane::testing::http_reply;

const char* const corvane_path = CORVANE_BINARY_DIR "/bin/corvane";

// True when text holds line as one whole line ending in "\n".
bool has_line(const std::string& text, const std::string& line) {
  return text.rfind(line + "\n", 0) == 0 || text.find("\n" + line + "\n") != std::string::npos;
}

class ControlProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/corvane-control-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::create_directories(dir_ / "work");
    // The index page comes late, so the program waits for it over several
    // poll steps, each with a control step.
    fixture_reply index =
        http_reply("<html><a href=\"b.html\">b</a><a href=\"c.html\">c</a></html>");
    index.delay_ms = 300;
    server.serve("/index.html", index);
    server.serve("/b.html", http_reply("<html>b</html>"));
    server.serve("/c.html", http_reply("<html>c</html>"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs corvane in work/ with args; commands go into the pipe on its
  // standard input before it starts, and the pipe stays open (nothing
  // more arrives) until the program ends.  Its standard output goes to
  // output_file (stdout.txt beside work/ when empty), kept in `out`.
  // Waits at most 20 seconds.  Returns the exit status, -1 when the
  // program did not end normally.
  int run(const std::vector<std::string>& args, const std::string& commands,
          const std::string& output_file = "") {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return -1;
    }
    const std::string out_path =
        output_file.empty() ? (dir_ / "stdout.txt").string() : output_file;
    const std::string work = (dir_ / "work").string();
    std::vector<std::string> words{"corvane"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      return -1;
    }
    if (pid == 0) {
      const int flags = O_WRONLY | (output_file.empty() ? O_CREAT | O_TRUNC : 0);
      const int out_fd = open(out_path.c_str(), flags, 0600);
      if (out_fd < 0 || chdir(work.c_str()) != 0) _exit(120);
      dup2(fds[0], 0);
      dup2(out_fd, 1);
      close(fds[0]);
      close(fds[1]);
      execv(corvane_path, argv.data());
      _exit(121);
    }
    close(fds[0]);
    EXPECT_EQ(write(fds[1], commands.data(), commands.size()),
              static_cast<ssize_t>(commands.size()));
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
    close(fds[1]);
    out = output_file.empty() ? corvane::testing::read_file(out_path) : "";
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }

  fixture_server server;
  fs::path dir_;
  std::string out;
};

TEST_F(ControlProgram, LinkCountThenExit) {
  const std::string start = server.host() + "/index.html";
  // The user stopped the run: 130, as after Ctrl-C.
  EXPECT_EQ(run({"-#S", start}, "#l\nX!\n"), 130) << out;
  // While the index page is awaited the table holds the start page and it.
  EXPECT_TRUE(has_line(out, "2")) << out;
  const std::string err = corvane::testing::read_file(dir_ / "work" / "lkv-err.txt");
  EXPECT_NE(err.find("Exit requested by shell or user\r\n"), std::string::npos) << err;
  // The walk ended after the index page: its links were never fetched.
  EXPECT_EQ(server.request_count("/index.html"), 1);
  EXPECT_EQ(server.request_count("/b.html"), 0);
  EXPECT_EQ(server.request_count("/c.html"), 0);
}

// Answers written to a full device are lost: the program says so once in
// the error log, ends the walk and exits with the status of a file error.
TEST_F(ControlProgram, AnswersThatCanNotBeWrittenEndTheRunWithAFileError) {
  struct stat st {};
  ASSERT_TRUE(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode))
      << "/dev/full is not the device that fails every write";
  const std::string start = server.host() + "/index.html";
  EXPECT_EQ(run({"-#S", start}, "#l\n@hello\n", "/dev/full"), 3);
  const std::string err = corvane::testing::read_file(dir_ / "work" / "lkv-err.txt");
  const std::string line =
      "Error: the control answers can not be written: No space left on device\r\n";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.rfind(line)) << err;
  EXPECT_EQ(server.request_count("/b.html"), 0);
  EXPECT_EQ(server.request_count("/c.html"), 0);
  // The run still ended in order: no lock file is left behind.
  EXPECT_FALSE(fs::exists(dir_ / "work" / "lkv-in_progress.lock"));
}

TEST_F(ControlProgram, StopAtOnceLeavesNoSummary) {
  const std::string start = server.host() + "/index.html";
  EXPECT_EQ(run({"-#S", start}, "K!\n"), 130) << out;
  // Neither "Done." nor the error end line: only the farewell.
  EXPECT_EQ(out, "Thanks for using Corvane!\n") << out;
  const std::string log = corvane::testing::read_file(dir_ / "work" / "lkv-log.txt");
  EXPECT_EQ(log.find("LKV-mirror complete"), std::string::npos) << log;
  EXPECT_EQ(server.request_count("/b.html"), 0);
}

TEST_F(ControlProgram, CommandsSentWithTheAnswerToAStartQuestionAreKept) {
  // A lock file left behind makes the program ask before it crawls; the
  // controlling program answers and stops the crawl in one write.
  std::ofstream(dir_ / "work" / "lkv-in_progress.lock") << "";
  const std::string start = server.host() + "/index.html";
  EXPECT_EQ(run({"-#S", start}, "y\nK!\n"), 130) << out;
  EXPECT_NE(out.find(corvane::testing::golden("question-lock-no-cache.txt")), std::string::npos) << out;
  const std::string log = corvane::testing::read_file(dir_ / "work" / "lkv-log.txt");
  EXPECT_EQ(log.find("LKV-mirror complete"), std::string::npos) << log;
  EXPECT_EQ(server.request_count("/b.html"), 0);
}

TEST_F(ControlProgram, AnswersWhileThePageIsAwaited) {
  const std::string start = server.host() + "/index.html";
  EXPECT_EQ(run({"-#S", start}, "?\nf\n#s\nF\n@hello there\nzz\n"), 0) << out;
  // All commands are read in the first wait for the index page, which is
  // the one transfer running; there are no refuse filters, and the long
  // line without "@" gets no answer.
  EXPECT_EQ(out.rfind("WAIT\nWAIT /index.html\n1\n\nhello there\n", 0), 0u) << out;
}

TEST_F(ControlProgram, StatusBlockOnTheOutputAndInIsalive) {
  // A page awaited for more than a second gets a status block, with the
  // line of its slot still reading the response headers.
  fixture_reply slow = http_reply("<html>slow</html>");
  slow.delay_ms = 2200;
  server.serve("/slow.html", slow);
  const std::string start = server.host() + "/slow.html";

  EXPECT_EQ(run({"-#S", start}, ""), 0) << out;
  const std::size_t at = out.find("TIME 1\r\nTOTAL 0\r\nRATE 0\r\nSOCKET 1\r\nLINK 2\r\nINMEM ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find("\r\nINFOS \"" + server.host() + "/slow.html\" ", at), std::string::npos)
      << out;

  // Asked for through "lkv-autopsy", the block goes to "lkv-isalive"
  // instead, and the request file is gone.
  fs::remove_all(dir_ / "work");
  fs::create_directories(dir_ / "work");
  std::ofstream(dir_ / "work" / "lkv-autopsy") << "";
  EXPECT_EQ(run({"-#S", start}, ""), 0) << out;
  EXPECT_FALSE(fs::exists(dir_ / "work" / "lkv-autopsy"));
  const std::string isalive = corvane::testing::read_file(dir_ / "work" / "lkv-isalive");
  EXPECT_EQ(isalive.rfind("TIME 1\r\nTOTAL 0\r\nRATE 0\r\nSOCKET 1\r\nLINK 2\r\nINMEM ", 0), 0u)
      << isalive;
  ASSERT_GE(isalive.size(), 4u);
  EXPECT_EQ(isalive.substr(isalive.size() - 4), "\r\n\r\n") << isalive;
  EXPECT_EQ(out.find("TIME 1\r\n"), std::string::npos) << out;
}

TEST_F(ControlProgram, WithoutCommandsTheCrawlRunsToItsEnd) {
  const std::string start = server.host() + "/index.html";
  EXPECT_EQ(run({"-#S", start}, ""), 0) << out;
  EXPECT_EQ(server.request_count("/b.html"), 1);
  EXPECT_EQ(server.request_count("/c.html"), 1);
  const std::string log = corvane::testing::read_file(dir_ / "work" / "lkv-log.txt");
  EXPECT_NE(log.find("LKV-mirror complete"), std::string::npos) << log;
}

}  // namespace
