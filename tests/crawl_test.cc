// Whole crawls through run_mirror against the scripted loopback server:
// the saved tree, the rewritten pages, the generated pages and the log
// lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/crawl/crawl_loop.h"
#include "engine/java/class_test_support.h"
#include "engine/links/pipeline.h"
#include "engine/options/command_line.h"
#include "engine/record/shell_hooks.h"
#include "engine/transfer/clock.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::fixture_reply;
using testing::fixture_server;
using testing::http_reply;

using testing::read_file;
using testing::read_stream;

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A redirection reply with an HTML body.
fixture_reply moved_reply(const std::string& location, int status = 302) {
  const std::string body = "<html>moved</html>";
  fixture_reply r;
  r.bytes = "HTTP/1.0 " + std::to_string(status) + " Moved\r\nLocation: " + location +
            "\r\nContent-type: text/html\r\nContent-length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
  return r;
}

// Call-back counters shared with the hooks below.
int refresh_calls = 0;
int refresh_answer = 1;
int check_page_calls = 0;
int check_page_answer = 1;
double fake_now = 0;
double clock_step_per_page = 0;

int counting_refresh(void*, const progress_snapshot&) {
  ++refresh_calls;
  return refresh_answer;
}
int counting_check_page(void*, const char*, int, const char*, const char*) {
  ++check_page_calls;
  fake_now += clock_step_per_page;
  return check_page_answer;
}
double fake_clock() { return fake_now; }

