// Whole crawls over pages that link to https addresses and servers that
// redirect to them: the link table holds the TLS addresses, the copy
// names them after their site, and a change of scheme alone fetches the
// document itself instead of saving a moved page.  The https sites are
// loopback servers speaking TLS with the test CA's certificate; a change
// of scheme alone names the plain server's own port, where the TLS
// handshake can only time out, so those tests look at what the crawl
// decided.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/text.h"
#include "tests/support/crawl_fixture.h"
#include "tests/support/tls_fixture.h"

namespace corvane {
namespace {

using namespace testing;

class CrawlHttps : public Crawl {
 protected:
  void SetUp() override {
    Crawl::SetUp();
    ASSERT_TRUE(tls_fixture().ok);
    ASSERT_TRUE(copy_text(options.ca_certificate, tls_fixture().ca_file.string()));
    // The handshake against the plain server waits for this.
    options.timeout = 1;
  }
};

TEST_F(CrawlHttps, SchemeChangeOfTheSameDocumentFetchesItUnderItsName) {
  server.serve("/doc.html", moved_reply("https://" + server.host() + "/doc.html"));
  EXPECT_EQ(run(start("/doc.html")), 1);
  EXPECT_EQ(count_of(err, "Warning scheme change followed at " + server.host() +
                              " in file /doc.html to https://" + server.host() + "\r\n"),
            1)
      << err;
  // The https document was asked for under the same path, not a moved
  // page saved in its place.
  EXPECT_NE(err.find("at https://" + server.host() + " in file /doc.html\r\n"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("Can not bear crazy server"), std::string::npos) << err;
  EXPECT_EQ(server.request_count("/doc.html"), 1);
  EXPECT_EQ(saved_names(), std::vector<std::string>{});
}

TEST_F(CrawlHttps, RedirectionToAnotherTlsDocumentSavesAMovedPage) {
  fixture_server secure(tls_fixture().good);
  secure.serve("/new.html", http_reply("<html>new over tls</html>"));
  server.serve("/old.html", moved_reply("https://" + secure.host() + "/new.html"));
  server.serve("/other.html", moved_reply("https://" + server.host() + "/else.html"));
  options.wizard_mode = wizard_level::none;
  options.scope_mode.rule = scope_rule::everywhere;
  EXPECT_EQ(run(start("/old.html") + " " + start("/other.html")), 1);
  const std::string moved = read_file(saved("old.html"));
  EXPECT_NE(moved.find("<TITLE>Page has moved</TITLE>"), std::string::npos) << moved;
  const std::string folder = "127.0.0.1_" + std::to_string(secure.port());
  EXPECT_NE(moved.find("URL=../" + folder + "/new.html\""), std::string::npos) << moved;
  EXPECT_EQ(secure.request_count("/new.html"), 1);
  EXPECT_NE(read_file(saved("new.html")).find("new over tls"), std::string::npos);
  // Another path of the same site over the other scheme is another
  // document.
  EXPECT_NE(read_file(saved("other.html")).find("URL=else.html\""), std::string::npos);
  EXPECT_NE(err.find("at https://" + server.host() + " in file /else.html\r\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("scheme change"), std::string::npos) << err;
}

TEST_F(CrawlHttps, TlsLinksAreFetchedAndRewrittenToTheirSiteFolder) {
  fixture_server secure(tls_fixture().good);
  const std::string h = server.host();
  const std::string s = secure.host();
  server.serve("/index.html", http_reply("<a href=https://" + s + "/a.html>a</a><a href=//" + h +
                                         "/b.html>b</a><a href=ftp://" + h + "/c.zip>c</a>"));
  server.serve("/b.html", http_reply("<html>b</html>"));
  // The https page's own links stay on https, a network-path one too.
  secure.serve("/a.html", http_reply("<a href=d.html>d</a><img src=//" + s + "/e.gif>"));
  secure.serve("/d.html", http_reply("<html>d</html>"));
  secure.serve("/e.gif", http_reply("GIF89a", "image/gif"));
  options.wizard_mode = wizard_level::none;
  options.scope_mode.rule = scope_rule::everywhere;
  EXPECT_EQ(run(start("/index.html")), 1);
  const std::string folder = "127.0.0.1_" + std::to_string(secure.port());
  const std::string page = read_file(saved("index.html"));
  EXPECT_NE(page.find("<a href=../" + folder + "/a.html>a</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=b.html>b</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=ftp://" + h + "/c.zip>c</a>"), std::string::npos) << page;
  EXPECT_EQ(read_file(saved("a.html")), "<a href=d.html>d</a><img src=e.gif>");
  for (const char* path : {"/a.html", "/d.html", "/e.gif"}) {
    EXPECT_EQ(secure.request_count(path), 1) << path;
    EXPECT_EQ(server.request_count(path), 0) << path;
  }
  EXPECT_EQ(server.request_count("/b.html"), 1);
  EXPECT_EQ(server.request_count("/c.zip"), 0);
}

TEST_F(CrawlHttps, RefusedTlsLinksKeepTheirFullAddress) {
  fixture_server secure(tls_fixture().good);
  const std::string s = secure.host();
  server.serve("/index.html", http_reply("<a href=https://" + s + "/a.html>a</a>"));
  secure.serve("/a.html", http_reply("<html>a</html>"));
  // Another server is out of the default scope.
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(read_file(saved("index.html")), "<a href=https://" + s + "/a.html>a</a>");
  EXPECT_EQ(secure.request_count("/a.html"), 0);
}

TEST_F(CrawlHttps, RefusedTlsLinksAreTestedOverTls) {
  fixture_server secure(tls_fixture().good);
  const std::string s = secure.host();
  secure.serve("/ok.html", http_reply("", "text/html"));
  secure.set_default(http_reply("gone", "text/html", 404, "Not Found"));
  server.serve("/index.html",
               http_reply("<a href=https://" + s + "/ok.html>a</a><a href=https://" + s +
                          "/gone.html>b</a>"));
  // Nothing outside the start page's site, and every refused link tested.
  options.scope_mode = {scope_rule::same_address, true};
  options.timeout = 20;
  EXPECT_EQ(run(start("/index.html")), 1);
  const std::vector<std::string> asked = secure.requests();
  ASSERT_EQ(asked.size(), 2u);
  for (const std::string& r : asked) EXPECT_EQ(r.rfind("HEAD /", 0), 0u) << r;
  EXPECT_NE(asked[0].find(" HTTP/1.1\r\n"), std::string::npos) << asked[0];
  EXPECT_NE(err.find("Link Error 404 (Not Found) in link https://" + s + "/gone.html (from "),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("/ok.html"), std::string::npos) << err;
}

}  // namespace
}  // namespace corvane
