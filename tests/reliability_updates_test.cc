// Updates that must not keep a wrong copy: an update killed part-way and
// run again, the conditional requests of an update (each document's own
// validators, exactly as its server gave them), and a mirror updated by a
// run without arguments inside the directory that a relative -O named.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/crawl_fixture.h"
#include "tests/support/golden.h"
#include "tests/support/site_run.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// ---- An update killed part-way, run again -------------------------------

constexpr int site_pages = 30;
constexpr int site_images = 5;
// Pages that change for the update; each then links a page new on the
// server.
const int changed_pages[] = {3, 10, 17, 25};

bool is_changed(int i) {
  for (const int c : changed_pages)
    if (c == i) return true;
  return false;
}

// The site before (version 1) and after (version 2) its change, every
// answer a little late so that an update can be killed half-way.
void serve_site(fixture_server& site, int version) {
  const auto slow = [](fixture_reply r) {
    r.delay_ms = 50;
    return r;
  };
  std::string index = "<html><body>";
  for (int i = 0; i < site_pages; ++i) {
    index += "<a href=\"p" + std::to_string(i) + ".html\">p" + std::to_string(i) + "</a>";
  }
  for (int i = 0; i < site_images; ++i) index += "<img src=\"i" + std::to_string(i) + ".gif\">";
  site.serve("/index.html", slow(http_reply(index + "</body></html>")));
  for (int i = 0; i < site_pages; ++i) {
    const std::string n = std::to_string(i);
    std::string page = "<html><body>page " + n + " version 1";
    if (version == 2 && is_changed(i)) {
      page = "<html><body>page " + n + " version 2, see <a href=\"new" + n + ".html\">new</a>";
      site.serve("/new" + n + ".html", slow(http_reply("<html>new page " + n + "</html>")));
    }
    site.serve("/p" + n + ".html", slow(http_reply(page + "</body></html>")));
  }
  for (int i = 0; i < site_images; ++i) {
    const std::string bytes =
        "GIF89a image " + std::to_string(i) + (version == 2 && i == 2 ? " redrawn" : "");
    site.serve("/i" + std::to_string(i) + ".gif", slow(http_reply(bytes, "image/gif")));
  }
}

// Runs corvane in cwd with a limit; the run must end by itself.
run_result run_in(const fs::path& cwd, const std::vector<std::string>& args,
                  const std::string& input = "") {
  const run_result r =
      run_corvane(args, cwd, input, std::chrono::seconds(60), error_output::discarded);
  EXPECT_FALSE(r.timed_out);
  return r;
}

// Starts a quiet run without arguments in cwd (the remembered command) and
// kills it once the server has seen `after` more requests.  False when
// the run ended before.
bool kill_part_way(const fs::path& cwd, const fixture_server& site, std::size_t after) {
  const std::size_t seen = site.requests().size();
  const pid_t pid = start_corvane({"-q"}, cwd);
  if (pid <= 0) return false;
  const bool reached = site.wait_for_requests(seen + after, 30000);
  const bool killed = reached && kill(pid, SIGKILL) == 0;
  const int status = wait_corvane(pid, std::chrono::seconds(30));
  return killed && status == -1;
}

