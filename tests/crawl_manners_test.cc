// Whole crawls with --robots and --wait against the loopback server: links
// a robots.txt refuses are never requested, a missing file allows all, a
// failing one holds its host back, and requests to one server start at
// least the wait apart while other servers' transfers go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture, its counters and helpers.
using namespace testing;

using steady = std::chrono::steady_clock;

long long ms_between(steady::time_point a, steady::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

std::string page_linking(const std::vector<std::string>& links) {
  std::string page = "<html>";
  for (const std::string& l : links) page += "<a href=\"" + l + "\">x</a>";
  return page + "</html>";
}

class Manners : public Crawl {
 protected:
  void SetUp() override {
    Crawl::SetUp();
    options.log_detail = detail_level::debug;
  }
  // An empty mirror for the next run of a table.
  void fresh_mirror() {
    memory.directories.forget();
    fs::remove_all(mirror_);
  }
  // The request target of each request site received, in arrival order.
  static std::vector<std::string> targets_of(const fixture_server& site) {
    std::vector<std::string> out;
    for (const std::string& q : site.requests()) {
      const std::size_t a = q.find(' ');
      const std::size_t b = q.find(' ', a + 1);
      out.push_back(q.substr(a + 1, b - a - 1));
    }
    return out;
  }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string refusal(const fixture_server& at, const std::string& path) const {
    return "robots.txt forbidden link: at " + at.host() + " file " + path + "\r\n";
  }
};

// The one-at-a-time form, the slots and kept connections take the same
// decisions; without --robots no robots.txt is asked for.
TEST_F(Manners, RefusedLinksAreNeverRequested) {
  struct row {
    const char* name;
    bool robots;
    int sockets;
    bool keep_alive;
    std::vector<std::string> requested;
  };
  const std::vector<std::string> polite = {"/index.html", "/pic.gifs.html", "/private/ok.html",
                                           "/public.html", "/robots.txt"};
  const row rows[] = {
      {"slots", true, 4, false, polite},
      {"one at a time", true, 0, false, polite},
      {"kept connections", true, 2, true, polite},
      {"without --robots", false, 4, false,
       {"/index.html", "/pic.gif", "/pic.gifs.html", "/private/a.html", "/private/ok.html",
        "/public.html"}},
  };
  for (const row& r : rows) {
    fixture_server site;
    site.serve("/robots.txt",
               http_reply("User-agent: *\nDisallow: /private/\nAllow: /private/ok.html\n"
                          "Disallow: /*.gif$\n",
                          "text/plain"));
    site.serve("/index.html", http_reply(page_linking({"private/a.html", "private/ok.html",
                                                       "public.html", "pic.gif", "pic.gifs.html"})));
    for (const char* p : {"/private/a.html", "/private/ok.html", "/public.html", "/pic.gifs.html"}) {
      site.serve(p, http_reply("<html>page</html>"));
    }
    site.serve("/pic.gif", http_reply("GIF", "image/gif"));
    options.robots = r.robots;
    options.sockets = r.sockets;
    options.keep_alive = r.keep_alive;
    fresh_mirror();
    ASSERT_EQ(run(site.host() + "/index.html"), 1) << r.name;
    const std::vector<std::string> targets = targets_of(site);
    if (r.robots) {
      ASSERT_FALSE(targets.empty()) << r.name;
      EXPECT_EQ(targets.front(), "/robots.txt") << r.name;
      EXPECT_NE(log.find(refusal(site, "/private/a.html")), std::string::npos) << r.name << log;
      EXPECT_NE(log.find(refusal(site, "/pic.gif")), std::string::npos) << r.name << log;
    }
    EXPECT_EQ(sorted(targets), r.requested) << r.name;
    EXPECT_EQ(saved("robots.txt"), fs::path()) << r.name;
    EXPECT_NE(saved("ok.html"), fs::path()) << r.name;
    EXPECT_EQ(err.find("robots"), std::string::npos) << r.name << err;
  }
}

// The group of the crawler's own product token (Corvane, or the first word
// of the -F user agent) is chosen over "*"; a token no group names takes
// "*", which here refuses the start page itself.
TEST_F(Manners, OwnGroupIsChosen) {
  struct row {
    const char* agent;  // null: none given
    std::vector<std::string> requested;
  };
  const row rows[] = {
      {nullptr, {"/index.html", "/robots.txt", "/w.html"}},
      {"Wanderer/2.0 (test)", {"/c.html", "/index.html", "/robots.txt"}},
      {"Other/1.0", {"/robots.txt"}},
  };
  for (const row& r : rows) {
    fixture_server site;
    site.serve("/robots.txt", http_reply("User-agent: *\nDisallow: /\n\nUser-agent: corvane\n"
                                         "Disallow: /c.html\n\nUser-agent: Wanderer\n"
                                         "Disallow: /w.html\n",
                                         "text/plain"));
    site.serve("/index.html", http_reply(page_linking({"c.html", "w.html"})));
    site.serve("/c.html", http_reply("<html>c</html>"));
    site.serve("/w.html", http_reply("<html>w</html>"));
    options.robots = true;
    options.user_agent_given = r.agent != nullptr;
    copy_into(options.user_agent, r.agent ? r.agent : "");
    ASSERT_EQ(run(site.host() + "/index.html"), 1);
    EXPECT_EQ(sorted(targets_of(site)), r.requested) << (r.agent ? r.agent : "(none)");
    // The robots.txt request goes with the same user agent.
    for (const std::string& q : site.requests()) {
      if (r.agent) {
        EXPECT_NE(q.find(std::string("User-Agent: ") + r.agent), std::string::npos) << q;
      }
    }
  }
  EXPECT_NE(log.find("robots.txt forbidden link: at "), std::string::npos);
  EXPECT_NE(log.find(" file /index.html\r\n"), std::string::npos) << log;
}

// A robots.txt that is not there (any 4xx) or holds no rules that can be
// read allows everything.
TEST_F(Manners, MissingOrUnreadableRobotsAllowsEverything) {
  const std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe:/\0Disallow", 29);
  const fixture_reply replies[] = {
      http_reply("<html>not found</html>", "text/html", 404, "Not Found"),
      http_reply("no", "text/plain", 403, "Forbidden"),
      http_reply("gone", "text/plain", 410, "Gone"),
      http_reply(binary, "image/png"),
      http_reply("", "text/plain"),
  };
  for (const fixture_reply& reply : replies) {
    fixture_server site;
    site.serve("/robots.txt", reply);
    site.serve("/index.html", http_reply(page_linking({"a.html"})));
    site.serve("/a.html", http_reply("<html>a</html>"));
    options.robots = true;
    ASSERT_EQ(run(site.host() + "/index.html"), 1);
    EXPECT_EQ(site.request_count("/robots.txt"), 1) << reply.bytes.substr(0, 20);
    EXPECT_EQ(site.request_count("/a.html"), 1) << reply.bytes.substr(0, 20);
    EXPECT_EQ(saved("robots.txt"), fs::path());
  }
  EXPECT_NE(log.find("answered 410 (Gone): every link allowed\r\n"), std::string::npos) << log;
}

// A 5xx answer, a connection closed without an answer or a silent server
// hold the host's links back for the run: one error line for the host, one
// detail line per link, no request after the robots.txt.  Another host
// goes on.
TEST_F(Manners, FailingRobotsHoldsTheHostBack) {
  struct row {
    fixture_reply reply;
    const char* error;
  };
  fixture_reply closed;
  closed.bytes = "HTTP/1.0 200 OK\r\n";
  closed.pause_after = 0;
  closed.close_after_pause = true;
  fixture_reply silent = http_reply("User-agent: *\nDisallow:\n", "text/plain");
  silent.delay_ms = 4000;
  const row rows[] = {
      {http_reply("busy", "text/plain", 503, "Service Unavailable"), "Error 503 ("},
      {http_reply("oops", "text/html", 500, "Internal Server Error"), "Error 500 ("},
      {closed, "Error -1 ("},
      {silent, "Error -2 ("},
  };
  options.timeout = 1;
  options.retries = 2;
  for (const row& r : rows) {
    fixture_server site;
    fixture_server other;
    site.serve("/robots.txt", r.reply);
    site.serve("/index.html", http_reply(page_linking({"a.html"})));
    other.serve("/robots.txt", http_reply("", "text/plain", 404, "Not Found"));
    other.serve("/index.html", http_reply("<html>other</html>"));
    options.robots = true;
    ASSERT_EQ(run(site.host() + "/index.html " + other.host() + "/index.html"), 1) << r.error;
    EXPECT_EQ(site.request_count("/robots.txt"), 1) << r.error;
    EXPECT_EQ(site.request_count("/index.html"), 0) << r.error;
    EXPECT_EQ(other.request_count("/index.html"), 1) << r.error;
    const std::string line = " in robots.txt of " + site.host() + ": its links are held back\r\n";
    ASSERT_EQ(count_of(err, line), 1) << err;
    const std::size_t error = err.rfind("Error ", err.find(line));
    ASSERT_NE(error, std::string::npos) << err;
    EXPECT_EQ(err.compare(error, std::strlen(r.error), r.error), 0) << err.substr(error);
    EXPECT_EQ(count_of(log, "robots.txt unavailable, link held back: at " + site.host() +
                                " file /index.html\r\n"),
              1)
        << log;
  }
}

// Ten megabytes of robots.txt: the first 500 KiB are read, the transfer is
// cut there and a rule past it counts for nothing.  With and without an
// announced length, on HTTP/1.0 and on a kept HTTP/1.1 connection.
TEST_F(Manners, HugeRobotsIsCutAtTheReadLimit) {
  std::string text = "User-agent: *\nDisallow: /early.html\n";
  while (text.size() < 10 * 1024 * 1024) text += "# a comment line that fills the file up\n";
  text += "Disallow: /late.html\n";
  struct row {
    const char* name;
    bool announced;
    bool keep_alive;
  };
  const row rows[] = {{"announced", true, false}, {"to the close", false, false},
                      {"kept connection", true, true}};
  for (const row& r : rows) {
    fixture_server site;
    fixture_reply huge = http_reply(text, "text/plain");
    if (!r.announced) huge.bytes = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + text;
    site.serve("/robots.txt", huge);
    site.serve("/index.html", http_reply(page_linking({"early.html", "late.html"})));
    site.serve("/late.html", http_reply("<html>late</html>"));
    site.serve("/early.html", http_reply("<html>early</html>"));
    options.robots = true;
    options.keep_alive = r.keep_alive;
    const auto start = steady::now();
    ASSERT_EQ(run(site.host() + "/index.html"), 1) << r.name;
    EXPECT_LT(ms_between(start, steady::now()), 20000) << r.name;
    EXPECT_EQ(site.request_count("/early.html"), 0) << r.name;
    EXPECT_EQ(site.request_count("/late.html"), 1) << r.name;
    EXPECT_EQ(saved("robots.txt"), fs::path()) << r.name;
  }
}

// Redirections are followed, to the same host or another, up to five
// times; past that the file counts as missing.
TEST_F(Manners, RobotsRedirections) {
  {
    fixture_server site;
    site.serve("/robots.txt", moved_reply("/real-robots.txt", 301));
    site.serve("/real-robots.txt", http_reply("User-agent: *\nDisallow: /x.html\n", "text/plain"));
    site.serve("/index.html", http_reply(page_linking({"x.html", "y.html"})));
    site.serve("/y.html", http_reply("<html>y</html>"));
    options.robots = true;
    ASSERT_EQ(run(site.host() + "/index.html"), 1);
    EXPECT_EQ(site.request_count("/real-robots.txt"), 1);
    EXPECT_EQ(site.request_count("/x.html"), 0);
    EXPECT_EQ(site.request_count("/y.html"), 1);
    EXPECT_EQ(saved("real-robots.txt"), fs::path());
  }
  {
    fixture_server site;
    fixture_server rules;
    site.serve("/robots.txt", moved_reply("http://" + rules.host() + "/shared.txt"));
    rules.serve("/shared.txt", http_reply("User-agent: *\nDisallow: /x.html\n", "text/plain"));
    site.serve("/index.html", http_reply(page_linking({"x.html", "y.html"})));
    site.serve("/y.html", http_reply("<html>y</html>"));
    options.robots = true;
    ASSERT_EQ(run(site.host() + "/index.html"), 1);
    EXPECT_EQ(rules.request_count("/shared.txt"), 1);
    EXPECT_EQ(site.request_count("/x.html"), 0);
    EXPECT_EQ(site.request_count("/y.html"), 1);
    EXPECT_NE(log.find("robots.txt of " + site.host() + " moved to " + rules.host() +
                       "/shared.txt\r\n"),
              std::string::npos)
        << log;
  }
  {
    fixture_server site;
    site.serve("/robots.txt", moved_reply("/robots.txt"));
    site.serve("/index.html", http_reply(page_linking({"x.html"})));
    site.serve("/x.html", http_reply("<html>x</html>"));
    options.robots = true;
    ASSERT_EQ(run(site.host() + "/index.html"), 1);
    EXPECT_EQ(site.request_count("/robots.txt"), 6);
    EXPECT_EQ(site.request_count("/x.html"), 1);
    EXPECT_EQ(count_of(log, "robots.txt of " + site.host() + " moved to "), 5) << log;
    EXPECT_NE(log.find("robots.txt of " + site.host() + " answered 302 ("), std::string::npos);
  }
}

// Gaps between the arrivals of one server's requests, in milliseconds.
std::vector<long long> gaps(const fixture_server& site) {
  const std::vector<steady::time_point> times = site.request_times();
  std::vector<long long> out;
  for (std::size_t i = 1; i < times.size(); ++i) out.push_back(ms_between(times[i - 1], times[i]));
  return out;
}

// Allowance for the latency between a request's start and its arrival.
constexpr long long arrival_slack_ms = 40;

// One server: every request (robots.txt included) starts at least the wait
// after the one before, and the crawl neither spins nor oversleeps while
// nothing else runs.
TEST_F(Manners, WaitSpacesTheRequestsToOneServer) {
  for (const int sockets : {4, 0}) {
    for (const bool robots : {false, true}) {
      fixture_server site;
      site.serve("/robots.txt", http_reply("User-agent: *\nDisallow:\n", "text/plain"));
      site.serve("/index.html", http_reply(page_linking({"a.html", "b.html", "c.html"})));
      for (const char* p : {"/a.html", "/b.html", "/c.html"}) site.serve(p, http_reply("<html/>"));
      options.robots = robots;
      options.sockets = sockets;
      options.wait_ms = 400;
      refresh_calls = 0;
      fresh_mirror();
      ASSERT_EQ(run(site.host() + "/index.html"), 1);
      const std::vector<long long> between = gaps(site);
      ASSERT_EQ(between.size(), robots ? 4u : 3u);
      for (const long long gap : between) {
        EXPECT_GE(gap, 400 - arrival_slack_ms) << "sockets " << sockets << " robots " << robots;
        EXPECT_LT(gap, 400 + 600) << "sockets " << sockets << " robots " << robots;
      }
      // A loop that spun through the waits would refresh the host
      // thousands of times.
      if (sockets > 0) {
        EXPECT_LT(refresh_calls, 100);
      }
      EXPECT_EQ(saved_names(),
                (std::vector<std::string>{"a.html", "b.html", "c.html", "index.html"}));
    }
  }
}

// Two servers: each keeps its own wait while the other's requests go on in
// between, and a slow transfer of one does not make the poll step oversleep
// the other's wait.
TEST_F(Manners, TwoServersGoOnInParallel) {
  fixture_server a;
  fixture_server b;
  for (fixture_server* s : {&a, &b}) {
    s->serve("/index.html", http_reply(page_linking({"1.html", "2.html", "3.html"})));
    for (const char* p : {"/1.html", "/2.html", "/3.html"}) s->serve(p, http_reply("<html/>"));
  }
  fixture_reply slow = http_reply("<html>slow</html>");
  slow.delay_ms = 1500;
  b.serve("/1.html", slow);
  options.sockets = 4;
  options.wait_ms = 500;
  options.robots = true;
  ASSERT_EQ(run(a.host() + "/index.html " + b.host() + "/index.html"), 1) << err;
  ASSERT_EQ(a.requests().size(), 5u);
  ASSERT_EQ(b.requests().size(), 5u);
  for (fixture_server* s : {&a, &b}) {
    for (const long long gap : gaps(*s)) EXPECT_GE(gap, 500 - arrival_slack_ms);
  }
  // While b's slow page keeps a socket busy, a's entries start on time.
  for (const long long gap : gaps(a)) EXPECT_LT(gap, 500 + 600);
  const std::vector<steady::time_point> at = a.request_times();
  const std::vector<steady::time_point> bt = b.request_times();
  const auto between = std::count_if(bt.begin(), bt.end(), [&](steady::time_point t) {
    return t > at.front() && t < at.back();
  });
  EXPECT_GE(between, 3);
}

// A response the previous run's cache answers in continue mode asks no
// server and does not wait; the plain one-at-a-time exchange, which never
// reads the cache, still waits.
TEST_F(Manners, CachedAnswersDoNotWait) {
  struct row {
    int sockets;
    bool keep_alive;
    bool from_cache;
  };
  const row rows[] = {{4, false, true}, {0, true, true}, {0, false, false}};
  for (const row& r : rows) {
    fixture_server site;
    site.serve("/index.html", http_reply(page_linking({"a.html", "b.html"})));
    site.serve("/a.html", http_reply("<html>a</html>"));
    site.serve("/b.html", http_reply("<html>b</html>"));
    options.cache_mode = cache_use::continue_mirror;
    options.sockets = r.sockets;
    options.keep_alive = r.keep_alive;
    options.wait_ms = 0;
    ASSERT_EQ(run(site.host() + "/index.html"), 1);
    ASSERT_EQ(site.requests().size(), 3u);
    options.wait_ms = r.from_cache ? 2000 : 400;
    const auto begin = steady::now();
    ASSERT_EQ(run(site.host() + "/index.html"), 1);
    const std::string name = "sockets " + std::to_string(r.sockets);
    if (r.from_cache) {
      EXPECT_LT(ms_between(begin, steady::now()), 1500) << name;
      EXPECT_EQ(site.requests().size(), 3u) << name;
    } else {
      ASSERT_EQ(site.requests().size(), 6u) << name;
      const std::vector<long long> between = gaps(site);
      EXPECT_GE(between[3], 400 - arrival_slack_ms) << name;
      EXPECT_GE(between[4], 400 - arrival_slack_ms) << name;
    }
  }
}

}  // namespace
}  // namespace corvane