class Crawl : public testing::temp_dir_test {
 protected:
  Crawl() : temp_dir_test("crawl") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    mirror_ = dir_.string() + "/mirror/";
    refresh_calls = 0;
    refresh_answer = 1;
    check_page_calls = 0;
    check_page_answer = 1;
    shell_hooks hooks;
    hooks.refresh = counting_refresh;
    hooks.check_page = counting_check_page;
    host = std::make_unique<engine_host>(hooks);
    log_ = std::tmpfile();
    err_ = std::tmpfile();
    options.log = log_;
    options.error_log = err_;
    copy_into(options.mirror_path, mirror_);
    copy_into(options.log_path, dir_.string() + "/log/");
    options.timeout = 5;
  }
  void TearDown() override {
    set_engine_clock_source(nullptr);
    if (log_) std::fclose(log_);
    if (err_) std::fclose(err_);
    temp_dir_test::TearDown();
  }
  template <std::size_t N>
  static void copy_into(char (&out)[N], const std::string& text) {
    ASSERT_LT(text.size(), N);
    std::snprintf(out, N, "%s", text.c_str());
  }

  // The host of every crawl; a test may bind other call-backs.
  std::unique_ptr<engine_host> host;

  int run(const std::string& url_list, int max_depth = 9999) {
    const int result = run_mirror(*host, url_list.c_str(), max_depth, options);
    log = read_stream(log_);
    err = read_stream(err_);
    return result;
  }

  // The local index, which is not a saved document.
  bool is_local_index(const fs::path& p) const {
    return p.parent_path() == fs::path(mirror_).parent_path() && p.filename() == "index.html";
  }
  // The saved file whose name (last component) is name, or an empty path.
  fs::path saved(const std::string& name) const {
    if (!fs::exists(mirror_)) return {};
    for (const auto& e : fs::recursive_directory_iterator(mirror_)) {
      if (e.is_regular_file() && !is_local_index(e.path()) && e.path().filename() == name) {
        return e.path();
      }
    }
    return {};
  }
  std::vector<std::string> saved_names() const {
    std::vector<std::string> names;
    if (!fs::exists(mirror_)) return names;
    for (const auto& e : fs::recursive_directory_iterator(mirror_)) {
      if (e.is_regular_file() && !is_local_index(e.path())) {
        names.push_back(e.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The first request line for each request, in arrival order.
  std::vector<std::string> request_targets() const {
    std::vector<std::string> out;
    for (const std::string& r : server.requests()) {
      const std::size_t a = r.find(' ');
      const std::size_t b = r.find(' ', a + 1);
      out.push_back(r.substr(a + 1, b - a - 1));
    }
    return out;
  }
  std::string start(const std::string& path) const { return server.host() + path; }
  // index.html links slow.html, which answers after `delay_ms`, and then
  // later.html.
  void serve_slow_then_later(int delay_ms) {
    server.serve(
        "/index.html",
        http_reply("<html><a href=\"slow.html\">s</a><a href=\"later.html\">l</a></html>"));
    fixture_reply slow = http_reply("<html>late</html>");
    slow.delay_ms = delay_ms;
    server.serve("/slow.html", slow);
    server.serve("/later.html", http_reply("<html>later</html>"));
  }

  fixture_server server;
  mirror_options options;
  std::string log;
  std::string err;
  std::string mirror_;
  std::FILE* log_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(Crawl, EmptyUrlListScansTheStartPageOnly) {
  EXPECT_EQ(run(""), 1);
  EXPECT_NE(log.find(" : 1 links scanned, 0 files written (0 bytes overall)"), std::string::npos)
      << log;
  EXPECT_EQ(server.requests().size(), 0u);
  // An empty start page is neither scanned nor saved anywhere.
  EXPECT_EQ(check_page_calls, 0);
  EXPECT_FALSE(fs::exists("primary.html"));
  EXPECT_FALSE(fs::exists("primary.html.readme"));
  EXPECT_EQ(saved_names(), std::vector<std::string>{});
}

TEST_F(Crawl, AbsentUrlListIsAnEmptyOne) {
  EXPECT_EQ(run_mirror(*host, nullptr, 9999, options), 1);
  EXPECT_NE(read_stream(log_).find(" : 1 links scanned, 0 files written (0 bytes overall)"),
            std::string::npos);
}

TEST_F(Crawl, SmallSiteIsSavedWithRelativeLinks) {
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">A</a><img src=\"p.gif\"></html>"));
  server.serve("/a.html", http_reply("<html><a href=\"index.html\">back</a></html>"));
  server.serve("/p.gif", http_reply("GIF89a-bytes", "image/gif"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"a.html", "index.html", "p.gif"}));
  EXPECT_EQ(read_file(saved("p.gif")), "GIF89a-bytes");
  const std::string index = read_file(saved("index.html"));
  EXPECT_NE(index.find("href=\"a.html\""), std::string::npos) << index;
  EXPECT_EQ(server.request_count("/index.html"), 1);
  EXPECT_EQ(server.request_count("/a.html"), 1);
  EXPECT_GE(refresh_calls, 1);
  EXPECT_NE(log.find(" : 4 links scanned, 3 files written"), std::string::npos) << log;
}

// The summary's counters: every body received counts (the start page and
// a failed page's too), only saved files are written, pages with the size
// they were received with.
TEST_F(Crawl, SummaryCountsReceivedAndWrittenBytes) {
  const std::string index_body = "<html><a href=\"a.html\">A</a><img src=\"p.gif\">"
                                 "<a href=\"gone.html\">G</a></html>";
  const std::string a_body = "<html>a</html>";
  const std::string gif_body = "GIF89a-twelve";
  const std::string gone_body = "<html>no such page</html>";
  server.serve("/index.html", http_reply(index_body));
  server.serve("/a.html", http_reply(a_body));
  server.serve("/p.gif", http_reply(gif_body, "image/gif"));
  server.serve("/gone.html", http_reply(gone_body, "text/html", 404, "Not Found"));
  const std::string start_page = "<PRIMARY=\"http://" + start("/index.html") + "\">\n";
  EXPECT_EQ(run(start("/index.html")), 1);
  const long long overall = static_cast<long long>(index_body.size() + a_body.size() + gif_body.size());
  const long long received = overall + static_cast<long long>(start_page.size() + gone_body.size());
  EXPECT_NE(log.find(" : 5 links scanned, 3 files written (" + std::to_string(overall) +
                     " bytes overall) [" + std::to_string(received) + " bytes received at "),
            std::string::npos)
      << log;
}

// A page or file that cannot be saved counts as neither written nor
// failed: the summary leaves it out of the files and bytes written.
TEST_F(Crawl, FailedSavesAreNotCountedAsWritten) {
  options.sockets = 0;  // the file's body is held in memory, then saved
  const std::string index_body =
      "<html><a href=\"taken.html\">t</a><img src=\"taken.gif\"></html>";
  server.serve("/index.html", http_reply(index_body));
  server.serve("/taken.html", http_reply("<html>t</html>"));
  server.serve("/taken.gif", http_reply("GIF", "image/gif"));
  const std::string h = server.host();
  const std::string dir = mirror_ + h.substr(0, h.find(':')) + "_" + h.substr(h.find(':') + 1);
  // Directories in the places of the two save files.
  fs::create_directories(dir + "/taken.html");
  fs::create_directories(dir + "/taken.gif");
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(count_of(err, "Unable to save file "), 2) << err;
  EXPECT_NE(log.find(" : 4 links scanned, 1 files written (" + std::to_string(index_body.size()) +
                     " bytes overall)"),
            std::string::npos)
      << log;
}

// True when text holds line as a whole line after a "%H:%M:%S " stamp.
bool has_stamped_line(const std::string& text, const std::string& line) {
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    if (at < 9) continue;
    const std::string stamp = text.substr(at - 9, 9);
    const bool digits = std::isdigit(static_cast<unsigned char>(stamp[0])) &&
                        std::isdigit(static_cast<unsigned char>(stamp[1])) && stamp[2] == ':' &&
                        std::isdigit(static_cast<unsigned char>(stamp[3])) &&
                        std::isdigit(static_cast<unsigned char>(stamp[4])) && stamp[5] == ':' &&
                        std::isdigit(static_cast<unsigned char>(stamp[6])) &&
                        std::isdigit(static_cast<unsigned char>(stamp[7])) && stamp[8] == ' ';
    const bool line_start = at == 9 || text[at - 10] == '\n';
    if (digits && line_start) return true;
  }
  return false;
}

