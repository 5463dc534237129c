// Whole crawls of pages whose links hold control bytes ("%1b", "%0a"):
// the saved tree names no file or directory with one, and every link of
// the saved pages, decoded as a browser decodes it, opens a saved file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/naming/naming_test_support.h"
#include "tests/support/crawl_fixture.h"
#include "tests/support/link_checker.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace testing;

bool has_control_byte(const std::string& s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// The pages of the site: each linked name served under the lower- and
// the upper-case form of its escape.
void serve_site(fixture_server& server) {
  server.serve("/index.html",
               http_reply("<html><a href=\"esc%1b[31mred.html\">e</a>"
                          "<a href=\"new%0aline.html\">n</a>"
                          "<a href=\"dir%0a/x.html\">d</a>"
                          "<a href=\"tab%09and%7fdel%01.html\">t</a></html>"));
  const std::string red = "<html>red <a href=\"index.html\">home</a></html>";
  const std::string line = "<html>line <a href=\"dir%0a/x.html\">d</a></html>";
  const std::string x =
      "<html>x <a href=\"../new%0aline.html\">n</a><a href=\"../index.html\">home</a>"
      "<a href=\"../esc%1b[31mred.html\">e</a></html>";
  for (const char* target : {"/esc%1b[31mred.html", "/esc%1B[31mred.html"}) {
    server.serve(target, http_reply(red));
  }
  for (const char* target : {"/new%0aline.html", "/new%0Aline.html"}) {
    server.serve(target, http_reply(line));
  }
  for (const char* target : {"/dir%0a/x.html", "/dir%0A/x.html"}) {
    server.serve(target, http_reply(x));
  }
  for (const char* target : {"/tab%09and%7fdel%01.html", "/tab%09and%7Fdel%01.html"}) {
    server.serve(target, http_reply("<html>tab</html>"));
  }
}

TEST_F(Crawl, ControlBytesInLinksNeverReachSaveNames) {
  serve_site(server);
  ASSERT_EQ(run(start("/index.html")), 1);
  std::string site = server.host();
  site[site.find(':')] = '_';

  // Every name under the mirror, byte by byte.
  int entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(mirror_)) {
    ++entries;
    const std::string name = fs::relative(e.path(), mirror_).string();
    EXPECT_FALSE(has_control_byte(name)) << printable(name);
  }
  EXPECT_GT(entries, 0);
  for (const char* name : {"/index.html", "/esc%1B[31mred.html", "/new%0Aline.html",
                           "/dir%0A/x.html", "/tab%09and%7Fdel%01.html"}) {
    EXPECT_TRUE(fs::is_regular_file(mirror_ + site + name)) << name;
  }

  // Every link of every saved page opens an existing file, and a "%" of a
  // name is written "%25".
  int links = 0;
  for (const auto& e : fs::recursive_directory_iterator(mirror_)) {
    if (!e.is_regular_file() || e.path().extension() != ".html") continue;
    for (const found_link& link : html_links(read_file(e.path()))) {
      if (link.value.find("://") != std::string::npos) continue;
      ++links;
      const fs::path target =
          (e.path().parent_path() / percent_decode(link.value)).lexically_normal();
      EXPECT_TRUE(fs::is_regular_file(target))
          << fs::relative(e.path(), mirror_).string() << ": " << printable(link.value);
    }
  }
  EXPECT_GE(links, 9);
  const std::string index = read_file(mirror_ + site + "/index.html");
  for (const char* link : {"href=\"esc%251B[31mred.html\"", "href=\"new%250Aline.html\"",
                           "href=\"dir%250A/x.html\"", "href=\"tab%2509and%257Fdel%2501.html\""}) {
    EXPECT_NE(index.find(link), std::string::npos) << link << " in " << printable(index);
  }
  EXPECT_NE(read_file(mirror_ + site + "/dir%0A/x.html").find("href=\"../new%250Aline.html\""),
            std::string::npos);
}

}  // namespace
}  // namespace corvane
