// Whole crawls with adjusted extensions: extension-less pages saved as
// ".html" whichever page links them first, a moved extension-less page
// refreshing to its directory's copy, and links to directories leading
// to their index pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/crawl_fixture.h"
#include "tests/support/link_checker.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The documentation of a web framework, as such sites are served today:
// pages without extensions, redirected to their directories.
void serve_guide(fixture_server& server) {
  const std::string h = "http://" + server.host();
  // Saved before the type of any of its links is known.
  server.serve("/index.html", http_reply("<html><a href=\"api-guide/serializers\">S</a>"
                                         "<a href=\"api-guide/fields\">F</a></html>"));
  server.serve("/api-guide/serializers", moved_reply(h + "/api-guide/serializers/", 301));
  // Saved after the moved page.
  server.serve("/api-guide/fields",
               http_reply("<html><a href=\"serializers\">S</a><a href=\".\">here</a>"
                          "<a href=\"../\">up</a><a href=\"/api-guide/\">guide</a></html>"));
  server.serve("/api-guide/serializers/",
               http_reply("<html><a href=\".\">self</a><a href=\"../fields\">F</a>"
                          "<a href=\"../serializers\">S</a><a href=\"..\">guide</a>"
                          "<a href=\"../../\">home</a></html>"));
  // The "." link of the fields page, sent on to its "./" form as some
  // servers do for a directory asked without its final "/".
  server.serve("/api-guide/.", moved_reply(h + "/api-guide/./", 301));
  server.serve("/api-guide/./", http_reply("<html>guide <a href=\"fields\">F</a></html>"));
  server.serve("/api-guide/", http_reply("<html>guide <a href=\"fields\">F</a></html>"));
  server.serve("/", http_reply("<html>home <a href=\"index.html\">i</a></html>"));
}

// The site directory of the server's copy: "127.0.0.1_port".
std::string site_dir(const fixture_server& server) {
  std::string dir = server.host();
  dir[dir.find(':')] = '_';
  return dir;
}

// Every saved file, by its name under the mirror directory.
std::vector<std::string> saved_files(const std::string& mirror) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(mirror)) {
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), mirror).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The local links of every saved page that do not lead to a saved page
// whose name ends in ".html", each as "page: link".
std::vector<std::string> links_not_to_html_files(const std::string& mirror) {
  std::vector<std::string> bad;
  for (const auto& e : fs::recursive_directory_iterator(mirror)) {
    if (!e.is_regular_file() || e.path().extension() != ".html") continue;
    for (const found_link& link : html_links(read_file(e.path()))) {
      if (link.value.find("://") != std::string::npos) continue;
      const fs::path target = (e.path().parent_path() / link.value).lexically_normal();
      if (!fs::is_regular_file(target) || target.extension() != ".html") {
        bad.push_back(fs::relative(e.path(), mirror).generic_string() + ": " + link.value);
      }
    }
  }
  return bad;
}

TEST_F(Crawl, ExtensionlessPagesWithoutTheOptionKeepTheirDesignedNames) {
  serve_guide(server);
  ASSERT_EQ(run(start("/index.html")), 1);
  const std::string site = site_dir(server);
  const std::vector<std::string> files = saved_files(mirror_);
  EXPECT_NE(std::find(files.begin(), files.end(), site + "/api-guide/serializers.none"),
            files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), site + "/api-guide/fields.none"), files.end());
  EXPECT_NE(read_file(mirror_ + site + "/index.html").find("href=\"api-guide/serializers.none\""),
            std::string::npos);
  const std::string moved = read_file(mirror_ + site + "/api-guide/serializers.none");
  EXPECT_NE(
      moved.find(
          "<BODY>\r\n<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=serializers/index.html\">"),
      std::string::npos)
      << moved;
}

