// Control mode, the report files and the screen display in whole crawls
// through run_mirror: commands written into a pipe that stands in for
// standard input, answers read from the captured standard output, pages
// from the scripted loopback server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/common/files.h"
#include "engine/crawl/crawl_loop.h"
#include "engine/record/shell_hooks.h"
#include "engine/transfer/clock.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::fixture_reply;
using testing::fixture_server;
using testing::http_reply;

using testing::read_stream;

// Puts the read end of a pipe in place of standard input for as long as
// it lives; the test writes the commands into the other end.
class piped_stdin {
 public:
  explicit piped_stdin(const std::string& commands) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    saved_ = ::dup(0);
    ok_ = saved_ >= 0 && ::dup2(fds[0], 0) == 0;
    ::close(fds[0]);
    ok_ = ok_ && ::write(fds[1], commands.data(), commands.size()) ==
                     static_cast<ssize_t>(commands.size());
    writer_ = fds[1];
  }
  ~piped_stdin() {
    if (writer_ >= 0) ::close(writer_);
    if (saved_ >= 0) {
      ::dup2(saved_, 0);
      ::close(saved_);
    }
    std::clearerr(stdin);
  }
  piped_stdin(const piped_stdin&) = delete;
  piped_stdin& operator=(const piped_stdin&) = delete;
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  int writer_ = -1;
  bool ok_ = false;
};

class ControlMode : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory of its own for every run.
    std::string name = (fs::path(::testing::TempDir()) / "corvane-control-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    log_ = std::tmpfile();
    err_ = std::tmpfile();
    options.log = log_;
    options.error_log = err_;
    std::snprintf(options.mirror_path, sizeof options.mirror_path, "%s/mirror/", dir_.c_str());
    std::snprintf(options.log_path, sizeof options.log_path, "%s/log/", dir_.c_str());
    options.timeout = 5;
    // The index page comes late, so the walk waits for it over several
    // poll steps, each with a control step.
    fixture_reply index = http_reply("<html><a href=\"b.html\">b</a><a href=\"c.html\">c</a></html>");
    index.delay_ms = 300;
    server.serve("/index.html", index);
    server.serve("/b.html", http_reply("<html>b</html>"));
    server.serve("/c.html", http_reply("<html>c</html>"));
  }
  void TearDown() override {
    if (log_) std::fclose(log_);
    if (err_) std::fclose(err_);
    fs::remove_all(dir_);
  }
  // One crawl of the index page with commands on standard input; out gets
  // what the crawl wrote on standard output.
  int run(const std::string& commands) {
    piped_stdin in(commands);
    EXPECT_TRUE(in.ok());
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    const std::string url = server.host() + "/index.html";
    engine_host host;
    session_memory memory;
    const int result = run_mirror(host, memory, url.c_str(), 9999, options);
    std::fflush(stdout);
    out = ::testing::internal::GetCapturedStdout();
    log = read_stream(log_);
    err = read_stream(err_);
    return result;
  }
  bool saved(const std::string& name) const {
    return fs::exists(fs::path(options.mirror_path) / server.host() / name);
  }

  fixture_server server;
  mirror_options options;
  std::string out, log, err;
  fs::path dir_;
  std::FILE* log_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(ControlMode, LinkCountAndExitRequest) {
  options.control_mode = 1;
  EXPECT_EQ(run("#l\nX!\n"), 1);
  // While the index page is awaited the table holds the start page and it.
  EXPECT_EQ(out.rfind("2\n", 0), 0u) << out;
  EXPECT_NE(err.find("Exit requested by shell or user\r\n"), std::string::npos) << err;
  EXPECT_NE(log.find("LKV-mirror complete"), std::string::npos) << log;
  // The walk ended after the current entry: its links were never fetched.
  EXPECT_EQ(server.request_count("/index.html"), 1);
  EXPECT_EQ(server.request_count("/b.html"), 0);
  EXPECT_EQ(server.request_count("/c.html"), 0);
}

// Blocking fetches (no slots) have no poll steps: the control step runs
// after each fetch instead, as the report step does.
TEST_F(ControlMode, BlockingFetchesAnswerCommandsBetweenEntries) {
  options.control_mode = 1;
  options.sockets = 0;
  EXPECT_EQ(run("#l\nX!\n"), 1);
  EXPECT_EQ(out.rfind("2\n", 0), 0u) << out;
  EXPECT_NE(err.find("Exit requested by shell or user\r\n"), std::string::npos) << err;
  EXPECT_EQ(server.request_count("/index.html"), 1);
  EXPECT_EQ(server.request_count("/b.html"), 0);
}

TEST_F(ControlMode, BlockingFetchesWriteTheReports) {
  options.sockets = 0;
  options.stats_report = 1;
  options.track_report = 1;
  // The report step writes once a minute: a clock that jumps a minute per
  // reading makes every step one that writes.
  static double now = 1000;
  set_engine_clock_source([] { return now += 61; });
  EXPECT_EQ(run(""), 1);
  set_engine_clock_source(nullptr);
  const std::string stats = testing::read_file(fs::path(options.log_path) / "lkv-stats.txt");
  EXPECT_NE(stats.find("\tNewLinks= "), std::string::npos) << stats;
  const std::string track = testing::read_file(fs::path(options.log_path) / "lkv-track.txt");
  EXPECT_GT(track.size(), std::string("Corvane tracking report, every minutes\r\n\r\n").size())
      << track;
}

TEST_F(ControlMode, StopAtOnceReturnsMinusOneWithoutSummary) {
  options.control_mode = 1;
  EXPECT_EQ(run("K!\n"), -1);
  EXPECT_EQ(log.find("LKV-mirror complete"), std::string::npos) << log;
  EXPECT_EQ(server.request_count("/b.html"), 0);
}

TEST_F(ControlMode, CommandsAreIgnoredWithoutControlMode) {
  EXPECT_EQ(run("K!\n"), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(server.request_count("/b.html"), 1);
  EXPECT_EQ(server.request_count("/c.html"), 1);
}

TEST_F(ControlMode, ShortCrawlWritesOnlyReportHeaders) {
  options.stats_report = 1;
  options.track_report = 1;
  EXPECT_EQ(run(""), 1);
  EXPECT_EQ(testing::read_file(fs::path(options.log_path) / "lkv-stats.txt"),
            "Corvane statistics report, every minutes\r\n\r\n");
  EXPECT_EQ(testing::read_file(fs::path(options.log_path) / "lkv-track.txt"),
            "Corvane tracking report, every minutes\r\n\r\n");
}

TEST_F(ControlMode, ScreenDisplayAfterAFinishedEntry) {
  options.screen_display = 1;
  fixture_reply slow = http_reply("<html>b</html>");
  slow.delay_ms = 1100;  // past the first second of the crawl
  server.serve("/b.html", slow);
  EXPECT_EQ(run(""), 1);
  EXPECT_NE(out.find("\033[m\033[2J\033[1;1fRate="), std::string::npos) << out;
  EXPECT_NE(out.find(" B/sec\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace corvane
