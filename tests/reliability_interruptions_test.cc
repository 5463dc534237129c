// Runs that end before their crawl does: the time limit and Ctrl-C
// against a server that sends one byte a second for each of 200 files.
// Each must end within a second or two, with every transfer closed, the
// summary in the log, the lock file gone, no cut file under a document's
// name, and the status that says how it ended.  The real binary against
// a loopback server.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

using corvane::testing::fixture_reply;
using corvane::testing::fixture_server;
using corvane::testing::http_reply;

constexpr int link_count = 200;

// A start page with 200 links to pictures that drip one byte a second.
void serve_slow_site(fixture_server& site) {
  std::string page = "<html><body>";
  for (int i = 0; i < link_count; ++i) {
    page += "<a href=\"f" + std::to_string(i) + ".gif\">f</a>";
  }
  site.serve("/", http_reply(page + "</body></html>"));
  fixture_reply slow = http_reply(std::string(4000, 'g'), "image/gif");
  slow.drip_bytes = 1;
  slow.drip_interval_ms = 1000;
  site.set_default(slow);
}

std::vector<std::string> files_named_like(const fs::path& dir, const std::string& extension) {
  std::vector<std::string> found;
  if (!fs::exists(dir)) return found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() == extension) found.push_back(e.path().string());
  }
  return found;
}

class Interruptions : public corvane::testing::temp_dir_test {
 protected:
  Interruptions() : temp_dir_test("interruptions") { fs::create_directories(work()); }

  fs::path work() const { return dir_ / "work"; }
  std::string log() const { return corvane::testing::read_file(work() / "lkv-log.txt"); }
  std::string errors() const { return corvane::testing::read_file(work() / "lkv-err.txt"); }

  // What every run ended early must leave: the summary, the lock file
  // gone, the start page saved and no cut picture under its name.
  void expect_clean_end(const char* end_line) {
    EXPECT_NE(log().find("LKV-mirror complete in "), std::string::npos) << log();
    EXPECT_NE(errors().find(end_line), std::string::npos) << errors();
    EXPECT_FALSE(fs::exists(work() / "lkv-in_progress.lock"));
    EXPECT_EQ(files_named_like(work(), ".gif"), std::vector<std::string>{});
    const std::string out = corvane::testing::read_file(corvane::testing::output_file(work()));
    EXPECT_NE(out.find("Thanks for using Corvane!\n"), std::string::npos) << out;
  }
};

TEST_F(Interruptions, TimeLimitEndsTheRunOnTime) {
  for (const char* sockets : {"-c8", "-c60"}) {
    SCOPED_TRACE(sockets);
    fixture_server site;
    serve_slow_site(site);
    fs::remove_all(work());
    fs::create_directories(work());
    const auto started = clock_type::now();
    const pid_t pid = corvane::testing::start_corvane({"-E3", sockets, site.host() + "/"}, work());
    ASSERT_GT(pid, 0);
    const int status = corvane::testing::wait_corvane(pid, std::chrono::seconds(30));
    const double seconds = std::chrono::duration<double>(clock_type::now() - started).count();
    // The start page was copied: a limit the user set ends a good run.
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, 3 + 2.5);
    expect_clean_end("More than 3 second passed.. giving up\r\n");
  }
}

TEST_F(Interruptions, OneInterruptEndsTheRunAtOnce) {
  struct row {
    const char* name;
    const char* sockets;
  };
  const row rows[] = {
      {"transfers in slots", "-c8"},
      {"blocking fetches", "-c0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A server of its own: the last run's dripping connections must not
    // slow this one's answers.
    fixture_server site;
    serve_slow_site(site);
    fs::remove_all(work());
    fs::create_directories(work());
    const pid_t pid = corvane::testing::start_corvane({r.sockets, site.host() + "/"}, work());
    ASSERT_GT(pid, 0);
    // The start page and at least one picture were asked for: the crawl
    // is waiting on a dripping transfer.
    ASSERT_TRUE(site.wait_for_requests(2, 10000));
    const auto sent = clock_type::now();
    ASSERT_EQ(kill(pid, SIGINT), 0);
    const int status = corvane::testing::wait_corvane(pid, std::chrono::seconds(30));
    const double seconds = std::chrono::duration<double>(clock_type::now() - sent).count();
    EXPECT_EQ(status, 130);
    EXPECT_LT(seconds, 2.5) << log() << errors();
    expect_clean_end("Exit requested by shell or user\r\n");
  }
}

}  // namespace
