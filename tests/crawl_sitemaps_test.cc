// Whole crawls with --sitemaps against the loopback server: pages that no
// page links, reached through the robots.txt "Sitemap:" lines, a sitemap
// index, a gzip sitemap and /sitemap.xml; the scope, the filters and
// --robots judging what the sitemaps list; and the bounds on a file too
// big as received or once decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/compressed.h"
#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

using namespace testing;

// Addresses go into the document as they are, with no XML escaping, so callers must pass none that
// hold an ampersand or an angle bracket. An empty list still gives a well-formed urlset.
std::string urlset(const std::vector<std::string>& locs) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const std::string& l : locs) doc += "  <url><loc>" + l + "</loc></url>\n";
  return doc + "</urlset>\n";
}

// The root element carries no namespace here, unlike the one in urlset, and the crawl is still
// expected to take the document as an index.
std::string sitemap_index(const std::vector<std::string>& locs) {
  std::string doc = "<?xml version=\"1.0\"?>\n<sitemapindex>\n";
  for (const std::string& l : locs) doc += "  <sitemap><loc>" + l + "</loc></sitemap>\n";
  return doc + "</sitemapindex>\n";
}

fixture_reply xml_reply(const std::string& body) { return http_reply(body, "application/xml"); }

// The start page has no links, so a request for one of the other three pages can only stem from a
// sitemap. Each test sets up its own robots.txt and sitemap answers before it calls run.
class Sitemaps : public Crawl {
 protected:
  void SetUp() override {
    Crawl::SetUp();
    options.sitemaps = true;
    server.serve("/index.html", http_reply("<html>a start page that links nothing</html>"));
    server.serve("/deep/one.html", http_reply("<html>one</html>"));
    server.serve("/deep/two.html", http_reply("<html>two</html>"));
    server.serve("/three.html", http_reply("<html>three</html>"));
  }
  std::string at(const std::string& path) const { return "http://" + server.host() + path; }
  // Compares whole request targets, so "/deep/one" would not match "/deep/one.html". It looks at
  // what was requested, whether or not a file was saved.
  bool asked(const std::string& target) const {
    const std::vector<std::string> t = request_targets();
    return std::find(t.begin(), t.end(), target) != t.end();
  }
};

TEST_F(Sitemaps, PagesListedOnlyInSitemapsAreCopied) {
  fixture_server other;  // out of the start address's scope: never asked
  server.serve("/robots.txt",
               http_reply("User-agent: *\nDisallow: /deep/\nSitemap: " + at("/maps/index.xml") +
                              "\n",
                          "text/plain"));
  server.serve("/maps/index.xml",
               xml_reply(sitemap_index({at("/maps/a.xml"), at("/maps/b.xml.gz")})));
  server.serve("/maps/a.xml", xml_reply(urlset({at("/deep/one.html")})));
  // The gzip data is the file itself, announced by its type and not by a Content-Encoding header,
  // so the crawl has to unpack it before it can read the addresses.
  server.serve("/maps/b.xml.gz",
               http_reply(compressed(urlset({at("/deep/two.html"),
                                             "http://" + other.host() + "/elsewhere.html"}),
                                     gzip_window),
                          "application/gzip"));
  // The same address twice: the log below counts it once and the page is requested once. This
  // sitemap is not named in robots.txt, so it is found by its usual place alone.
  server.serve("/sitemap.xml", xml_reply(urlset({at("/three.html"), at("/three.html")})));

  EXPECT_EQ(run(start("/index.html")), 1) << err;
  EXPECT_FALSE(saved("one.html").empty()) << log << err;
  EXPECT_FALSE(saved("two.html").empty()) << log << err;
  EXPECT_FALSE(saved("three.html").empty()) << log << err;
  EXPECT_EQ(server.request_count("/three.html"), 1);
  EXPECT_EQ(other.requests().size(), 0u);
  // The sitemaps are read, not copied; without --robots its rules are not
  // applied (/deep/ was fetched).
  for (const char* name : {"robots.txt", "index.xml", "a.xml", "b.xml.gz", "sitemap.xml"}) {
    EXPECT_TRUE(saved(name).empty()) << name;
  }
  // The count of 2 includes the address on the other server, so the line tells what the sitemap
  // listed and not what the scope let through.
  EXPECT_NE(log.find("Sitemap " + at("/maps/b.xml.gz") + ": 2 addresses\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Sitemap " + at("/sitemap.xml") + ": 1 addresses\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Sitemap index " + at("/maps/index.xml") + ": 2 sitemaps\r\n"),
            std::string::npos)
      << log;
}

