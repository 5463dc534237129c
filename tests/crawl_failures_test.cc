// Whole crawls through failed transfers: the error lines, the answers that
// are tried again, and time-outs with the host abandon rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture, its counters and helpers.
using namespace testing;

// Crawls a small loopback site whose linked pages fail, and checks how often each was requested
// and what was logged. Each test sets options and serves its pages before run(), because the crawl
// happens inside that call; the error text, the log and the server's request counts are read
// afterwards. run() is expected to return 1 throughout, so a failed link does not make the whole
// crawl fail. Request counts show the real number of attempts, while the error lines show how the
// crawl reported them.
TEST_F(Crawl, NotFoundWithoutBodyWritesBothLinesAndIsNeverRetried) {
  options.retries = 3;
  server.serve("/index.html", http_reply("<html><a href=\"gone.html\">x</a></html>"));
  server.serve("/gone.html", http_reply("", "text/html", 404, "Not Found"));
  EXPECT_EQ(run(start("/index.html")), 1);
  const std::string h = server.host();
  EXPECT_EQ(count_of(err, "Error: \"Not Found\" at " + h + " in file /gone.html\r\n"), 1) << err;
  // The number in this line is the retries setting, not the attempts made: it says 3 although the
  // page was requested once.
  EXPECT_EQ(count_of(err, "Error 404 (Not Found) after 3 retries in link " + h +
                              "/gone.html (from " + h + "/index.html)\r\n"),
            1)
      << err;
  EXPECT_EQ(server.request_count("/gone.html"), 1);
}

TEST_F(Crawl, ServerErrorIsRetriedTwice) {
  options.retries = 2;
  options.log_detail = detail_level::extra;
  server.serve("/index.html", http_reply("<html><a href=\"err.html\">x</a></html>"));
  server.serve("/err.html", http_reply("<html>oops</html>", "text/html", 500, "Internal"));
  EXPECT_EQ(run(start("/index.html")), 1);
  const std::string h = server.host();
  // The first request plus two retries.
  EXPECT_EQ(server.request_count("/err.html"), 3);
  // The server sends the reason "Internal", yet the line carries the standard phrase for 500. The
  // two attempts that are followed by a retry give this form, and the last one gives the "after 2
  // retries" form below.
  EXPECT_EQ(count_of(err, "Error 500 (Internal Server Error) in link " + h + "/err.html (from " +
                              h + "/index.html)\r\n"),
            2)
      << err;
  EXPECT_EQ(count_of(err, "Error 500 (Internal Server Error) after 2 retries in link " + h +
                              "/err.html"),
            1)
      << err;
  EXPECT_EQ(saved("err.html"), fs::path());
  // Three attempts, each one entry: 2 + 1 + 2 retries.
  EXPECT_NE(log.find(" : 5 links scanned"), std::string::npos) << log;
}

// Which server answers are tried again: 408, 409, 500 and 504 only.
TEST_F(Crawl, RetriedStatusCodes) {
  options.retries = 1;
  options.sockets = 0;
  // With one retry allowed, a retried status gives 2 requests and a final one gives 1.
  const struct {
    int status;
    int requests;
  } cases[] = {{408, 2}, {409, 2}, {500, 2}, {504, 2}, {403, 1}, {404, 1}, {501, 1}, {503, 1}};
  std::string page = "<html>";
  for (const auto& c : cases) {
    const std::string path = "/s" + std::to_string(c.status) + ".html";
    // Dropping the leading slash makes the link relative, so "/s408.html" is linked as
    // "s408.html".
    page += "<a href=\"" + path.substr(1) + "\">x</a>";
    server.serve(path, http_reply("<html>no</html>", "text/html", c.status, "No"));
  }
  server.serve("/index.html", http_reply(page + "</html>"));
  EXPECT_EQ(run(start("/index.html")), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(server.request_count("/s" + std::to_string(c.status) + ".html"), c.requests);
    // One line even for the statuses requested twice; the line per retry is expected above, where
    // the detail level is extra.
    EXPECT_EQ(count_of(err, "Error " + std::to_string(c.status) + " ("), 1) << err;
  }
}

TEST_F(Crawl, TimeOutWithHostAbandonOneBansTheHost) {
  options.timeout = 1;
  options.retries = 1;
  options.host_abandon = {.on_timeout = true, .when_slow = false};
  options.log_detail = detail_level::debug;
  options.sockets = 1;
  serve_slow_then_later(4000);
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_NE(log.find("Link banned: " + server.host() + "/slow.html\r\n"), std::string::npos) << log;
  EXPECT_EQ(count_of(err, "Error -2 (Receive Time Out) after 1 retries in link " + server.host() +
                              "/slow.html"),
            1)
      << err;
  // The ban takes precedence over the retry that is still allowed, so slow.html is not asked for
  // again.
  EXPECT_EQ(server.request_count("/slow.html"), 1);
  EXPECT_EQ(server.request_count("/later.html"), 0);
  EXPECT_NE(log.find("Cancel: " + server.host() + "/later.html\r\n"), std::string::npos) << log;
  // Only the cancelled entry was left: the last iteration has nothing to
  // hand on, which the error log says on a line of its own.
  EXPECT_EQ(count_of(err, "\nError Link empty\r\n"), 1) << err;
}

TEST_F(Crawl, TimeOutWithHostAbandonTwoIsRetried) {
  options.timeout = 1;
  options.retries = 1;
  // Only the slow-transfer rule is on, so a time-out leaves the host usable and the retry goes
  // ahead: two requests, both timing out against the 4000 ms delay.
  options.host_abandon = {.on_timeout = false, .when_slow = true};
  server.serve("/index.html", http_reply("<html><a href=\"slow.html\">s</a></html>"));
  fixture_reply slow = http_reply("<html>late</html>");
  slow.delay_ms = 4000;
  server.serve("/slow.html", slow);
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(server.request_count("/slow.html"), 2);
  EXPECT_EQ(count_of(err, "Error -2 (Receive Time Out) after 1 retries in link " + server.host() +
                              "/slow.html"),
            1)
      << err;
}

}  // namespace
}  // namespace corvane
