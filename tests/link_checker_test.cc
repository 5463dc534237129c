// The tests' own link checker, proved on small hand-made trees before it
// judges real mirrors: a faithful mirror passes, and each kind of fault
// (a file not fetched, a saved link leading nowhere) is reported.
#include "tests/support/link_checker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/site_run.h"

namespace {

namespace fs = std::filesystem;
using corvane::testing::check_mirror;
using corvane::testing::expected_save_name;
using corvane::testing::found_link;
using corvane::testing::html_links;
using corvane::testing::link_report;
using corvane::testing::site_scope;
using corvane::testing::read_file;
using corvane::testing::temp_dir;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> values(const std::vector<found_link>& links) {
  std::vector<std::string> out;
  for (const found_link& l : links) out.push_back((l.is_base ? "base:" : "") + l.value);
  return out;
}

TEST(HtmlLinks, FindsTheUsualAttributesInAnyQuoting) {
  const std::string page =
      "<A HREF=one.html>x</a> <img src = 'two.gif'> <body background=\"three.jpg\">"
      "<img lowsrc=four.gif dynsrc=five.avi alt=\"a > b\"> <link rel=stylesheet href=\" six.css \">"
      "<meta http-equiv=refresh content=\"0; URL=seven.html\"><base href=\"http://h/d/\">"
      "<a name=x title='href=no.html'>";
  EXPECT_EQ(values(html_links(page)),
            (std::vector<std::string>{"one.html", "two.gif", "three.jpg", "four.gif", "five.avi",
                                      "six.css", "seven.html", "base:http://h/d/"}));
}

TEST(HtmlLinks, LeavesOutScriptsCommentsAndStyles) {
  const std::string page =
      "<script src=\"app.js\"></script><script>document.write('<a href=\"w.html\">');</script>"
      "<!-- <a href=\"commented.html\"> --><style>a { background: url(bg.png) }</style>"
      "<a href=\"kept.html\">";
  EXPECT_EQ(values(html_links(page)), (std::vector<std::string>{"kept.html"}));
}

TEST(ExpectedSaveName, FollowsTheLocalNamingOfTheSiteStructure) {
  struct row {
    const char* path;
    const char* name;
  } rows[] = {
      {"/index.html", "127.0.0.1_8080/index.html"},
      {"/dir/", "127.0.0.1_8080/dir/index.html"},
      {"/a%20b/~u/readme", "127.0.0.1_8080/a b/_u/readme.none"},
      {"/Docs/Page.HTML?x=1", "127.0.0.1_8080/Docs/Page.HTML"},
  };
  for (const row& r : rows)
    EXPECT_EQ(expected_save_name("127.0.0.1:8080", r.path), r.name) << r.path;
}

// A served tree and a faithful mirror of it, as the crawl would write it.
class LinkChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path() / "root";
    mirror_ = dir_.path() / "mirror";
    site_ = mirror_ / "127.0.0.1_8080";
    const std::string index =
        "<html><head><link rel=stylesheet href=\"style.css\"><script src=\"js/app.js\"></script>"
        "</head><body><a href=\"a.html#top\">a</a> <img src=\"img/x.gif\"> <a href=\"sub/\">sub</a>"
        " <a href=\"b.html?q=1\">b</a> <a href=\"missing.html\">gone</a>"
        " <a href=\"http://other.example/x.html\">other</a> <a href=\"mailto:a@b\">mail</a>"
        " <a href=\"#here\">here</a> <a href=\"../up.html\">up</a></body></html>";
    write(root_ / "index.html", index);
    write(root_ / "style.css", "body {}");
    write(root_ / "js/app.js", "1;");
    write(root_ / "a.html", "<a href=\"index.html\">home</a> <a href=\"deep/c.html\">c</a>");
    write(root_ / "deep/c.html", "<img src=\"../img/x.gif\">");
    write(root_ / "img/x.gif", "GIF89a");
    write(root_ / "sub/index.html", "<a href=\"../index.html\">home</a>");
    write(root_ / "b.html", "b");
    write(root_ / "up.html", "up");
    write(root_ / "unlinked.html", "nobody links here");

    // The copy: the same tree below the site directory; the other host
    // written out in full, the missing page left as it was.
    std::string saved_index = index;
    saved_index.replace(saved_index.find("../up.html"), 10, "up.html");
    write(site_ / "index.html", saved_index);
    for (const char* f : {"style.css", "a.html", "deep/c.html", "img/x.gif", "sub/index.html",
                          "b.html", "up.html"})
      write(site_ / f, read_file(root_ / f));
    write(mirror_ / "index.html", "<a href=\"127.0.0.1_8080/index.html\">site</a>");
    write(mirror_ / "lkv-cache/junk.html", "<a href=\"nowhere.html\">");
    scope_.host = "127.0.0.1:8080";
    scope_.start_path = "/index.html";
  }

  link_report check() { return check_mirror(mirror_.string(), root_.string(), scope_); }

  temp_dir dir_{"corvane-checker"};
  fs::path root_, mirror_, site_;
  site_scope scope_;
};