TEST_F(Sitemaps, FiltersAndRobotsJudgeWhatTheyList) {
  server.serve("/robots.txt", http_reply("User-agent: *\nDisallow: /deep/one\n", "text/plain"));
  server.serve("/sitemap.xml",
               xml_reply(urlset({at("/deep/one.html"), at("/deep/two.html"), at("/three.html")})));
  options.robots = true;
  // The filter travels in the URL list behind the start address. Of the three listed pages
  // robots.txt bars one and the filter another; two.html must arrive, which proves that the
  // sitemap was read at all.
  EXPECT_EQ(run(start("/index.html") + " -*three*"), 1) << err;
  EXPECT_FALSE(saved("two.html").empty()) << log << err;
  EXPECT_FALSE(asked("/deep/one.html"));
  EXPECT_FALSE(asked("/three.html"));
  // The answer read for the sitemaps serves the rules too.
  EXPECT_EQ(server.request_count("/robots.txt"), 1);
}

TEST_F(Sitemaps, WithoutTheOptionNothingIsAskedFor) {
  // The sitemap is there to be found, so the single request expected below shows that it was not
  // looked for.
  server.serve("/sitemap.xml", xml_reply(urlset({at("/three.html")})));
  options.sitemaps = false;
  EXPECT_EQ(run(start("/index.html")), 1) << err;
  EXPECT_EQ(request_targets(), std::vector<std::string>{"/index.html"});
}

TEST_F(Sitemaps, AMissingSitemapIsNoError) {
  // Neither robots.txt nor sitemap.xml is served here. Both must be asked for, and the error log
  // must stay silent about sitemaps.
  EXPECT_EQ(run(start("/index.html")), 1) << err;
  EXPECT_TRUE(asked("/robots.txt"));
  EXPECT_TRUE(asked("/sitemap.xml"));
  EXPECT_EQ(err.find("sitemap"), std::string::npos) << err;
}

TEST_F(Sitemaps, AGzipBombStopsAtTheDecodedBound) {
  // One good address, then 60 MiB of blanks that compress to almost nothing.
  std::string doc = "<urlset><url><loc>" + at("/deep/one.html") + "</loc></url>";
  // 60 << 20 is 62914560 bytes, past the bound of 52428800. The first address lies before the cut
  // and the second behind it, so one is fetched and the other never seen.
  doc += std::string(60u << 20, ' ');
  doc += "<url><loc>" + at("/deep/two.html") + "</loc></url></urlset>";
  server.serve("/sitemap.xml", http_reply(compressed(doc, gzip_window), "application/gzip"));
  EXPECT_EQ(run(start("/index.html")), 1) << err;
  EXPECT_NE(err.find("Error: sitemap " + at("/sitemap.xml") +
                     " is larger than 52428800 bytes once decoded: the rest is ignored\r\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(saved("one.html").empty());
  EXPECT_FALSE(asked("/deep/two.html"));
}

TEST_F(Sitemaps, AFileTooBigIsLeftOut) {
  std::string doc = urlset({at("/three.html")});
  // Pads the document to 52428802 bytes in all, two over the bound of 52428800. The address stands
  // at the front, yet it must not be used: a file too big as received is dropped whole, while one
  // too big once decoded keeps what came before the cut.
  doc += std::string((50u << 20) + 1 - doc.size() + 1, ' ');
  server.serve("/sitemap.xml", xml_reply(doc));
  EXPECT_EQ(run(start("/index.html")), 1) << err;
  EXPECT_NE(err.find("Error: sitemap " + at("/sitemap.xml") +
                     " is larger than 52428800 bytes: ignored\r\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(asked("/three.html"));
}

}  // namespace
}  // namespace corvane