TEST_F(Crawl, AdjustedExtensionsLeadEveryLinkToAnHtmlFile) {
  options.adjust_extension = true;
  serve_guide(server);
  ASSERT_EQ(run(start("/index.html")), 1);
  const std::string site = site_dir(server);
  const std::vector<std::string> files = saved_files(mirror_);
  for (const std::string& name : files) {
    EXPECT_EQ(name.find(".none"), std::string::npos) << name;
  }
  const std::vector<std::string> expected_pages = {
      site + "/index.html",
      site + "/api-guide/serializers.html",
      site + "/api-guide/fields.html",
      site + "/api-guide/serializers/index.html",
      site + "/api-guide/index.html",
  };
  for (const std::string& page : expected_pages) {
    EXPECT_NE(std::find(files.begin(), files.end(), page), files.end()) << page;
  }
  EXPECT_EQ(links_not_to_html_files(mirror_), std::vector<std::string>{});

  struct link_row {
    const char* page;
    const char* link;
  };
  const link_row rows[] = {
      {"/index.html", "api-guide/serializers.html"},
      {"/index.html", "api-guide/fields.html"},
      {"/api-guide/fields.html", "serializers.html"},
      {"/api-guide/fields.html", "index.html"},             // "."
      {"/api-guide/fields.html", "../index-2.html"},        // "../", the host's "/"
      {"/api-guide/serializers/index.html", "index.html"},  // "."
      {"/api-guide/serializers/index.html", "../fields.html"},
      {"/api-guide/serializers/index.html", "../serializers.html"},
      {"/api-guide/serializers/index.html", "../index.html"},  // ".."
      {"/api-guide/serializers/index.html", "../../index-2.html"},
  };
  for (const link_row& r : rows) {
    const std::string page = read_file(mirror_ + site + r.page);
    EXPECT_NE(page.find(std::string("href=\"") + r.link + "\""), std::string::npos)
        << r.page << " should link " << r.link << ":\n"
        << page;
  }
  // The moved page sends the browser on from its head.
  const std::string moved = read_file(mirror_ + site + "/api-guide/serializers.html");
  const std::size_t refresh =
      moved.find("<meta http-equiv=\"refresh\" content=\"0; url=serializers/index.html\">");
  EXPECT_NE(refresh, std::string::npos) << moved;
  EXPECT_LT(refresh, moved.find("</HEAD>")) << moved;
  EXPECT_EQ(count_of(err, "Warning same page followed at " + server.host() +
                              " in file /api-guide/. to /api-guide/./\r\n"),
            1)
      << err;
  EXPECT_EQ(server.request_count("/api-guide/serializers"), 1);
  EXPECT_EQ(server.request_count("/api-guide/serializers/"), 1);
  EXPECT_EQ(server.request_count("/api-guide/./"), 1);
  EXPECT_EQ(server.request_count("/api-guide/"), 0);
}

// A moved page is HTML whatever the server said of its answer: with the
// option it is scanned, so that the target is copied and the refresh
// leads to the copy; without it the page is kept as received.
TEST_F(Crawl, MovedPageAnsweredAsTextIsScannedWithTheOption) {
  const std::string h = "http://" + server.host();
  fixture_reply moved;
  const std::string body = "moved";
  moved.bytes = "HTTP/1.0 302 Found\r\nLocation: " + h +
                "/new/\r\nContent-type: text/plain\r\n"
                "Content-length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
  server.serve("/index.html", http_reply("<html><a href=\"old\">o</a></html>"));
  server.serve("/old", moved);
  server.serve("/new/", http_reply("<html>new</html>"));
  for (const bool adjust : {false, true}) {
    SCOPED_TRACE(adjust ? "adjusted" : "designed");
    options.adjust_extension = adjust;
    // A mirror and cache of its own for each run.
    mirror_ = dir_.string() + (adjust ? "/adjusted/" : "/designed/");
    copy_into(options.mirror_path, mirror_);
    copy_into(options.log_path, mirror_ + "log/");
    const int before = server.request_count("/new/");
    ASSERT_EQ(run(start("/index.html")), 1);
    const std::string page =
        read_file(mirror_ + site_dir(server) + (adjust ? "/old.html" : "/old.none"));
    EXPECT_NE(page.find("Page has moved"), std::string::npos) << page;
    if (adjust) {
      EXPECT_NE(page.find("content=\"0; url=new/index.html\""), std::string::npos) << page;
      EXPECT_EQ(server.request_count("/new/"), before + 1);
    } else {
      EXPECT_NE(page.find("URL=" + h + "/new/\""), std::string::npos) << page;
      EXPECT_EQ(server.request_count("/new/"), before);
    }
  }
}

// A server that sends a directory's "." and "./" forms to each other is
// followed once, then given up, and the copy holds no page refreshing to
// itself.
TEST_F(Crawl, DotSegmentRedirectionLoopEnds) {
  options.adjust_extension = true;
  const std::string h = "http://" + server.host();
  server.serve("/d/a.html", http_reply("<html><a href=\".\">here</a></html>"));
  server.serve("/d/.", moved_reply(h + "/d/./", 301));
  server.serve("/d/./", moved_reply(h + "/d/.", 301));
  ASSERT_EQ(run(start("/d/a.html")), 1);
  EXPECT_EQ(count_of(err, "Warning same page followed at " + server.host() +
                              " in file /d/. to /d/./\r\n"),
            1)
      << err;
  EXPECT_EQ(count_of(err, "Can not bear crazy server (Moved Permanently) at " + server.host() +
                              " in file /d/./\r\n"),
            1)
      << err;
  EXPECT_EQ(server.request_count("/d/."), 1);
  EXPECT_EQ(server.request_count("/d/./"), 1);
  EXPECT_FALSE(fs::exists(mirror_ + site_dir(server) + "/d/index.html"));
  EXPECT_NE(read_file(mirror_ + site_dir(server) + "/d/a.html").find("href=\"index.html\""),
            std::string::npos);
}

}  // namespace
}  // namespace corvane
