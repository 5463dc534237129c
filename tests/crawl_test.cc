// Whole crawls through run_mirror against the scripted loopback server:
// the saved tree, the summary, the log lines and the call-backs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture, its counters and helpers.
using namespace testing;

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
  EXPECT_EQ(run_mirror(*host, memory, nullptr, 9999, options), 1);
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
    fresh_logs();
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

TEST_F(Crawl, TwoStartAddressesInTheOrderGiven) {
  options.sockets = 0;
  server.serve("/b.html", http_reply("<html>b</html>"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  // One written without a scheme, one with: both lead to the server.
  EXPECT_EQ(run(start("/b.html") + " http://" + start("/a.html")), 1);
  EXPECT_EQ(request_targets(), (std::vector<std::string>{"/b.html", "/a.html"}));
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

TEST_F(Crawl, CheckPageAnsweringZeroSkipsEveryPage) {
  check_page_answer = 0;
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  EXPECT_EQ(run(start("/index.html")), 1);
  // The start page itself is skipped: no link is ever recorded.
  EXPECT_EQ(check_page_calls, 1);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_NE(log.find(" : 1 links scanned, 0 files written"), std::string::npos) << log;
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

}  // namespace
}  // namespace corvane
