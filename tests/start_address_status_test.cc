// The corvane program's exit status and messages for start addresses it
// can not copy: a scheme it never fetches, a port out of range, a
// refused connection, an HTTP error, a redirection that leads nowhere; and
// that one good start address keeps the run a success.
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
using corvane::testing::run_result;
using corvane::testing::tls_fixture;

// The statuses of runs that copied no start address.
constexpr int not_fetchable = 1;
// Expected for a refused connection, and also when refused connections and HTTP errors meet in one
// run.
constexpr int network_failure = 4;
constexpr int certificate_refused = 5;
// The server did answer, but with an HTTP error, whether directly or at the end of a redirection.
constexpr int error_answer = 8;

fixture_reply moved_to(const std::string& location) {
  const std::string body = "<html>moved</html>";
  fixture_reply r;
  r.bytes = "HTTP/1.0 302 Moved\r\nLocation: " + location +
            "\r\nContent-type: text/html\r\nContent-length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
  return r;
}

// Each call of run() moves work_ to a new directory, so error_log() and direct reads under work_
// see the latest run only. Read what you need from one run's logs before starting the next.
class StartStatus : public corvane::testing::temp_dir_test {
 protected:
  StartStatus() : temp_dir_test("start-status") {}

  // Runs corvane in a fresh directory of its own; at most 20 seconds.
  run_result run(const std::vector<std::string>& args) {
    // Counting first makes the directories work1, work2 and so on. With no cache, lock file or
    // index page left by an earlier run, the program has nothing to ask about on its empty
    // standard input.
    ++runs_;
    work_ = dir_ / ("work" + std::to_string(runs_));
    fs::create_directories(work_);
    const run_result r =
        corvane::testing::run_corvane(args, work_, "", std::chrono::seconds(20));
    // ADD_FAILURE records the failure and goes on, which lets the result be returned; the fatal
    // gtest macros work only in functions returning void.
    if (r.timed_out) ADD_FAILURE() << "corvane did not end in time";
    return r;
  }
  std::string error_log() const { return corvane::testing::read_file(work_ / "lkv-err.txt"); }

  fs::path work_;
  // gtest builds a new fixture object for each test, so the count starts again from 0 every time.
  int runs_ = 0;
};

