// Whole crawls with --page-requisites against the loopback server: what a
// page needs to display is fetched and linked locally wherever it lives,
// and what is taken only for display never leads to further pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace testing;

std::string site_folder(const fixture_server& s) { return "127.0.0.1_" + std::to_string(s.port()); }

bool was_requested(const fixture_server& s, const std::string& target) {
  return s.request_count(target) > 0;
}

class Requisites : public Crawl {
 protected:
  // A mirror directory of its own for each run of a test.
  void use_mirror(const std::string& name) {
    mirror_ = dir_.string() + "/" + name + "/";
    copy_into(options.mirror_path, mirror_);
  }
};

// The page in /a/b/ whose style sheet lives in /common/ (above the start
// directory) and whose image lives on another port (another address).
TEST_F(Requisites, RequisitesOutsideTheStartDirectoryAndAddress) {
  fixture_server images;
  const std::string image_address = "http://" + images.host() + "/pic.gif";
  server.serve("/a/b/index.html",
               http_reply("<html><head><link rel=stylesheet href=\"/common/site.css\"></head>"
                          "<body><img src=\"" + image_address + "\">"
                          "<a href=\"/other/page.html\">o</a></body></html>"));
  server.serve("/common/site.css", http_reply("body { color: black }", "text/css"));
  server.serve("/other/page.html", http_reply("<html>other</html>"));
  images.serve("/pic.gif", http_reply("GIF89a-pic", "image/gif"));
  const std::string css_address = "http://" + server.host() + "/common/site.css";

  for (const bool requisites : {false, true}) {
    SCOPED_TRACE(requisites ? "with --page-requisites" : "without");
    use_mirror(requisites ? "with" : "without");
    options.page_requisites = requisites;
    options.cache_mode = cache_use::none;  // each run asks the server again
    const int css_before = server.request_count("/common/site.css");
    const int pic_before = images.request_count("/pic.gif");
    EXPECT_EQ(run(start("/a/b/index.html")), 1);
    EXPECT_EQ(server.request_count("/common/site.css") - css_before, requisites ? 1 : 0);
    EXPECT_EQ(images.request_count("/pic.gif") - pic_before, requisites ? 1 : 0);
    EXPECT_FALSE(was_requested(server, "/other/page.html"));

    const std::string page = read_file(saved("index.html"));
    if (requisites) {
      EXPECT_NE(page.find("href=\"../../common/site.css\""), std::string::npos) << page;
      EXPECT_NE(page.find("src=\"../../../" + site_folder(images) + "/pic.gif\""),
                std::string::npos)
          << page;
      EXPECT_EQ(read_file(saved("site.css")), "body { color: black }");
      EXPECT_EQ(read_file(saved("pic.gif")), "GIF89a-pic");
    } else {
      EXPECT_NE(page.find("href=\"" + css_address + "\""), std::string::npos) << page;
      EXPECT_NE(page.find("src=\"" + image_address + "\""), std::string::npos) << page;
      EXPECT_EQ(saved("site.css"), fs::path());
      EXPECT_EQ(saved("pic.gif"), fs::path());
    }
    EXPECT_NE(page.find("href=\"http://" + server.host() + "/other/page.html\""),
              std::string::npos)
        << page;
  }
}

// An image that turns out to be an HTML page is taken for display only:
// its own images come along, its links to pages are not followed and
// point to the web.  Without the option it is crawled as any page.
TEST_F(Requisites, AnImageThatIsAPageLeadsToNoFurtherPages) {
  server.serve("/index.html", http_reply("<html><img src=\"fake.gif\"></html>"));
  server.serve("/fake.gif",
               http_reply("<html><a href=\"deep.html\">d</a><img src=\"inner.png\"></html>"));
  server.serve("/deep.html", http_reply("<html>deep</html>"));
  server.serve("/inner.png", http_reply("PNG-inner", "image/png"));

  for (const bool requisites : {false, true}) {
    SCOPED_TRACE(requisites ? "with --page-requisites" : "without");
    use_mirror(requisites ? "with" : "without");
    options.page_requisites = requisites;
    options.cache_mode = cache_use::none;  // each run asks the server again
    const int deep_before = server.request_count("/deep.html");
    EXPECT_EQ(run(start("/index.html")), 1);
    EXPECT_EQ(server.request_count("/deep.html") - deep_before, requisites ? 0 : 1);
    EXPECT_EQ(read_file(saved("inner.png")), "PNG-inner");
    const std::string fake = read_file(saved("fake.gif"));
    EXPECT_NE(fake.find("src=\"inner.png\""), std::string::npos) << fake;
    const std::string deep_link =
        requisites ? "href=\"http://" + server.host() + "/deep.html\"" : "href=\"deep.html\"";
    EXPECT_NE(fake.find(deep_link), std::string::npos) << fake;
  }
}

