// Whole crawls and their limits: the two passes of priority mode 7, the
// time, byte and table limits and the order in which they are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture, its counters and helpers.
using namespace testing;

TEST_F(Crawl, PriorityMode7FetchesPagesFirst) {
  options.priority = {.html = true, .other = true, .html_first = true};
  options.sockets = 1;
  options.log_detail = detail_level::debug;
  server.serve("/index.html",
               http_reply("<html><img src=\"1.gif\"><a href=\"b.html\">b</a><img src=\"2.gif\"></html>"));
  server.serve("/b.html", http_reply("<html><img src=\"3.gif\"><a href=\"c.html\">c</a></html>"));
  server.serve("/c.html", http_reply("<html>c</html>"));
  for (const char* g : {"/1.gif", "/2.gif", "/3.gif"}) server.serve(g, http_reply("GIF", "image/gif"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(request_targets(), (std::vector<std::string>{"/index.html", "/b.html", "/c.html",
                                                         "/1.gif", "/2.gif", "/3.gif"}));
  EXPECT_EQ(count_of(log, "\r\nNow getting non-html files...\r\n"), 1);
  EXPECT_NE(saved("3.gif"), fs::path());
}

// Entries cancelled by a banned host are passed over without taking an
// entry of the other pass: a file that waits for the second pass is
// fetched there, once.
TEST_F(Crawl, PriorityMode7PassesOverCancelledEntriesWithinItsPass) {
  options.priority = {.html = true, .other = true, .html_first = true};
  options.sockets = 1;
  options.timeout = 1;
  options.host_abandon = {.on_timeout = true, .when_slow = false};
  fixture_server other;
  serve_slow_then_later(3000);
  other.serve("/other.html", http_reply("<html><img src=\"pic.gif\"></html>"));
  other.serve("/pic.gif", http_reply("GIF", "image/gif"));
  // 1 index, 2 other, 3 slow (bans the host: 4 later is cancelled), 5 pic.
  EXPECT_EQ(run(start("/index.html") + " " + other.host() + "/other.html"), 1);
  EXPECT_EQ(server.request_count("/later.html"), 0);
  EXPECT_EQ(other.request_count("/pic.gif"), 1);
  EXPECT_EQ(read_file(saved("pic.gif")), "GIF");
  EXPECT_NE(log.find(" : 6 links scanned, 3 files written"), std::string::npos) << log << err;
}

TEST_F(Crawl, PriorityMode7WithoutDeferredFilesEndsAtOnce) {
  options.priority = {.html = true, .other = true, .html_first = true};
  server.serve("/index.html", http_reply("<html>only</html>"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(request_targets(), std::vector<std::string>{"/index.html"});
  EXPECT_NE(log.find(" : 2 links scanned, 1 files written"), std::string::npos) << log;
}

TEST_F(Crawl, TimeLimitEndsTheWalkAfterTheIteration) {
  // Every page scan moves the clock on by 40 seconds: the start page ends
  // at 40, the first page at 80, past the 60-second limit.
  fake_now = 1000;
  clock_step_per_page = 40;
  set_engine_clock_source(fake_clock);
  options.sockets = 0;
  options.max_time = 60;
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  EXPECT_EQ(run(start("/index.html")), 1);
  clock_step_per_page = 0;
  EXPECT_EQ(count_of(err, "More than 60 second passed.. giving up\r\n"), 1) << err;
  EXPECT_EQ(server.request_count("/a.html"), 0);
  EXPECT_NE(saved("index.html"), fs::path());
}

// The summary's rate divides by the whole seconds its elapsed time shows,
// at least one.
TEST_F(Crawl, SummaryRateDividesByTheWholeSecondsShown) {
  struct rate_case {
    double per_page;  // clock advance per scanned page; two pages are scanned
    const char* shown;
    long long divisor;
  };
  const rate_case cases[] = {{0, "0 seconds", 1}, {0.75, "1 seconds", 1}, {1.25, "2 seconds", 2},
                             {31.5, "1 minutes 3 seconds", 63}};
  options.sockets = 0;
  server.serve("/index.html", http_reply("<html>" + std::string(500, 'x') + "</html>"));
  for (const rate_case& c : cases) {
    SCOPED_TRACE(c.shown);
    fake_now = 1000;
    clock_step_per_page = c.per_page;
    set_engine_clock_source(fake_clock);
    std::fclose(log_);
    log_ = std::tmpfile();
    options.log = log_;
    ASSERT_EQ(run(start("/index.html")), 1);
    clock_step_per_page = 0;
    const std::string head = std::string("LKV-mirror complete in ") + c.shown + " : ";
    const std::size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    long long received = -1;
    long long rate = -1;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find('[', at), "[%lld bytes received at %lld bytes/sec]",
                          &received, &rate),
              2)
        << log;
    EXPECT_GT(received, 500);
    EXPECT_EQ(rate, received / c.divisor) << log;
  }
}

TEST_F(Crawl, ByteLimit) {
  options.sockets = 0;
  options.max_total_bytes = 10;
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(count_of(err, "More than 10 bytes have been transfered.. giving up\r\n"), 1) << err;
  EXPECT_EQ(server.request_count("/a.html"), 0);
}

// When several limits are reached at once only the first in their order
// (bytes, time, exit) gives its message.
TEST_F(Crawl, LimitsAreCheckedInTheirOrder) {
  struct limit_case {
    int max_total_bytes;
    int max_time;
    int refresh_answer;
    const char* message;
  };
  const char* const messages[] = {"More than 10 bytes have been transfered.. giving up\r\n",
                                  "More than 60 second passed.. giving up\r\n",
                                  "Exit requested by shell or user\r\n"};
  const limit_case cases[] = {{10, 60, 0, messages[0]}, {0, 60, 0, messages[1]}, {0, 0, 0, messages[2]}};
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  options.log_detail = detail_level::extra;
  options.cache_mode = cache_use::none;  // every run asks the server, so that refresh is called
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.message);
    fake_now = 1000;
    clock_step_per_page = 40;
    set_engine_clock_source(fake_clock);
    options.max_total_bytes = c.max_total_bytes;
    options.max_time = c.max_time;
    refresh_answer = c.refresh_answer;
    std::fclose(err_);
    err_ = std::tmpfile();
    options.error_log = err_;
    std::fclose(log_);
    log_ = std::tmpfile();
    options.log = log_;
    EXPECT_EQ(run(start("/index.html")), 1);
    clock_step_per_page = 0;
    for (const char* m : messages) EXPECT_EQ(count_of(err, m), m == c.message ? 1 : 0) << err;
    // The walk ended after the first page, before waiting for the next.
    EXPECT_NE(log.find("file /index.html\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("file /a.html\r\n"), std::string::npos) << log;
  }
}

TEST_F(Crawl, RetriesRespectTheTableCapacity) {
  options.max_links = 32;
  options.sockets = 0;
  options.retries = 1;
  std::string page = "<html>";
  for (int i = 1; i <= 25; ++i) {
    page += "<a href=\"e" + std::to_string(i) + ".html\">x</a>";
    server.serve("/e" + std::to_string(i) + ".html", http_reply("<html>x</html>", "text/html", 500));
  }
  server.serve("/index.html", http_reply(page + "</html>"));
  // Entry 0, the index and 25 links make 27 entries, the most 32 allows:
  // the first retry would be the 28th.
  EXPECT_EQ(run(start("/index.html")), 0);
  EXPECT_EQ(count_of(err, "\nToo many URLs, giving up..(>32)\r\n"), 1) << err;
  EXPECT_EQ(server.request_count("/e2.html"), 0);
}

}  // namespace
}  // namespace corvane