TEST_F(StartStatus, SchemesThatCanNotBeFetchedAreSaidAndNotFetched) {
  fixture_server site;
  // With a default reply, a request for whatever path would succeed, so a wrong fetch shows up
  // both in the status and in the request list.
  site.set_default(http_reply("<html>page</html>"));
  struct row {
    std::string address;
    std::string scheme;
  };
  // The upper-case row checks that the scheme is recognised whatever its case, yet repeated in the
  // message as it was typed.
  const row rows[] = {
      {"ftp://" + site.host() + "/x", "ftp://"},
      {"gopher://" + site.host() + "/1", "gopher://"},
      {"FTP://" + site.host() + "/y", "FTP://"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.address);
    const run_result result = run({r.address});
    EXPECT_EQ(result.status, not_fetchable) << result.output;
    const std::string line = "Error: " + r.scheme + " addresses can not be fetched: " + r.address;
    // The line end is part of the search, so nothing may follow the address. The console ends
    // lines with \n, the log file with \r\n.
    EXPECT_EQ(count_of(result.output, line + "\n"), 1) << result.output;
    EXPECT_EQ(count_of(error_log(), line + "\r\n"), 1) << error_log();
  }
  // The server was never asked, not even over http.
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(StartStatus, PortsOutOfRangeAreSaidAndNeverConnectedTo) {
  fixture_server site;
  site.set_default(http_reply("<html>page</html>"));
  // Adding 65536 gives a number that falls back to the server's own port if cut to 16 bits: port
  // 40000 becomes 105536, and 105536 - 65536 = 40000. A program that wrapped the number would
  // reach this server and be seen in its requests.
  const std::string wrapped = "127.0.0.1:" + std::to_string(site.port() + 65536);
  // 131072 is twice 65536, so it wraps to the same port as well. Port 0 and the non-numeric 8x
  // must give the same message as a port that is too large.
  const std::string rows[] = {
      "http://" + wrapped + "/",
      wrapped + "/x.html",
      "http://127.0.0.1:" + std::to_string(site.port() + 131072) + "/",
      "http://127.0.0.1:0/",
      "http://127.0.0.1:8x/",
      "https://" + wrapped + "/",
  };
  for (const std::string& address : rows) {
    SCOPED_TRACE(address);
    const run_result result = run({address});
    EXPECT_EQ(result.status, not_fetchable) << result.output;
    const std::string line = "Error: port out of range (1 to 65535) in address " + address;
    EXPECT_EQ(count_of(result.output, line + "\n"), 1) << result.output;
    EXPECT_EQ(count_of(error_log(), line + "\r\n"), 1) << error_log();
  }
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(StartStatus, RunsThatFetchedNoStartAddressTellHowTheyFailed) {
  fixture_server site;
  site.serve("/missing.html", http_reply("<html>gone</html>", "text/html", 404, "Not Found"));
  site.serve("/moved.html", moved_to("http://" + site.host() + "/missing.html"));
  int closed_port;
  {
    // This server lives only until the block ends. It supplies a port number that was just in use
    // and that this test no longer listens on when the program runs.
    fixture_server gone;
    closed_port = gone.port();
  }
  const std::string refused = "127.0.0.1:" + std::to_string(closed_port) + "/";
  struct row {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // In the last row the missing page alone would give 8 and the refused connection 4, and 4 is
  // expected. The ftp address, which gives 1 on its own, does not bring the result down to 1.
  const row rows[] = {
      {"refused connection", {refused}, network_failure},
      {"HTTP error", {site.host() + "/missing.html"}, error_answer},
      {"redirection to an HTTP error", {site.host() + "/moved.html"}, error_answer},
      // Different failures: the lowest status wins, as in GNU Wget.
      {"all of them",
       {site.host() + "/missing.html", refused, "ftp://" + site.host() + "/"},
       network_failure},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const run_result result = run(r.args);
    EXPECT_EQ(result.status, r.status) << result.output;
    // The closing line is expected on failed runs too: they end in the normal way and do not break
    // off.
    EXPECT_NE(result.output.find("Thanks for using Corvane!\n"), std::string::npos)
        << result.output;
  }
}

TEST_F(StartStatus, OneFetchedStartAddressMakesTheRunASuccess) {
  fixture_server site;
  site.serve("/good.html",
             http_reply("<html><a href=\"broken.html\">b</a></html>"));
  site.serve("/broken.html", http_reply("<html>gone</html>", "text/html", 404, "Not Found"));
  site.serve("/missing.html", http_reply("<html>gone</html>", "text/html", 404, "Not Found"));
  site.serve("/moved.html", moved_to("http://" + site.host() + "/good.html"));
  struct row {
    const char* name;
    std::vector<std::string> args;
  };
  // Only start addresses count towards the status. The broken link inside good.html leaves it at
  // 0, and in the last row one good page outweighs the two failures before it.
  const row rows[] = {
      {"good page with a broken link", {site.host() + "/good.html"}},
      {"redirection to a good page", {site.host() + "/moved.html"}},
      {"good page after a refused scheme and an error",
       {"ftp://" + site.host() + "/", site.host() + "/missing.html", site.host() + "/good.html"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const run_result result = run(r.args);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Done.\n"), std::string::npos) << result.output;
  }
}

TEST_F(StartStatus, TlsStartAddressCountsWhenItsCertificateIsTaken) {
  ASSERT_TRUE(tls_fixture().ok);
  const std::string trust = "--ca-certificate=" + tls_fixture().ca_file.string();
  fixture_server good(tls_fixture().good);
  good.serve("/", http_reply("<html>over tls</html>"));
  fixture_server self_signed(tls_fixture().self_signed);
  self_signed.serve("/", http_reply("<html>never seen</html>"));

  run_result result = run({trust, "https://" + good.host() + "/"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(good.request_count("/"), 1);

  result = run({trust, "https://" + self_signed.host() + "/"});
  EXPECT_EQ(result.status, certificate_refused) << result.output;
  // The certificate is refused during the TLS handshake, before an HTTP request is sent, so the
  // server has none to count.
  EXPECT_EQ(self_signed.request_count("/"), 0);
}

TEST_F(StartStatus, RefusedCertificateIsALinkErrorWithTheReason) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server expired(tls_fixture().expired);
  expired.serve("/", http_reply("<html>never seen</html>"));
  const std::string address = "https://" + expired.host() + "/";
  const run_result result =
      run({"--ca-certificate=" + tls_fixture().ca_file.string(), address});
  EXPECT_EQ(result.status, certificate_refused) << result.output;
  // The form of every failed link, with the library's reason as message.
  const std::string errors = error_log();
  // -1 stands where an HTTP status would be, as no answer was received. The search stops after
  // "(from ", leaving open what is named as the source of the link.
  EXPECT_EQ(count_of(errors, "Error -1 (TLS: certificate has expired) in link https://" +
                                 expired.host() + "/ (from "),
            1)
      << errors;
  EXPECT_EQ(expired.request_count("/"), 0);
}

TEST_F(StartStatus, UncheckedCertificatesAreSaidOnceInTheLog) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server self_signed(tls_fixture().self_signed);
  self_signed.serve("/", http_reply("<html>taken unchecked</html>"));
  const run_result result = run({"--no-check-certificate", "https://" + self_signed.host() + "/"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(self_signed.request_count("/"), 1);
  // This has to be read before the next run(), which points work_ at another directory.
  const std::string log = corvane::testing::read_file(work_ / "lkv-log.txt");
  EXPECT_EQ(count_of(log, "Warning: the certificates of https sites are not checked "
                          "(--no-check-certificate)\r\n"),
            1)
      << log;
  // Checked runs say nothing of it.
  fixture_server good(tls_fixture().good);
  good.serve("/", http_reply("<html>checked</html>"));
  EXPECT_EQ(run({"--ca-certificate=" + tls_fixture().ca_file.string(), "https://" + good.host() + "/"})
                .status,
            0);
  // work_ now belongs to the second run, so the warning from the first cannot be found here.
  EXPECT_EQ(corvane::testing::read_file(work_ / "lkv-log.txt").find("not checked"),
            std::string::npos);
}

TEST_F(StartStatus, UnusableCertificateFileStopsTheRunBeforeAnythingIsWritten) {
  fixture_server server;
  server.serve("/", http_reply("<html>x</html>"));
  const fs::path garbage = dir_ / "garbage.pem";
  corvane::testing::write_file(garbage, "not a certificate\n");
  // One path does not exist, the other exists but holds no certificate; both must stop the run in
  // the same way.
  for (const fs::path& file : {dir_ / "missing.pem", garbage}) {
    SCOPED_TRACE(file.string());
    const run_result result =
        run({"--ca-certificate=" + file.string(), "https://" + server.host() + "/"});
    EXPECT_EQ(result.status, 255) << result.output;
    // The search ends at the colon, so the wording of the reason that follows is not fixed by this
    // test.
    EXPECT_NE(result.output.find("Can not use the certificates in " + file.string() + ": "),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(work_ / "lkv-log.txt"));
    EXPECT_EQ(server.requests().size(), 0u);
  }
}

}  // namespace