// The progress lines of the log and the error log, with or without their
// time stamps.
TEST_F(Crawl, LogLinesAndTheirTimeStamps) {
  options.log_detail = detail_level::debug;
  options.sockets = 0;
  server.serve("/index.html",
               http_reply("<html><img src=\"p.gif\"><a href=\"pic.html\">p</a>"
                          "<a href=\"taken.html\">t</a></html>"));
  server.serve("/p.gif", http_reply("GIF", "image/gif"));
  server.serve("/pic.html", http_reply("GIF", "image/gif"));  // named as a page, is none
  server.serve("/taken.html", http_reply("<html>t</html>"));
  const std::string h = server.host();
  // A directory in the place of a page's save file: the page cannot be saved.
  const std::string taken = mirror_ + h.substr(0, h.find(':')) + "_" + h.substr(h.find(':') + 1) +
                            "/taken.html";
  fs::create_directories(taken);
  struct log_case {
    int priority;  // the number of option p
    bool in_error_log;
    std::string line;
    bool stamped;
  };
  const log_case cases[] = {
      {3, false, "wait get: at " + h + " file /index.html\r\n", true},
      {3, false, "wait get: at primary file /primary\r\n", true},
      {3, false, "scan file..\r\n", true},
      {3, false, "store image/gif: ", true},
      {1, false, "non-html file ignored after upload at " + h + " : /pic.html\r\n", true},
      {3, true, "Unable to save file " + taken + "\r\n", false},
  };
  for (const log_case& c : cases) {
    SCOPED_TRACE(c.line);
    options.priority = priority_of_number(c.priority);
    std::fclose(log_);
    std::fclose(err_);
    log_ = std::tmpfile();
    err_ = std::tmpfile();
    options.log = log_;
    options.error_log = err_;
    ASSERT_EQ(run(start("/index.html")), 1);
    const std::string& text = c.in_error_log ? err : log;
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_EQ(has_stamped_line(text, c.line), c.stamped) << text;
  }
}

// The log files as they are on disk when a page is handed to check_page.
std::string log_path_on_disk;
std::string err_path_on_disk;
std::vector<std::string> logs_seen;
int recording_check_page(void*, const char*, int, const char*, const char* path) {
  if (std::string(path) == "/a.html") {
    logs_seen.push_back(read_file(log_path_on_disk));
    logs_seen.push_back(read_file(err_path_on_disk));
  }
  return 1;
}

