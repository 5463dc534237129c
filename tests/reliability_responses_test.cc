// Hostile and broken answers, and what must come of them.
//
// - A body cut short (the connection closed before the announced length):
//   the copy is kept with its warning, and recorded so that the next
//   continue or update fetches it whole instead of replaying or validating
//   it (below).
// - A page that never ends (no length, a body past the bound of a page
//   held in memory) ends its own link with one error line and no file; the
//   crawl goes on and fetches every page linked after it, on the plain
//   exchange and on the HTTP/1.1 one (below).
// - A 301 or 302 without a body is followed: crawl_redirect_test.cc,
//   RedirectionWithoutBodyIsFollowed.
// - 1xx interim answers before the real one are skipped, and a chunked body
//   sent to an HTTP/1.0 request is decoded (broken chunks fail the
//   transfer): slots_plain_fixes_test.cc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/transfer/slots.h"
#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

using namespace testing;

constexpr int later_pages = 20;

std::string later_name(int i) { return "p" + std::to_string(i) + ".html"; }

TEST_F(Crawl, EndlessPageEndsItsLinkAndTheCrawlGoesOn) {
  const struct {
    const char* name;
    bool keep_alive;
  } rows[] = {{"plain", false}, {"wire", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture_server site;
    std::string index = "<html><a href=\"endless.html\">e</a>";
    for (int i = 0; i < later_pages; ++i) {
      index += "<a href=\"" + later_name(i) + "\">p</a>";
      site.serve("/" + later_name(i), http_reply("<html>page " + std::to_string(i) + "</html>"));
    }
    site.serve("/index.html", http_reply(index + "</html>"));
    // No length: the body ends only when the server closes, past the bound.
    site.serve("/endless.html", fixture_reply{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" +
                                              std::string(held_body_bound + (1 << 20), 'e')});
    options.keep_alive = row.keep_alive;
    options.retries = 0;
    copy_into(options.mirror_path, dir_.string() + "/" + row.name + "/mirror/");
    mirror_ = dir_.string() + "/" + row.name + "/mirror/";
    fresh_logs();

    run(site.host() + "/index.html");

    EXPECT_EQ(site.request_count("/endless.html"), 1);
    for (int i = 0; i < later_pages; ++i) {
      EXPECT_EQ(site.request_count("/" + later_name(i)), 1) << later_name(i);
      EXPECT_FALSE(saved(later_name(i)).empty()) << later_name(i);
    }
    EXPECT_TRUE(saved("endless.html").empty()) << "a file of the endless page";
    EXPECT_EQ(count_of(err, "endless.html"), 1) << err;
    EXPECT_EQ(count_of(err, "Error: \"File too big\" at " + site.host() + " in file /endless.html"),
              1)
        << err;
  }
}

// The whole document of 5,013 bytes, and the answer that gives its first
// 100 and then closes.
std::string whole_document(bool page) {
  const std::string head = page ? "<html><body>" : "GIF89a";
  const std::string tail = page ? "</body></html>" : "";
  return head + std::string(5013 - head.size() - tail.size(), 'w') + tail;
}

fixture_reply cut_reply(const std::string& whole, const char* type) {
  fixture_reply r;
  r.bytes = std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + type +
            "\r\nContent-Length: 5013\r\nLast-Modified: Mon, 07 Dec 2026 10:00:00 GMT\r\n\r\n" +
            whole.substr(0, 100);
  return r;
}

TEST_F(Crawl, CopyCutShortIsFetchedWholeByTheNextRun) {
  const struct {
    const char* name;
    bool page;       // an HTML page held in memory, or a file written straight to disk
    cache_use next;  // how the next run uses the cache
  } rows[] = {
      {"page, then continue", true, cache_use::continue_mirror},
      {"page, then update", true, cache_use::update},
      {"file, then continue", false, cache_use::continue_mirror},
      {"file, then update", false, cache_use::update},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string base = dir_.string() + "/" + (row.page ? "page-" : "file-") +
                             std::to_string(static_cast<int>(row.next));
    copy_into(options.mirror_path, base + "/mirror/");
    copy_into(options.log_path, base + "/log/");
    mirror_ = base + "/mirror/";
    fixture_server site;
    const std::string name = row.page ? "cut.html" : "cut.gif";
    const char* type = row.page ? "text/html" : "image/gif";
    const std::string whole = whole_document(row.page);
    site.serve("/index.html", http_reply(row.page ? "<html><a href=\"cut.html\">c</a></html>"
                                                  : "<html><img src=\"cut.gif\"></html>"));
    site.serve("/" + name, cut_reply(whole, type));

    options.cache_mode = cache_use::continue_mirror;
    fresh_logs();
    ASSERT_EQ(run(site.host() + "/index.html"), 1);
    // The designed outcome of the run itself: a warning, the part kept.
    EXPECT_EQ(count_of(err, "Warning: Incorrect length (100!=5013 expected) at " + site.host() +
                                " file /" + name),
              1)
        << err;
    ASSERT_FALSE(saved(name).empty());
    EXPECT_EQ(read_file(saved(name)).find(std::string(200, 'w')), std::string::npos);

    site.serve("/" + name, http_reply(whole, type));
    options.cache_mode = row.next;
    const std::size_t before = site.requests().size();
    ASSERT_EQ(run(site.host() + "/index.html"), 1);
    std::vector<std::string> asked;
    for (std::size_t i = before; i < site.requests().size(); ++i) {
      asked.push_back(site.requests()[i]);
    }
    int fetched = 0;
    for (const std::string& request : asked) {
      if (request.rfind("GET /" + name + " ", 0) != 0) continue;
      ++fetched;
      // Asked without a condition: a "not modified" would keep the part.
      EXPECT_EQ(request.find("If-"), std::string::npos) << request;
    }
    EXPECT_EQ(fetched, 1);
    if (row.next == cache_use::update) {
      // The whole copy of the update is validated like any other.
      ASSERT_FALSE(asked.empty());
      EXPECT_NE(asked.front().find("If-Modified-Since: "), std::string::npos) << asked.front();
    } else {
      // The continue took the start page from the cache.
      EXPECT_EQ(asked.size(), 1u);
    }
    const std::string kept = read_file(saved(name));
    if (row.page) {
      EXPECT_NE(kept.find(std::string(4987, 'w')), std::string::npos) << kept.size();
    } else {
      EXPECT_EQ(kept, whole);
    }
  }
}

}  // namespace
}  // namespace corvane