TEST_F(LinkChecker, AFaithfulMirrorPasses) {
  const link_report r = check();
  EXPECT_TRUE(r.complete()) << r.summary();
  // index, style.css, a, c, x.gif, sub/index, b, up: the script, the
  // missing page and the unlinked page are not counted.
  EXPECT_EQ(r.reachable_files, 8u) << r.summary();
  // The site's five pages and the local index; the cache is not looked at.
  EXPECT_EQ(r.saved_pages, 7u);
  EXPECT_EQ(r.excepted_links, 1u) << r.summary();  // missing.html
}

TEST_F(LinkChecker, AFileNotFetchedIsMissing) {
  fs::remove(site_ / "deep/c.html");
  const link_report r = check();
  ASSERT_EQ(r.missing.size(), 1u) << r.summary();
  EXPECT_EQ(r.missing[0], "/deep/c.html (linked from /a.html)");
  ASSERT_EQ(r.broken.size(), 1u) << r.summary();
  EXPECT_EQ(r.broken[0], "127.0.0.1_8080/a.html -> deep/c.html");
}

TEST_F(LinkChecker, ASavedLinkThatLeadsNowhereIsBroken) {
  // The page's link rewritten to a name that was never saved.
  write(site_ / "b.html", "<a href=\"img/x-2.gif\">x</a> <img src=\"../../elsewhere.gif\">");
  const link_report r = check();
  EXPECT_TRUE(r.missing.empty()) << r.summary();
  ASSERT_EQ(r.broken.size(), 2u) << r.summary();
  EXPECT_EQ(r.broken[0], "127.0.0.1_8080/b.html -> img/x-2.gif");
  EXPECT_EQ(r.broken[1], "127.0.0.1_8080/b.html -> ../../elsewhere.gif");
}

TEST_F(LinkChecker, ALinkLeftAbsoluteToTheServerRootIsBroken) {
  write(site_ / "up.html", "<a href=\"/index.html\">home</a>");
  const link_report r = check();
  ASSERT_EQ(r.broken.size(), 1u) << r.summary();
  EXPECT_EQ(r.broken[0], "127.0.0.1_8080/up.html -> /index.html");
}

TEST_F(LinkChecker, ALinkLeftAsWrittenToAParentAboveTheSiteIsBroken) {
  write(site_ / "index.html", read_file(root_ / "index.html"));
  const link_report r = check();
  EXPECT_TRUE(r.missing.empty()) << r.summary();
  ASSERT_EQ(r.broken.size(), 1u) << r.summary();
  EXPECT_EQ(r.broken[0], "127.0.0.1_8080/index.html -> ../up.html");
}

TEST_F(LinkChecker, OnlyTheStartDirectoryAndAcceptedPatternsAreRequired) {
  write(root_ / "docs/start.html", "<a href=\"../outside.html\">o</a> <a href=\"in.html\">i</a>");
  write(root_ / "docs/in.html", "in");
  write(root_ / "outside.html", "out");
  write(site_ / "docs/start.html", "<a href=\"http://127.0.0.1:8080/outside.html\">o</a>");
  scope_.start_path = "/docs/start.html";
  link_report r = check();
  ASSERT_EQ(r.missing.size(), 1u) << r.summary();
  EXPECT_EQ(r.missing[0], "/docs/in.html (linked from /docs/start.html)");
  scope_.accept = {"/out*"};
  r = check();
  EXPECT_EQ(r.missing.size(), 2u) << r.summary();
  EXPECT_EQ(r.missing[0], "/outside.html (linked from /docs/start.html)");
}

TEST_F(LinkChecker, AMovedPageIsFollowedToItsNewPlace) {
  write(root_ / "b.html", "<a href=\"old.html\">moved</a>");
  write(root_ / "new/page.html", "new");
  scope_.moved["/old.html"] = "/new/page.html";
  link_report r = check();
  EXPECT_EQ(r.missing.size(), 2u) << r.summary();
  write(site_ / "old.html", "<a href=\"new/page.html\">moved</a>");
  write(site_ / "new/page.html", "new");
  r = check();
  EXPECT_TRUE(r.complete()) << r.summary();
}

}  // namespace