// At the end of the link depth a page is still scanned for what it needs
// to display; its links stay as the page has them when the crawl does
// not have their documents.
TEST_F(Requisites, PagesAtTheEndOfTheDepthGetTheirRequisites) {
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  server.serve("/a.html",
               http_reply("<html><a href=\"index.html\">i</a><a href=\"b.html\">b</a>"
                          "<img src=\"a.gif\"></html>"));
  server.serve("/a.gif", http_reply("GIF89a-a", "image/gif"));
  server.serve("/b.html", http_reply("<html>b</html>"));

  for (const bool requisites : {false, true}) {
    SCOPED_TRACE(requisites ? "with --page-requisites" : "without");
    use_mirror(requisites ? "with" : "without");
    options.page_requisites = requisites;
    options.cache_mode = cache_use::none;  // each run asks the server again
    const int gif_before = server.request_count("/a.gif");
    EXPECT_EQ(run(start("/index.html"), 1), 1);
    EXPECT_EQ(server.request_count("/a.gif") - gif_before, requisites ? 1 : 0);
    EXPECT_FALSE(was_requested(server, "/b.html"));
    const std::string a = read_file(saved("a.html"));
    EXPECT_NE(a.find("href=\"index.html\""), std::string::npos) << a;
    if (requisites) {
      EXPECT_NE(a.find("href=\"http://" + server.host() + "/b.html\""), std::string::npos) << a;
      EXPECT_EQ(read_file(saved("a.gif")), "GIF89a-a");
    } else {
      EXPECT_NE(a.find("href=\"b.html\""), std::string::npos) << a;
      EXPECT_EQ(saved("a.gif"), fs::path());
    }
  }
}

// A style sheet's addresses are requisites too, resolved against the
// sheet: its images, an @import chain that loops back to the first sheet
// (each sheet fetched once), and a sheet served under another type that
// its name calls a style sheet.  The sheets are saved with their
// addresses rewritten to the local copies.
TEST_F(Requisites, StyleSheetsAreScannedAndSavedRewritten) {
  fixture_server images;
  const std::string here = "http://" + server.host();
  server.serve("/a/b/index.html",
               http_reply("<html><link rel=stylesheet href=\"/common/site.css\">"
                          "<link rel=stylesheet href=\"local.css\"></html>"));
  const std::string local_css = ".z { background: url(/img/z.png) }";
  server.serve("/a/b/local.css", http_reply(local_css, "text/css"));
  server.serve("/common/site.css",
               http_reply("@import \"/common/more/extra.css\";\n"
                          "body { background: url(/img/bg.png) }\n"
                          ".x { background: url(\"http://" + images.host() + "/far.png\") }\n",
                          "text/css"));
  server.serve("/common/more/extra.css",
               http_reply("@import \"" + here + "/common/site.css\";\n"
                          ".y { background: url('dot.gif') }\n",
                          "text/plain"));
  server.serve("/img/bg.png", http_reply("PNG-bg", "image/png"));
  server.serve("/img/z.png", http_reply("PNG-z", "image/png"));
  server.serve("/common/more/dot.gif", http_reply("GIF89a-dot", "image/gif"));
  images.serve("/far.png", http_reply("PNG-far", "image/png"));

  options.page_requisites = true;
  options.cache_mode = cache_use::none;
  EXPECT_EQ(run(start("/a/b/index.html")), 1);
  for (const char* target : {"/a/b/local.css", "/common/site.css", "/common/more/extra.css",
                             "/img/bg.png", "/img/z.png", "/common/more/dot.gif"}) {
    EXPECT_EQ(server.request_count(target), 1) << target;
  }
  EXPECT_EQ(images.request_count("/far.png"), 1);
  EXPECT_EQ(read_file(saved("site.css")),
            "@import \"more/extra.css\";\n"
            "body { background: url(../img/bg.png) }\n"
            ".x { background: url(\"../../" + site_folder(images) + "/far.png\") }\n");
  EXPECT_EQ(read_file(saved("extra.css")),
            "@import \"../site.css\";\n.y { background: url('dot.gif') }\n");
  EXPECT_EQ(read_file(saved("local.css")), ".z { background: url(../../img/z.png) }");
  EXPECT_EQ(read_file(saved("bg.png")), "PNG-bg");
  EXPECT_EQ(read_file(saved("dot.gif")), "GIF89a-dot");
  EXPECT_EQ(read_file(saved("far.png")), "PNG-far");
}

// Without the option a style sheet is a file like any other: saved as
// received, its addresses neither fetched nor rewritten.
TEST_F(Requisites, WithoutTheOptionStyleSheetsAreSavedAsReceived) {
  const std::string css = ".z { background: url(/img/z.png) }";
  server.serve("/index.html", http_reply("<html><link rel=stylesheet href=\"s.css\"></html>"));
  server.serve("/s.css", http_reply(css, "text/css"));
  server.serve("/img/z.png", http_reply("PNG-z", "image/png"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(read_file(saved("s.css")), css);
  EXPECT_FALSE(was_requested(server, "/img/z.png"));
}

}  // namespace
}  // namespace corvane
