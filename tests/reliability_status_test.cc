// The exit status of the corvane program, one case per status: what a
// script reads from it after a crawl that copied its start address, one
// that could copy none of them (and why), one that stopped on a fatal
// failure, and one with single links failed (said once on standard
// error).  Real binary, loopback servers, a test CA for certificates.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_fixture.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::count_of;
using corvane::testing::fixture_reply;
using corvane::testing::fixture_server;
using corvane::testing::http_reply;
using corvane::testing::tls_fixture;

struct program_run {
  int status = -1;
  std::string output;
  std::string errors;
};

fixture_reply raw(const std::string& bytes) {
  fixture_reply r;
  r.bytes = bytes;
  return r;
}

class ExitStatus : public corvane::testing::temp_dir_test {
 protected:
  ExitStatus() : temp_dir_test("exit-status") {}

  // corvane in a fresh directory of its own, at most 30 seconds.
  program_run run(const std::vector<std::string>& args) {
    work_ = dir_ / ("work" + std::to_string(++runs_));
    fs::create_directories(work_);
    corvane::testing::child_setup setup;
    setup.keep_errors = true;
    const pid_t pid = corvane::testing::start_corvane(args, work_, setup);
    program_run r;
    if (pid < 0) {
      ADD_FAILURE() << "corvane did not start";
      return r;
    }
    r.status = corvane::testing::wait_corvane(pid, std::chrono::seconds(30));
    if (r.status == -2) ADD_FAILURE() << "corvane did not end in time";
    r.output = corvane::testing::read_file(corvane::testing::output_file(work_));
    r.errors = corvane::testing::read_file(corvane::testing::errors_file(work_));
    return r;
  }

  fs::path work_;
  int runs_ = 0;
};

TEST_F(ExitStatus, EachOutcomeGivesItsStatus) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server site;
  site.serve("/good.html", http_reply("<html>good</html>"));
  site.serve("/missing.html", http_reply("<html>gone</html>", "text/html", 404, "Not Found"));
  site.serve("/broken.html", http_reply("<html>oops</html>", "text/html", 500, "Server Error"));
  site.serve("/private.html",
             raw("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                 "Content-type: text/html\r\nContent-length: 4\r\n\r\nno!\n"));
  site.serve("/proxy.html", raw("HTTP/1.0 407 Proxy Authentication Required\r\n"
                                "Content-type: text/html\r\nContent-length: 0\r\n\r\n"));
  site.serve("/garbage.html", raw("this is not an answer\r\n\r\nat all"));
  site.serve("/badlength.html",
             raw("HTTP/1.1 200 OK\r\nContent-Length: 12x\r\nContent-type: text/html\r\n\r\nabc"));
  // More links than the smallest link table (32) holds.
  std::string many = "<html>";
  for (int i = 0; i < 40; ++i) many += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
  site.serve("/many.html", http_reply(many + "</html>"));
  site.set_default(http_reply("<html>page</html>"));
  fixture_server expired(tls_fixture().expired);
  expired.set_default(http_reply("<html>never seen</html>"));
  corvane::testing::unanswered_listener silent;
  int closed_port;
  {
    fixture_server gone;
    closed_port = gone.port();
  }
  const std::string refused = "127.0.0.1:" + std::to_string(closed_port) + "/";
  const std::string trust = "--ca-certificate=" + tls_fixture().ca_file.string();
  const std::string missing_file = "file://" + (dir_ / "no-such-page.html").string();

  struct row {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const row rows[] = {
      {"a start address copied", {site.host() + "/good.html"}, 0},
      {"one start address copied among failed ones",
       {refused, site.host() + "/missing.html", site.host() + "/good.html"},
       0},
      {"a full link table", {"-#L32", site.host() + "/many.html"}, 1},
      {"a scheme never fetched", {"ftp://" + site.host() + "/"}, 1},
      {"a refused connection", {refused}, 4},
      {"a connect time-out", {"-T1", silent.host() + "/"}, 4},
      {"a certificate refused", {trust, "https://" + expired.host() + "/"}, 5},
      {"a password asked for", {site.host() + "/private.html"}, 6},
      {"a proxy password asked for", {site.host() + "/proxy.html"}, 6},
      {"no status line", {site.host() + "/garbage.html"}, 7},
      {"a broken length", {"--keep-alive", site.host() + "/badlength.html"}, 7},
      {"an error answer", {site.host() + "/missing.html"}, 8},
      {"a server error", {site.host() + "/broken.html"}, 8},
      {"a local start file missing", {missing_file}, 8},
      // Different failures: the lowest status wins, as in GNU Wget.
      {"an error answer and a password", {site.host() + "/missing.html",
                                          site.host() + "/private.html"}, 6},
      {"a certificate and a network failure",
       {trust, "https://" + expired.host() + "/", refused}, 4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const program_run result = run(r.args);
    EXPECT_EQ(result.status, r.status) << result.output << result.errors;
    // Whatever the status, the run ended as designed and left no lock.
    EXPECT_NE(result.output.find("Thanks for using Corvane!\n"), std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(work_ / "lkv-in_progress.lock"));
  }
}

TEST_F(ExitStatus, FailedLinksOfAGoodRunAreSaidOnceOnStandardError) {
  fixture_server site;
  site.serve("/", http_reply("<html><a href=\"a.html\">a</a><a href=\"gone1.html\">1</a>"
                             "<a href=\"gone2.html\">2</a></html>"));
  site.serve("/a.html", http_reply("<html>a</html>"));
  site.set_default(http_reply("<html>gone</html>", "text/html", 404, "Not Found"));
  program_run result = run({site.host() + "/"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.errors, "2 links could not be copied, see lkv-err.txt\n");
  // The error log holds each of them, as designed.
  const std::string errors = corvane::testing::read_file(work_ / "lkv-err.txt");
  EXPECT_EQ(count_of(errors, "Error 404 (Not Found) in link "), 2) << errors;

  // The log directory of -O is the one named.
  result = run({site.host() + "/", "-O", "mirror,logs"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.errors, "2 links could not be copied, see logs/lkv-err.txt\n");

  // Nothing failed: nothing said.
  result = run({site.host() + "/a.html"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.errors, "");
}

}  // namespace