// With flush_logs every line is on disk as soon as it is written; without
// it the lines may wait in the streams' buffers.
TEST_F(Crawl, FlushLogsPutsEveryLineOnDiskAtOnce) {
  shell_hooks hooks;
  hooks.check_page = recording_check_page;
  host = std::make_unique<engine_host>(hooks);
  options.sockets = 0;
  options.log_detail = detail_level::extra;
  server.serve("/index.html",
               http_reply("<html><a href=\"gone.html\">g</a><a href=\"a.html\">a</a></html>"));
  server.serve("/gone.html", http_reply("", "text/html", 404, "Not Found"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  log_path_on_disk = dir_.string() + "/log.txt";
  err_path_on_disk = dir_.string() + "/err.txt";
  const std::string h = server.host();
  for (const int flush : {1, 0}) {
    SCOPED_TRACE(flush);
    options.flush_logs = flush;
    std::fclose(log_);
    std::fclose(err_);
    log_ = std::fopen(log_path_on_disk.c_str(), "w+b");
    err_ = std::fopen(err_path_on_disk.c_str(), "w+b");
    ASSERT_TRUE(log_ && err_);
    options.log = log_;
    options.error_log = err_;
    logs_seen.clear();
    ASSERT_EQ(run(start("/index.html")), 1);
    ASSERT_EQ(logs_seen.size(), 2u);
    const bool wait_line = logs_seen[0].find("wait get: at " + h + " file /a.html\r\n") !=
                           std::string::npos;
    const bool error_line =
        logs_seen[1].find("Error 404 (Not Found) in link " + h + "/gone.html") != std::string::npos;
    EXPECT_EQ(wait_line, flush == 1) << logs_seen[0];
    EXPECT_EQ(error_line, flush == 1) << logs_seen[1];
  }
}

TEST_F(Crawl, SocketsZeroFetchesBlockingWithoutRefresh) {
  options.sockets = 0;
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">A</a><img src=\"p.gif\"></html>"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  server.serve("/p.gif", http_reply("GIF", "image/gif"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"a.html", "index.html", "p.gif"}));
  EXPECT_EQ(refresh_calls, 0);
  EXPECT_EQ(request_targets(), (std::vector<std::string>{"/index.html", "/a.html", "/p.gif"}));
}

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

TEST_F(Crawl, TwoStartAddressesInTheOrderGiven) {
  options.sockets = 0;
  server.serve("/b.html", http_reply("<html>b</html>"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  // One written without a scheme, one with: both lead to the server.
  EXPECT_EQ(run(start("/b.html") + " http://" + start("/a.html")), 1);
  EXPECT_EQ(request_targets(), (std::vector<std::string>{"/b.html", "/a.html"}));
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

TEST_F(Crawl, RefreshAnsweringZeroEndsAfterTheCurrentEntry) {
  refresh_answer = 0;
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(count_of(err, "Exit requested by shell or user\r\n"), 1) << err;
  EXPECT_NE(saved("index.html"), fs::path());
  EXPECT_EQ(server.request_count("/a.html"), 0);
}

TEST_F(Crawl, MovedPageIsSavedWithItsExactBytes) {
  options.link_mode = link_form::as_written;  // links stay as written, so the page is as generated
  server.serve("/old.html", moved_reply("  http://" + server.host() + "/new.html>junk"));
  server.serve("/new.html", http_reply("<html>new</html>"));
  EXPECT_EQ(run(start("/old.html")), 1);
  const std::string target = "http://" + server.host() + "/new.html";
  char comment[2048];
  make_page_comment(comment, sizeof comment, server.host().c_str());
  const std::string expected =
      std::string("<HTML>\r\n") +
      "<!-- Created by Corvane/1.16 QK&ZB'98 -->\r\n" + comment +
      "<HEAD>\r\n<TITLE>Page has moved</TITLE>\r\n</HEAD>\r\n<BODY>\r\n"
      "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=" + target + "\">\r\n"
      "<A HREF=\"" + target + "\"><B>Clic here...</B></A>\r\n"
      "</BODY>\r\n"
      "<!-- Created by Corvane/1.16 QK&ZB'98 -->\r\n" + comment + "</HTML>\r\n";
  EXPECT_EQ(read_file(saved("old.html")), expected);
  EXPECT_NE(read_file(saved("new.html")).find("<html>new"), std::string::npos);
  EXPECT_EQ(server.request_count("/new.html"), 1);
}

TEST_F(Crawl, MovedPageIsFollowedWithBlockingFetches) {
  options.sockets = 0;
  server.serve("/old.html", moved_reply("http://" + server.host() + "/new.html", 301));
  server.serve("/new.html", http_reply("<html>new</html>"));
  EXPECT_EQ(run(start("/old.html")), 1);
  EXPECT_NE(read_file(saved("old.html")).find("<TITLE>Page has moved</TITLE>"), std::string::npos);
  EXPECT_EQ(server.request_count("/new.html"), 1);
}

TEST_F(Crawl, WrongCaseRedirectionRefetchesWithTheServersCase) {
  server.serve("/Dir.html", moved_reply("http://" + server.host() + "/dir.html"));
  server.serve("/dir.html", http_reply("<html>right case</html>"));
  EXPECT_EQ(run(start("/Dir.html")), 1);
  EXPECT_EQ(count_of(err, "Warning wrong case ignored at " + server.host() + " in file /Dir.html\r\n"), 1)
      << err;
  EXPECT_EQ(server.request_count("/Dir.html"), 1);
  EXPECT_EQ(server.request_count("/dir.html"), 1);
  EXPECT_NE(read_file(saved("dir.html")).find("right case"), std::string::npos);
}

TEST_F(Crawl, CrazyServerRedirectingToItself) {
  server.serve("/loop.html", moved_reply("http://" + server.host() + "/loop.html"));
  EXPECT_EQ(run(start("/loop.html")), 1);
  EXPECT_EQ(count_of(err, "Can not bear crazy server (Moved Temporarily) at " + server.host() +
                              " in file /loop.html\r\n"),
            1)
      << err;
  EXPECT_EQ(server.request_count("/loop.html"), 1);
  EXPECT_EQ(saved_names(), std::vector<std::string>{});
}

TEST_F(Crawl, NotFoundWithoutBodyWritesBothLinesAndIsNeverRetried) {
  options.retries = 3;
  server.serve("/index.html", http_reply("<html><a href=\"gone.html\">x</a></html>"));
  server.serve("/gone.html", http_reply("", "text/html", 404, "Not Found"));
  EXPECT_EQ(run(start("/index.html")), 1);
  const std::string h = server.host();
  EXPECT_EQ(count_of(err, "Error: \"Not Found\" at " + h + " in file /gone.html\r\n"), 1) << err;
  EXPECT_EQ(count_of(err, "Error 404 (Not Found) after 3 retries in link " + h +
                              "/gone.html (from " + h + "/index.html)\r\n"),
            1)
      << err;
  EXPECT_EQ(server.request_count("/gone.html"), 1);
}

// A redirection that brings no body is a failure like any other, whether
// the server announced an empty body or just closed the connection: no
// moved page is made and the final error line is written.
TEST_F(Crawl, RedirectionWithoutBodyIsAFailure) {
  struct reply_case {
    const char* name;
    const char* after_location;  // the rest of the reply after its Location line
  };
  const reply_case cases[] = {
      {"announced empty", "Content-Length: 0\r\n\r\n"},
      {"closed at once", "\r\n"},
  };
  options.log_detail = detail_level::extra;
  const std::string h = server.host();
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture_reply moved;
    moved.bytes = "HTTP/1.0 302 Found\r\nLocation: http://" + h + "/new.html\r\n" +
                  c.after_location;
    server.serve("/index.html", http_reply("<html><a href=\"old.html\">x</a></html>"));
    server.serve("/old.html", moved);
    server.serve("/new.html", http_reply("<html>new</html>"));
    const int new_requests = server.request_count("/new.html");
    std::fclose(err_);
    err_ = std::tmpfile();
    options.error_log = err_;
    ASSERT_EQ(run(start("/index.html")), 1);
    EXPECT_EQ(count_of(err, "Error: \"Moved Temporarily\" at " + h + " in file /old.html\r\n"), 1)
        << err;
    EXPECT_EQ(count_of(err, "Error 302 (Moved Temporarily) in link " + h + "/old.html (from " + h +
                                "/index.html)\r\n"),
              1)
        << err;
    EXPECT_EQ(count_of(err, "Warning Moved Temporarily at "), 0) << err;
    EXPECT_EQ(server.request_count("/new.html"), new_requests);
    EXPECT_EQ(saved("old.html"), fs::path());
  }
}

TEST_F(Crawl, ServerErrorIsRetriedTwice) {
  options.retries = 2;
  options.log_detail = detail_level::extra;
  server.serve("/index.html", http_reply("<html><a href=\"err.html\">x</a></html>"));
  server.serve("/err.html", http_reply("<html>oops</html>", "text/html", 500, "Internal"));
  EXPECT_EQ(run(start("/index.html")), 1);
  const std::string h = server.host();
  EXPECT_EQ(server.request_count("/err.html"), 3);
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
  const struct {
    int status;
    int requests;
  } cases[] = {{408, 2}, {409, 2}, {500, 2}, {504, 2}, {403, 1}, {404, 1}, {501, 1}, {503, 1}};
  std::string page = "<html>";
  for (const auto& c : cases) {
    const std::string path = "/s" + std::to_string(c.status) + ".html";
    page += "<a href=\"" + path.substr(1) + "\">x</a>";
    server.serve(path, http_reply("<html>no</html>", "text/html", c.status, "No"));
  }
  server.serve("/index.html", http_reply(page + "</html>"));
  EXPECT_EQ(run(start("/index.html")), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(server.request_count("/s" + std::to_string(c.status) + ".html"), c.requests);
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

TEST_F(Crawl, UnchangedPageKeepsItsFileDate) {
  options.cache_mode = cache_use::update;
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  server.serve("/a.html", http_reply("<html>first</html>"));
  ASSERT_EQ(run(start("/index.html")), 1);
  const fs::path index = saved("index.html");
  const fs::path a = saved("a.html");
  ASSERT_FALSE(index.empty());
  ASSERT_FALSE(a.empty());
  // Date both files back; a rewrite would give them the present time.
  const struct utimbuf old_times{1000000000, 1000000000};
  ASSERT_EQ(::utime(index.c_str(), &old_times), 0);
  ASSERT_EQ(::utime(a.c_str(), &old_times), 0);
  server.serve("/a.html", http_reply("<html>second</html>"));
  std::rewind(log_);
  ASSERT_EQ(run(start("/index.html")), 1);
  struct stat st{};
  ASSERT_EQ(::stat(index.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_NE(st.st_mtime, 1000000000);
  EXPECT_NE(read_file(a).find("second"), std::string::npos);
}

TEST_F(Crawl, UpdateLeavesUnchangedPagesAndRewritesChangedAndMissingOnes) {
  // Pages whose files are there and unchanged, changed on the server (some
  // keeping their length), changed on disk, or removed, in a mixed order:
  // each is left alone exactly when its file already holds the new copy.
  options.cache_mode = cache_use::update;
  const std::vector<std::string> names = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"};
  std::string links;
  for (const std::string& n : names) links += "<a href=\"" + n + ".html\">" + n + "</a>";
  server.serve("/index.html", http_reply("<html>" + links + "</html>"));
  for (const std::string& n : names) server.serve("/" + n + ".html", http_reply("<html>AAAA " + n + "</html>"));
  ASSERT_EQ(run(start("/index.html")), 1);
  std::vector<fs::path> files;
  for (const std::string& n : names) {
    files.push_back(saved(n + ".html"));
    ASSERT_FALSE(files.back().empty()) << n;
  }
  const struct utimbuf old_times{1000000000, 1000000000};
  for (const fs::path& f : files) ASSERT_EQ(::utime(f.c_str(), &old_times), 0);
  // p2 and p5 removed; p3 changed with the same length, p6 longer; p8
  // altered on disk.
  fs::remove(files[1]);
  fs::remove(files[4]);
  server.serve("/p3.html", http_reply("<html>BBBB p3</html>"));
  server.serve("/p6.html", http_reply("<html>longer p6</html>"));
  {
    std::string bytes = read_file(files[7]);
    ASSERT_NE(bytes.find("AAAA"), std::string::npos);
    bytes.replace(bytes.find("AAAA"), 4, "ZZZZ");
    testing::write_file(files[7], bytes);
    ASSERT_EQ(::utime(files[7].c_str(), &old_times), 0);
  }
  std::rewind(log_);
  ASSERT_EQ(run(start("/index.html")), 1);
  const std::vector<std::string> expected_text = {"AAAA p1", "AAAA p2",   "BBBB p3",
                                                  "AAAA p4", "AAAA p5",   "longer p6",
                                                  "AAAA p7", "AAAA p8"};
  const std::vector<bool> rewritten = {false, true, true, false, true, true, false, true};
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat st{};
    ASSERT_EQ(::stat(files[i].c_str(), &st), 0) << names[i];
    EXPECT_EQ(st.st_mtime != 1000000000, rewritten[i]) << names[i];
    EXPECT_NE(read_file(files[i]).find(expected_text[i]), std::string::npos) << names[i];
  }
  EXPECT_EQ(err.find("Unable to save"), std::string::npos) << err;
}

TEST_F(Crawl, HtmlPageAtDepthZeroIsSavedUnscannedWithItsInfoFile) {
  options.log_detail = detail_level::extra;
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  EXPECT_EQ(run(start("/index.html"), 0), 1);
  const fs::path index = saved("index.html");
  ASSERT_FALSE(index.empty());
  EXPECT_EQ(read_file(index), "<html><a href=\"a.html\">a</a></html>");
  const std::string readme = read_file(index.string() + ".readme");
  EXPECT_EQ(readme.rfind("Info-file generated by Corvane 1.16\r\n\r\nThe file ", 0), 0u) << readme;
  EXPECT_NE(readme.find(" has not been scanned by LKV\r\n"), std::string::npos);
  EXPECT_NE(log.find("store text/html without scan: "), std::string::npos) << log;
  EXPECT_EQ(server.request_count("/a.html"), 0);
}

TEST_F(Crawl, PriorityTwoScansPagesButSavesOnlyOtherFiles) {
  options.priority = {.html = false, .other = true, .html_first = false};
  server.serve("/index.html", http_reply("<html><title>T</title><img src=\"p.gif\"></html>"));
  server.serve("/p.gif", http_reply("GIF", "image/gif"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(saved_names(), std::vector<std::string>{"p.gif"});
}

TEST_F(Crawl, AnnouncedSizeOverTheLimitGivesTheBigFileWarning) {
  options.max_file_bytes = 100;
  server.serve("/index.html", http_reply("<html><img src=\"big.gif\"></html>"));
  server.serve("/big.gif", http_reply(std::string(200, 'x'), "image/gif"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(count_of(err, "Warning big file cancelled: " + server.host() + "/big.gif\r\n"), 1) << err;
  EXPECT_EQ(saved("big.gif"), fs::path());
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

TEST_F(Crawl, CheckPageAnsweringZeroSkipsEveryPage) {
  check_page_answer = 0;
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  EXPECT_EQ(run(start("/index.html")), 1);
  // The start page itself is skipped: no link is ever recorded.
  EXPECT_EQ(check_page_calls, 1);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_NE(log.find(" : 1 links scanned, 0 files written"), std::string::npos) << log;
}

TEST_F(Crawl, SecondRunContinuesFromTheCache) {
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a><img src=\"p.gif\"></html>"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  server.serve("/p.gif", http_reply("GIF-BYTES", "image/gif"));
  ASSERT_EQ(run(start("/index.html")), 1);
  const std::string first_page = read_file(saved("index.html"));
  fs::remove(saved("p.gif"));
  ASSERT_EQ(run(start("/index.html")), 1);
  // Everything came from the cache of the first run, the removed file too.
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(read_file(saved("p.gif")), "GIF-BYTES");
  EXPECT_EQ(read_file(saved("index.html")), first_page);
}

TEST_F(Crawl, SavedClassFilesAreScannedForTheFilesTheyName) {
  corvane::testing_support::class_builder b;
  const int name = b.text("Viewer");
  const int self = b.class_ref(name);
  const int super_name = b.text("java/applet/Applet");
  const int super_class = b.class_ref(super_name);
  b.string_ref(b.text("pic.gif"));
  const auto bytes = b.build(self, super_class);
  server.serve("/index.html", http_reply("<html><applet code=\"Viewer.class\"></applet></html>"));
  server.serve("/Viewer.class",
               http_reply(std::string(bytes.begin(), bytes.end()), "application/octet-stream"));
  server.serve("/pic.gif", http_reply("GIF", "image/gif"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(server.request_count("/Viewer.class"), 1);
  EXPECT_EQ(server.request_count("/pic.gif"), 1);
  EXPECT_EQ(read_file(saved("pic.gif")), "GIF");
}

// An applet with a code base: the class it names and the image its code
// loads are fetched from the code base directory, not the page's.
TEST_F(Crawl, AppletClassesAndImagesComeFromTheCodeBase) {
  corvane::testing_support::class_builder viewer;
  const int self = viewer.class_ref(viewer.text("Viewer"));
  const int super_class = viewer.class_ref(viewer.text("java/applet/Applet"));
  viewer.class_ref(viewer.text("pkg/Util"));
  viewer.string_ref(viewer.text("images/logo.gif"));
  const auto viewer_bytes = viewer.build(self, super_class);
  corvane::testing_support::class_builder util;
  const int util_self = util.class_ref(util.text("pkg/Util"));
  const int util_super = util.class_ref(util.text("java/lang/Object"));
  const auto util_bytes = util.build(util_self, util_super);

  server.serve("/index.html",
               http_reply("<html><applet codebase=\"classes/\" code=\"Viewer.class\"></applet></html>"));
  server.serve("/classes/Viewer.class", http_reply(std::string(viewer_bytes.begin(), viewer_bytes.end()),
                                                   "application/octet-stream"));
  server.serve("/classes/pkg/Util.class", http_reply(std::string(util_bytes.begin(), util_bytes.end()),
                                                     "application/octet-stream"));
  server.serve("/classes/images/logo.gif", http_reply("GIF89a-logo", "image/gif"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(server.request_count("/classes/Viewer.class"), 1);
  EXPECT_EQ(server.request_count("/classes/pkg/Util.class"), 1);
  EXPECT_EQ(server.request_count("/classes/images/logo.gif"), 1);
  EXPECT_EQ(server.request_count("/images/logo.gif"), 0);
  EXPECT_EQ(server.request_count("/java/applet/Applet.class"), 0);
  EXPECT_EQ(server.request_count("/classes/java/applet/Applet.class"), 0);
  EXPECT_EQ(read_file(saved("logo.gif")), "GIF89a-logo");
  EXPECT_NE(saved("logo.gif").generic_string().find("/classes/images/"), std::string::npos);
  EXPECT_EQ(read_file(saved("Util.class")), std::string(util_bytes.begin(), util_bytes.end()));
  EXPECT_NE(saved("Util.class").generic_string().find("/classes/pkg/"), std::string::npos);
}

// In priority mode 7 the class is a file of the second pass; the image its
// code names must be fetched in that pass too.
TEST_F(Crawl, PriorityModeSevenFetchesWhatAClassNames) {
  corvane::testing_support::class_builder b;
  const int self = b.class_ref(b.text("Viewer"));
  const int super_class = b.class_ref(b.text("java/applet/Applet"));
  b.string_ref(b.text("pic.gif"));
  const auto bytes = b.build(self, super_class);
  server.serve("/index.html", http_reply("<html><applet code=\"Viewer.class\"></applet></html>"));
  server.serve("/Viewer.class",
               http_reply(std::string(bytes.begin(), bytes.end()), "application/octet-stream"));
  server.serve("/pic.gif", http_reply("GIF", "image/gif"));
  options.priority = {.html = true, .other = true, .html_first = true};
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(server.request_count("/Viewer.class"), 1);
  EXPECT_EQ(server.request_count("/pic.gif"), 1);
  EXPECT_EQ(read_file(saved("pic.gif")), "GIF");
}

// The local index.
class CrawlIndex : public Crawl {
 protected:
  void serve_site() {
    server.serve("/index.html",
                 http_reply("<html><a href=\"t1.html\">1</a><a href=\"t2.html\">2</a>"
                            "<a href=\"t3.html\">3</a><a href=\"t4.html\">4</a></html>"));
    server.serve("/t1.html", http_reply("<html><head></head><body>no title <a href=\"deep.html\">d</a></body></html>"));
    server.serve("/t2.html", http_reply("<html><head><title>  Ten chars!\t  </title></head></html>"));
    server.serve("/t3.html", http_reply("<html><title>" + std::string(300, 'L') + "</title></html>"));
    server.serve("/t4.html", http_reply("<html><TITLE></TITLE></html>"));
    server.serve("/deep.html", http_reply("<html><title>deep</title></html>"));
  }
  std::string href(const std::string& name) const {
    return fs::relative(saved(name), mirror_).generic_string();
  }
};

TEST_F(CrawlIndex, TitlesOfTheFirstLevelPages) {
  serve_site();
  // The start addresses are the first level: every t page is one.
  options.sockets = 0;
  std::string list;
  for (const char* p : {"/t1.html", "/t2.html", "/t3.html", "/t4.html"}) list += start(p) + " ";
  EXPECT_EQ(run(list), 1);
  const std::string index = read_file(mirror_ + "index.html");
  EXPECT_EQ(index.find("no title"), std::string::npos);
  EXPECT_NE(index.find("<A HREF=\"" + href("t2.html") + "\">Ten chars!</A><BR>\r\n"), std::string::npos)
      << index;
  EXPECT_EQ(index.find("LLLL"), std::string::npos);
  EXPECT_NE(index.find("<A HREF=\"" + href("t4.html") + "\">" + href("t4.html") + "</A><BR>\r\n"),
            std::string::npos)
      << index;
  // Finished by the first position of the deeper page, before its title.
  EXPECT_EQ(index.find("deep"), std::string::npos);
  EXPECT_EQ(count_of(index, "<A HREF"), 2);
  EXPECT_EQ(index.substr(index.size() - 9), "</HTML>\r\n");
  EXPECT_NE(saved("deep.html"), fs::path());
}

TEST_F(CrawlIndex, DepthOneStillFinishesTheIndex) {
  server.serve("/index.html", http_reply("<html><title>Home</title><a href=\"t1.html\">1</a></html>"));
  EXPECT_EQ(run(start("/index.html"), 1), 1);
  const std::string index = read_file(mirror_ + "index.html");
  EXPECT_NE(index.find("\">Home</A><BR>\r\n<BR>\r\n<BR>\r\n<BR>\r\n</BODY>\r\n"), std::string::npos)
      << index;
  EXPECT_EQ(index.substr(index.size() - 9), "</HTML>\r\n");
}

TEST_F(CrawlIndex, NoIndexWithI0) {
  options.make_index = 0;
  server.serve("/index.html", http_reply("<html><title>Home</title></html>"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_FALSE(fs::exists(mirror_ + "index.html"));
  EXPECT_NE(saved("index.html"), fs::path());
}

}  // namespace
}  // namespace corvane