TEST(ReliabilityUpdates, KilledUpdateRunAgainGivesTheChangedSite) {
  temp_dir dir("corvane-killed-update");
  fixture_server site;
  const std::string start = site.host() + "/index.html";
  serve_site(site, 1);
  const fs::path finished = dir.path() / "finished";
  fs::create_directories(finished);
  ASSERT_EQ(run_in(finished, {start, "-c2"}).status, 0);
  ASSERT_FALSE(fs::exists(finished / "lkv-in_progress.lock"));

  serve_site(site, 2);
  const fs::path clean = dir.path() / "clean";
  fs::create_directories(clean);
  ASSERT_EQ(run_in(clean, {start, "-c2"}).status, 0);
  const auto expected = tree_contents(clean);
  ASSERT_EQ(expected.size(), tree_contents(finished).size() + std::size(changed_pages));

  // The requests of one update: every document of the changed site.
  const std::size_t documents = 1 + site_pages + site_images + std::size(changed_pages);
  const struct {
    const char* name;
    std::vector<std::size_t> kills;  // requests seen before each SIGKILL
  } rows[] = {
      {"at the first request", {1}},
      {"a third of the way", {documents / 3}},
      {"near the end", {documents - 6}},
      {"and its next run killed too", {documents / 4, documents / 3}},
  };
  int row_number = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path copy = dir.path() / ("copy" + std::to_string(++row_number));
    fs::copy(finished, copy, fs::copy_options::recursive);
    for (const std::size_t after : row.kills) {
      ASSERT_TRUE(kill_part_way(copy, site, after)) << "the run ended before its kill";
      ASSERT_TRUE(fs::exists(copy / "lkv-in_progress.lock"));
    }
    // The killed runs' command memory holds their q: no question.
    const run_result again = run_in(copy, {});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_FALSE(fs::exists(copy / "lkv-in_progress.lock"));
    const auto got = tree_contents(copy);
    EXPECT_TRUE(differences(expected, got).empty()) << first_lines(differences(expected, got));
  }
}

