// A page that never ends (no length, a body past the bound of a page held
// in memory) ends its own link with one error line and no file; the crawl
// goes on and fetches every page linked after it, on the plain exchange
// and on the HTTP/1.1 one.
#include <gtest/gtest.h>

#include <string>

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
    site.serve("/endless.html",
                 fixture_reply{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" +
                               std::string(held_body_bound + (1 << 20), 'e')});
    options.keep_alive = row.keep_alive;
    options.retries = 0;
    copy_into(options.mirror_path, dir_.string() + "/" + row.name + "/mirror/");
    mirror_ = dir_.string() + "/" + row.name + "/mirror/";
    std::fclose(log_);
    std::fclose(err_);
    log_ = std::tmpfile();
    err_ = std::tmpfile();
    options.log = log_;
    options.error_log = err_;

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

}  // namespace
}  // namespace corvane
