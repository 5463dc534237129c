// Whole crawls that make the local index: the titles of the first-level
// pages, the index finished at any depth, and no index with I0.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture, its counters and helpers.
using namespace testing;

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