// The lock of an interrupted update also decides a run given its command
// again; the lock of any other run still means continue from the cache.
TEST(ReliabilityUpdates, LockOfAnUpdateDecidesARunGivenItsCommandAgain) {
  temp_dir dir("corvane-update-lock");
  fixture_server site;
  site.serve("/index.html", http_reply("<html>the page</html>"));
  const std::string start = site.host() + "/index.html";
  const struct {
    const char* name;
    std::string lock_end;  // what follows the lock's argument line
    bool asks_server;      // an update asks; a continue answers from the cache
  } rows[] = {
      {"an update's lock", "Update of a finished mirror\r\n", true},
      {"a mirror's lock", "", false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path work = dir.path() / std::to_string(++n);
    fs::create_directories(work);
    ASSERT_EQ(run_in(work, {start}).status, 0);
    write_file(work / "lkv-in_progress.lock",
               "Mirror in progress since Mon, 21 Dec 1998 14:05:09 .. please wait!\r\ncorvane " +
                   start + " \r\n" + row.lock_end);
    const std::size_t before = site.requests().size();
    const run_result again = run_in(work, {start}, "y\n");
    ASSERT_EQ(again.status, 0) << again.output;
    const std::vector<std::string> requests = site.requests();
    ASSERT_EQ(requests.size(), before + (row.asks_server ? 1 : 0));
    if (row.asks_server) {
      EXPECT_NE(requests.back().find("\nIf-Modified-Since: "), std::string::npos)
          << requests.back();
    }
    EXPECT_FALSE(fs::exists(work / "lkv-in_progress.lock"));
  }
}

// ---- The request bytes of an update's conditional requests ----------------

// An answer with the validators given (empty: that header left out).
fixture_reply validated_reply(const std::string& body, const std::string& last_modified,
                              const std::string& etag) {
  fixture_reply r;
  r.bytes = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n";
  if (!last_modified.empty()) r.bytes += "Last-Modified: " + last_modified + "\r\n";
  if (!etag.empty()) r.bytes += "ETag: " + etag + "\r\n";
  r.bytes += "\r\n" + body;
  return r;
}

fixture_reply not_modified() {
  fixture_reply r;
  r.bytes = "HTTP/1.0 304 Not Modified\r\n\r\n";
  return r;
}

TEST_F(Crawl, UpdateSendsEachDocumentsOwnValidators) {
  const std::string date = "Mon, 07 Dec 2026 10:00:00 GMT";
  const struct {
    const char* page;
    std::string last_modified;  // as the server gives it (any form is sent back as is)
    std::string etag;
  } rows[] = {
      {"both.html", date, "\"5f3a-1c8\""},
      {"dated.html", "Monday, 07-Dec-26 10:00:00 GMT", ""},
      {"tagged.html", "", "W/\"weak tag\""},
      {"bare.html", "", ""},
  };
  std::string index = "<html>";
  for (const auto& row : rows) index += "<a href=\"" + std::string(row.page) + "\">x</a>";
  index += "</html>";
  server.serve("/index.html", validated_reply(index, date, ""));
  for (const auto& row : rows) {
    server.serve(
        std::string("/") + row.page,
        validated_reply(std::string("<html>") + row.page + "</html>", row.last_modified, row.etag));
  }
  options.cache_mode = cache_use::update;
  ASSERT_EQ(run(start("/index.html")), 1);
  const std::size_t first = server.requests().size();
  ASSERT_EQ(first, 5u);
  // The first crawl's date, which the designed request carries when a
  // server gave no Last-Modified.
  const std::string index_header = read_file(dir_ / "log/lkv-cache/new.ndx");
  const std::string crawl_date = index_header.substr(index_header.find('\n') + 1, 29);
  ASSERT_TRUE(std::regex_match(crawl_date, std::regex("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} "
                                                      "\\d{2}:\\d{2}:\\d{2} GMT")))
      << crawl_date;

  server.serve("/index.html", not_modified());
  for (const auto& row : rows) server.serve(std::string("/") + row.page, not_modified());
  ASSERT_EQ(run(start("/index.html")), 1);
  std::map<std::string, std::string> asked;
  const std::vector<std::string> requests = server.requests();
  for (std::size_t i = first; i < requests.size(); ++i) {
    asked[requests[i].substr(4, requests[i].find(' ', 4) - 4)] = requests[i];
  }
  ASSERT_EQ(asked.size(), 5u) << first_lines(request_targets());
  const std::string common = " HTTP/1.0\nHost: " + server.host() + "\nAccept: */*\n";
  EXPECT_EQ(asked["/both.html"], "GET /both.html" + common + "If-Modified-Since: " + date +
                                     "\nIf-None-Match: \"5f3a-1c8\"\n\n");
  EXPECT_EQ(asked["/dated.html"],
            "GET /dated.html" + common + "If-Modified-Since: Monday, 07-Dec-26 10:00:00 GMT\n\n");
  EXPECT_EQ(asked["/tagged.html"], "GET /tagged.html" + common + "If-Modified-Since: " +
                                       crawl_date + "\nIf-None-Match: W/\"weak tag\"\n\n");
  // A server that gave neither gets the request as it always was.
  EXPECT_EQ(asked["/bare.html"],
            "GET /bare.html" + common + "If-Modified-Since: " + crawl_date + "\n\n");
  // Every "not modified" kept its copy, and the validators stay with it
  // for the update after.
  for (const auto& row : rows) {
    EXPECT_NE(read_file(saved(row.page)).find(std::string("<html>") + row.page), std::string::npos)
        << row.page;
  }
  ASSERT_EQ(run(start("/index.html")), 1);
  const std::vector<std::string> third = server.requests();
  ASSERT_EQ(third.size(), requests.size() + 5);
  EXPECT_EQ(std::count(third.begin() + static_cast<std::ptrdiff_t>(requests.size()), third.end(),
                       asked["/both.html"]),
            1);
}

// ---- Against nginx: 304 for what did not change ---------------------------

TEST(ReliabilityUpdates, UpdateAgainstNginxGetsNotModifiedForUnchangedFiles) {
  temp_dir dir("corvane-nginx-update");
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  constexpr int pages = 6;
  std::string index = "<html><body>";
  for (int i = 0; i < pages; ++i) {
    const std::string name = "page" + std::to_string(i) + ".html";
    index += "<a href=\"" + name + "\">" + name + "</a>";
    write_file(root / name, "<html><body>page " + std::to_string(i) + "</body></html>");
  }
  index += "<img src=\"a.gif\"><img src=\"b.gif\"></body></html>";
  write_file(root / "index.html", index);
  write_file(root / "a.gif", "GIF89a first");
  write_file(root / "b.gif", "GIF89a second");
  const std::time_t long_ago = 1700000000;
  set_all_times(root, long_ago);
  // nginx's own default: 304 only to the exact Last-Modified date.
  nginx_site server(root, dir.path() / "nginx");
  ASSERT_TRUE(server.running());
  const std::size_t documents = 1 + pages + 2;
  // The HTTP/1.0 exchange, and the HTTP/1.1 one on kept connections.
  for (const char* exchange : {"", "--keep-alive"}) {
    SCOPED_TRACE(exchange);
    std::vector<std::string> args{server.host() + "/index.html"};
    if (exchange[0]) args.push_back(exchange);
    write_file(root / "page3.html", "<html><body>page 3</body></html>");
    const utimbuf before_change{long_ago, long_ago};
    ASSERT_EQ(utime((root / "page3.html").c_str(), &before_change), 0);
    const fs::path copy = dir.path() / (exchange[0] ? "kept" : "plain");
    fs::create_directories(copy);
    std::map<int, int> at_start = server.status_counts();
    const run_result first =
        run_corvane(args, copy, "", std::chrono::seconds(60), error_output::discarded);
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_EQ(server.status_counts()[200] - at_start[200], static_cast<int>(documents));

    write_file(root / "page3.html", "<html><body>page 3, changed</body></html>");
    const utimbuf later{long_ago + 3600, long_ago + 3600};
    ASSERT_EQ(utime((root / "page3.html").c_str(), &later), 0);
    const std::map<int, int> before = server.status_counts();
    const run_result update =
        run_corvane({}, copy, "y\n", std::chrono::seconds(60), error_output::discarded);
    ASSERT_EQ(update.status, 0) << update.output;
    EXPECT_NE(update.output.find(golden("question-update.txt")), std::string::npos)
        << update.output.substr(0, 2000);
    std::map<int, int> during = server.status_counts();
    for (const auto& [code, n] : before) during[code] -= n;
    EXPECT_EQ(during[304], static_cast<int>(documents) - 1);
    EXPECT_EQ(during[200], 1);
    EXPECT_NE(read_file(site_dir(copy, server) / "page3.html").find("changed"), std::string::npos);
    EXPECT_NE(read_file(site_dir(copy, server) / "b.gif").find("second"), std::string::npos);
  }
}

// ---- The command memory of a mirror made with a relative -O ---------------

TEST(ReliabilityUpdates, RunWithoutArgumentsInsideARelativeOutputDirectory) {
  temp_dir dir("corvane-memory-paths");
  fixture_server site;
  site.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  site.serve("/a.html", http_reply("<html>first</html>"));
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  ASSERT_EQ(run_in(work, {site.host() + "/index.html", "-O", "site"}).status, 0);
  const fs::path mirror = work / "site";
  const auto made = tree_contents(mirror);
  ASSERT_FALSE(made.empty());
  site.serve("/a.html", http_reply("<html>second</html>"));

  // As the README says: inside the mirror, with no arguments.
  const run_result inside = run_in(mirror, {}, "y\n");
  ASSERT_EQ(inside.status, 0) << inside.output;
  EXPECT_NE(inside.output.find(golden("question-update.txt")), std::string::npos)
      << inside.output.substr(0, 2000);
  EXPECT_FALSE(fs::exists(mirror / "site")) << "a second copy inside the mirror";
  auto now = tree_contents(mirror);
  EXPECT_EQ(now.size(), made.size()) << first_lines(differences(made, now));
  std::vector<std::string> changed = differences(made, now);
  ASSERT_EQ(changed.size(), 1u) << first_lines(changed);
  EXPECT_NE(now[changed[0].substr(0, changed[0].find(' '))].find("second"), std::string::npos);

  // From where the mirror was made, the received -O finding the memory.
  site.serve("/a.html", http_reply("<html>third</html>"));
  const run_result beside = run_in(work, {"-O", "site"}, "y\n");
  ASSERT_EQ(beside.status, 0) << beside.output;
  EXPECT_FALSE(fs::exists(mirror / "site"));
  now = tree_contents(mirror);
  EXPECT_EQ(now.size(), made.size()) << first_lines(differences(made, now));
  changed = differences(made, now);
  ASSERT_EQ(changed.size(), 1u) << first_lines(changed);
  EXPECT_NE(now[changed[0].substr(0, changed[0].find(' '))].find("third"), std::string::npos);
}

}  // namespace
}  // namespace corvane
