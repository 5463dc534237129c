// The tests' own link checker, proved on small hand-made trees before it
// judges real mirrors: a faithful mirror passes, and each kind of fault
// (a file not fetched, a saved link leading nowhere) is reported.  Judged
// as a browser, every kind of reference a page or style sheet makes is
// found and resolved, character references decoded, and a link to a
// directory counts as broken.
#include "tests/support/link_checker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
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

// Creates the directories above the file and replaces any file already there, so a test can
// overwrite part of a tree. Binary mode keeps the bytes as given, and the unnamed stream closes at
// the end of the statement, so the file can be read back at once.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Flattens the links to plain strings for comparison with a list. A base address gets a "base:"
// mark, so it cannot pass for an ordinary link.
std::vector<std::string> values(const std::vector<found_link>& links) {
  std::vector<std::string> out;
  for (const found_link& l : links) out.push_back((l.is_base ? "base:" : "") + l.value);
  return out;
}

// The page mixes upper and lower case, unquoted values and spaces around "=". The ">" inside the
// quoted alt must not end its tag, the spaces around six.css are trimmed, and the "href=" inside a
// title is text, not a link. Links come back in page order.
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

// Here even the src of a script is left out, as well as markup inside script text, comments and
// style blocks. html_references, tested further down, does report script sources and style
// addresses.
TEST(HtmlLinks, LeavesOutScriptsCommentsAndStyles) {
  const std::string page =
      "<script src=\"app.js\"></script><script>document.write('<a href=\"w.html\">');</script>"
      "<!-- <a href=\"commented.html\"> --><style>a { background: url(bg.png) }</style>"
      "<a href=\"kept.html\">";
  EXPECT_EQ(values(html_links(page)), (std::vector<std::string>{"kept.html"}));
}

// The rows fix the naming: the colon of the host and a "~" become "_", "%20" is decoded, a
// directory gets index.html, a name without extension gets ".none", and the query is dropped.
// Upper and lower case are kept.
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
    // A fatal failure in SetUp keeps the test body from running, so nothing is written below an
    // empty path.
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path() / "root";
    mirror_ = dir_.path() / "mirror";
    site_ = mirror_ / "127.0.0.1_8080";
    // One link of each sort the checker must tell apart: with a fragment, to a directory, with a
    // query, to a file the server lacks, to another host, to mail, to a place in the same page,
    // and to a parent. From the top of the site "../up.html" still means /up.html on the server.
    const std::string index =
        "<html><head><link rel=stylesheet href=\"style.css\"><script src=\"js/app.js\"></script>"
        "</head><body><a href=\"a.html#top\">a</a> <img src=\"img/x.gif\"> <a href=\"sub/\">sub</a>"
        " <a href=\"b.html?q=1\">b</a> <a href=\"missing.html\">gone</a>"
        " <a href=\"http://other.example/x.html\">other</a> <a href=\"mailto:a@b\">mail</a>"
        " <a href=\"#here\">here</a> <a href=\"../up.html\">up</a></body></html>";
    write(root_ / "index.html", index);
    write(root_ / "style.css", "body {}");
    write(root_ / "js/app.js", "1;");
    // deep/c.html is linked from this page alone, so a report about it must name /a.html.
    write(root_ / "a.html", "<a href=\"index.html\">home</a> <a href=\"deep/c.html\">c</a>");
    write(root_ / "deep/c.html", "<img src=\"../img/x.gif\">");
    write(root_ / "img/x.gif", "GIF89a");
    write(root_ / "sub/index.html", "<a href=\"../index.html\">home</a>");
    write(root_ / "b.html", "b");
    write(root_ / "up.html", "up");
    // Served but reached by no link, so its absence from the mirror must not count as a fault.
    write(root_ / "unlinked.html", "nobody links here");

    // The copy: the same tree below the site directory; the other host
    // written out in full, the missing page left as it was.
    std::string saved_index = index;
    // The 10 is the length of "../up.html". On disk the unchanged link would lead out of the site
    // directory into the mirror's top, where there is no up.html.
    saved_index.replace(saved_index.find("../up.html"), 10, "up.html");
    write(site_ / "index.html", saved_index);
    // js/app.js is left out on purpose: judged by followed links, a script is not required.
    for (const char* f : {"style.css", "a.html", "deep/c.html", "img/x.gif", "sub/index.html",
                          "b.html", "up.html"})
      write(site_ / f, read_file(root_ / f));
    write(mirror_ / "index.html", "<a href=\"127.0.0.1_8080/index.html\">site</a>");
    // The link in this page leads nowhere, so looking into the cache directory would show up as a
    // broken link.
    write(mirror_ / "lkv-cache/junk.html", "<a href=\"nowhere.html\">");
    // judged stays at its default here; the browser's way of judging has a fixture of its own
    // below.
    scope_.host = "127.0.0.1:8080";
    scope_.start_path = "/index.html";
  }

  // Both trees are read anew at each call, so a test may change files or the scope and check
  // again.
  link_report check() { return check_mirror(mirror_.string(), root_.string(), scope_); }

  temp_dir dir_{"corvane-checker"};
  fs::path root_, mirror_, site_;
  site_scope scope_;
};

// The baseline for the tests below, each of which spoils or extends this mirror. The seven saved
// pages are the six HTML files in the site directory and the index at the top of the mirror.
TEST_F(LinkChecker, AFaithfulMirrorPasses) {
  const link_report r = check();
  EXPECT_TRUE(r.complete()) << r.summary();
  // index, style.css, a, c, x.gif, sub/index, b, up: the script, the
  // missing page and the unlinked page are not counted.
  EXPECT_EQ(r.reachable_files, 8u) << r.summary();
  // The site's five pages and the local index; the cache is not looked at.
  EXPECT_EQ(r.saved_pages, 7u);
  EXPECT_EQ(r.excepted_links, 1u) << r.summary();  // missing.html
  // The lacking set holds server paths, while excepted_links counts the links that lead to them.
  EXPECT_EQ(r.lacking, std::set<std::string>{"/missing.html"});
}

// One absent file is reported twice, from two sides: as missing, by its server path and the served
// page that links to it, and as broken, by the saved page whose link now fails.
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
  // Nothing is missing, because what is required follows from the served pages, which are
  // unchanged; only the saved b.html is at fault.
  EXPECT_TRUE(r.missing.empty()) << r.summary();
  ASSERT_EQ(r.broken.size(), 2u) << r.summary();
  EXPECT_EQ(r.broken[0], "127.0.0.1_8080/b.html -> img/x-2.gif");
  // From b.html the two steps up leave the site directory and then the mirror itself.
  EXPECT_EQ(r.broken[1], "127.0.0.1_8080/b.html -> ../../elsewhere.gif");
}

// On disk a leading "/" means the root of the file system and not the site directory, so the link
// is broken although index.html was saved.
TEST_F(LinkChecker, ALinkLeftAbsoluteToTheServerRootIsBroken) {
  write(site_ / "up.html", "<a href=\"/index.html\">home</a>");
  const link_report r = check();
  ASSERT_EQ(r.broken.size(), 1u) << r.summary();
  EXPECT_EQ(r.broken[0], "127.0.0.1_8080/up.html -> /index.html");
}

TEST_F(LinkChecker, ALinkLeftAsWrittenToAParentAboveTheSiteIsBroken) {
  // Puts back the index as served, which undoes the one rewrite SetUp made. The page up.html is
  // still saved, so only the link fails.
  write(site_ / "index.html", read_file(root_ / "index.html"));
  const link_report r = check();
  EXPECT_TRUE(r.missing.empty()) << r.summary();
  ASSERT_EQ(r.broken.size(), 1u) << r.summary();
  EXPECT_EQ(r.broken[0], "127.0.0.1_8080/index.html -> ../up.html");
}

TEST_F(LinkChecker, OnlyTheStartDirectoryAndAcceptedPatternsAreRequired) {
  // The start page links to one page inside /docs/ and one outside it, and neither is saved. The
  // saved start page names the outside one by its full address, as a crawl that did not fetch it
  // would.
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

TEST_F(LinkChecker, ALinkToAMissingNameWithoutExtensionIsExceptedUnderItsSavedName) {
  // The crawl rewrites the link to the name it would have saved ("gone"
  // with ".none" added), which the server lacks as much as "gone".
  write(root_ / "b.html", "<a href=\"gone\">g</a> <a href=\"gone.none\">as written</a>");
  write(site_ / "b.html", "<a href=\"gone.none\">g</a> <a href=\"gone.none\">as written</a>");
  // Three links are excepted: the two to gone.none and the index's link to missing.html.
  link_report r = check();
  EXPECT_TRUE(r.complete()) << r.summary();
  EXPECT_EQ(r.excepted_links, 3u) << r.summary();  // with missing.html
  // With "gone" no longer named by the served page, nothing excuses the two saved links to
  // gone.none, though the server lacks that file as before. The exception rests on what the
  // original page links to.
  write(root_ / "b.html", "<a href=\"other\">g</a>");
  r = check();
  ASSERT_EQ(r.broken.size(), 2u) << r.summary();
  EXPECT_EQ(r.broken[0], "127.0.0.1_8080/b.html -> gone.none");
}

TEST_F(LinkChecker, ANumberedCopyOfAPageIsJudgedByItsOriginal) {
  // "/" saved beside "/index.html" as "index-2.html": its link to the
  // missing page is excepted as the original's is.
  write(site_ / "index-2.html", read_file(site_ / "index.html"));
  link_report r = check();
  EXPECT_TRUE(r.complete()) << r.summary();
  // The link to missing.html is counted once in index.html and once in its numbered copy.
  EXPECT_EQ(r.excepted_links, 2u) << r.summary();
  // "-x" is no number, so this page is not taken for a copy of index.html, has no original to
  // excuse it, and its link is reported.
  write(site_ / "index-x.html", read_file(site_ / "index.html"));
  r = check();
  ASSERT_EQ(r.broken.size(), 1u) << r.summary();
  EXPECT_EQ(r.broken[0], "127.0.0.1_8080/index-x.html -> missing.html");
}

TEST_F(LinkChecker, AMovedPageIsFollowedToItsNewPlace) {
  write(root_ / "b.html", "<a href=\"old.html\">moved</a>");
  write(root_ / "new/page.html", "new");
  // The server tree holds no old.html; the move stands for a redirect from the old path to the new
  // one.
  scope_.moved["/old.html"] = "/new/page.html";
  link_report r = check();
  // Both the old name and the new place are required, and neither has been saved yet.
  EXPECT_EQ(r.missing.size(), 2u) << r.summary();
  // Under the old name the mirror keeps a small page that leads on to the new place, so the link
  // in b.html can stay as it is.
  write(site_ / "old.html", "<a href=\"new/page.html\">moved</a>");
  write(site_ / "new/page.html", "new");
  r = check();
  EXPECT_TRUE(r.complete()) << r.summary();
}

}  // namespace

namespace {

using corvane::testing::css_references;
using corvane::testing::decode_character_references;
using corvane::testing::html_references;
using corvane::testing::judged_as;
using corvane::testing::page_reference;
using corvane::testing::reference_kind;
using corvane::testing::srcset_candidates;

// "page a href: x.html", "requisite img srcset: b.png", "base base href: ..."
std::vector<std::string> described(const std::vector<page_reference>& refs) {
  // Turns each reference into one line of kind, source and value, so whole lists can be compared
  // at once and a failure prints readable text. A kind that is neither page nor requisite is
  // written as "base".
  std::vector<std::string> out;
  for (const page_reference& r : refs) {
    const char* kind = r.kind == reference_kind::page        ? "page"
                       : r.kind == reference_kind::requisite ? "requisite"
                                                             : "base";
    out.push_back(std::string(kind) + " " + r.source + ": " + r.value);
  }
  return out;
}

// The kind depends on the tag and its attributes together. A link tag counts as a requisite for a
// stylesheet, icon, preload or manifest, but as a page for next, canonical or no rel at all. An
// input counts only with type image, in upper or lower case.
TEST(HtmlReferences, FindsWhatABrowserLoadsOrLeadsTo) {
  using v = std::vector<std::string>;
  // Expected references stand in page order. A fragment alone gives nothing, while
  // "sprite.svg#icon" is kept with its fragment. An unknown character reference stays as written,
  // and lowsrc and dynsrc, which html_links does return, must be absent here.
  const struct row {
    const char* page;
    v refs;
  } rows[] = {
      {"<a href=a.html>a</a><AREA HREF='map.html'>", {"page a href: a.html", "page area href: map.html"}},
      {"<frame src=\"f.html\"><iframe src=i.html></iframe>",
       {"page frame src: f.html", "page iframe src: i.html"}},
      {"<link rel=stylesheet href=s.css><link rel=\"alternate stylesheet\" href=alt.css>",
       {"requisite link stylesheet: s.css", "requisite link stylesheet: alt.css"}},
      {"<link rel=\"shortcut icon\" href=favicon.ico><link href=f.woff2 rel=preload as=font>"
       "<link rel=manifest href=app.webmanifest>",
       {"requisite link icon: favicon.ico", "requisite link preload: f.woff2",
        "requisite link manifest: app.webmanifest"}},
      {"<link rel=next href=n.html><link rel=canonical href=c.html><link href=none.html>",
       {"page link href: n.html", "page link href: c.html", "page link href: none.html"}},
      {"<script src=\"js/app.js\"></script><script>var s = \"<img src='no.png'>\";</script>",
       {"requisite script src: js/app.js"}},
      {"<img src=a.png srcset=\"b.png 2x, c.png 3x\">",
       {"requisite img src: a.png", "requisite img srcset: b.png", "requisite img srcset: c.png"}},
      {"<picture><source srcset=\"w.png 800w,n.png 400w\" sizes=50vw><source src=v.webm></picture>",
       {"requisite source srcset: w.png", "requisite source srcset: n.png",
        "requisite source src: v.webm"}},
      {"<video src=clip.webm poster=\"p.png\"><track src=c.vtt></video><audio src=a.ogg>"
       "<embed src=e.swf><object data=o.svg></object>",
       {"requisite video src: clip.webm", "requisite video poster: p.png",
        "requisite track src: c.vtt", "requisite audio src: a.ogg", "requisite embed src: e.swf",
        "requisite object data: o.svg"}},
      {"<input type=IMAGE src=button.png><input type=text src=no.png><input src=no2.png>",
       {"requisite input src: button.png"}},
      {"<body background=\"bg.gif\"><td background=cell.gif>",
       {"requisite body background: bg.gif", "requisite td background: cell.gif"}},
      {"<svg><image href=\"i.svg\"/><use xlink:href=\"sprite.svg#icon\"/><use href=\"#here\"/></svg>",
       {"requisite image href: i.svg", "requisite use xlink:href: sprite.svg#icon"}},
      {"<div style=\"background: url(x.png)\"><p style='background-image:url(&quot;q.png&quot;)'>",
       {"requisite style attribute: x.png", "requisite style attribute: q.png"}},
      {"<style>@import \"i.css\"; a { background: url('y.png') } /* url(no.png) */</style>",
       {"requisite style block: i.css", "requisite style block: y.png"}},
      {"<meta http-equiv=\"refresh\" content=\"0; URL='next.html'\"><meta name=x content=\"url=no\">",
       {"page meta refresh: next.html"}},
      {"<base href=\"http://h/d/\"><a href=rel.html>", {"base base href: http://h/d/", "page a href: rel.html"}},
      // Character references are decoded before the value is resolved.
      {"<a href=\"q.html?x=1&amp;y=2\"><img src=\"a&#47;b.png\"><img src='&#x2F;root.png'>"
       "<a href=\"x&unknown;y.html\">",
       {"page a href: q.html?x=1&y=2", "requisite img src: a/b.png",
        "requisite img src: /root.png", "page a href: x&unknown;y.html"}},
      // What no browser loads: comments, fragments, names, forms, the
      // attributes only old browsers read.
      {"<!-- <img src=\"c.png\"> --><a href=\"#top\"><a name=x><form action=post.cgi>"
       "<img lowsrc=l.gif dynsrc=d.avi alt=\"src=no.png\">",
       {}},
  };
  // The page text is printed with a failure, since the rows have no names.
  for (const row& r : rows) EXPECT_EQ(described(html_references(r.page)), r.refs) << r.page;
}

// An import written with url() is still labelled as an import. Keywords match in any case, and
// addresses inside comments or strings do not count. In "--my-url(" the word is part of a longer
// name, so it is no address. An import whose quote is never closed still gives its address at the
// end of the text.
TEST(CssReferences, FindsUrlsAndImportsQuotedOrNot) {
  using v = std::vector<std::string>;
  const struct row {
    const char* css;
    v refs;
  } rows[] = {
      {"@import url(\"a.css\");@import 'b.css' screen;\n@IMPORT \"c.css\";",
       {"requisite css @import: a.css", "requisite css @import: b.css",
        "requisite css @import: c.css"}},
      {"body{background:url(d.png)} p { background: URL( \"sp ace.png\" ) }",
       {"requisite css url: d.png", "requisite css url: sp ace.png"}},
      {"@font-face { src: url(f.woff2) format(\"woff2\"), url('f.ttf') format(\"truetype\") }",
       {"requisite css url: f.woff2", "requisite css url: f.ttf"}},
      {"/* url(no.png) @import 'no.css'; */ a::before { content: \"url(no2.png)\" }", {}},
      {"a { --my-url(no.png); filter: url(#shadow) } b { background: url(yes.png) }",
       {"requisite css url: yes.png"}},
      {"@import 'unclosed.css", {"requisite css @import: unclosed.css"}},
  };
  for (const row& r : rows) EXPECT_EQ(described(css_references(r.css)), r.refs) << r.css;
}

// A comma with no space after it belongs to the address, so "a.png,b.png" is one candidate, but it
// does end a descriptor, so "800w,n.png" starts a new one. A comma at the very end of an address
// is dropped, and one inside parentheses separates nothing.
TEST(SrcsetCandidates, TakesEveryAddressAndDropsDescriptors) {
  using v = std::vector<std::string>;
  const struct row {
    const char* srcset;
    v candidates;
  } rows[] = {
      {"a.png", {"a.png"}},
      {"a.png 1x, b.png 2x", {"a.png", "b.png"}},
      {"  w.png 800w,n.png 400w ,  s.png 1.5x  ", {"w.png", "n.png", "s.png"}},
      {"a.png,b.png", {"a.png,b.png"}},  // a comma inside an address
      {"a.png, b.png,", {"a.png", "b.png"}},
      {"x.png (junk, more) 1x, y.png", {"x.png", "y.png"}},
      {"", {}},
  };
  for (const row& r : rows) EXPECT_EQ(srcset_candidates(r.srcset), r.candidates) << r.srcset;
}

// Decoding is a single pass: "&amp;amp;" becomes "&amp;" and is not decoded again. Numbers become
// UTF-8, so 233 gives the two bytes C3 A9. References that are unknown or malformed, such as
// "&#12a;", stay as written.
TEST(DecodeCharacterReferences, DecodesNamedAndNumericReferences) {
  const struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"a.html?x=1&amp;y=2", "a.html?x=1&y=2"},
      {"dir&#47;page.html", "dir/page.html"},
      {"&#x2F;&#X2f;", "//"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"caf&#233;.html", "caf\xC3\xA9.html"},
      {"&amp;amp;", "&amp;"},
      {"a&b.html", "a&b.html"},
      {"a&unknown;b", "a&unknown;b"},
      {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},
  };
  for (const row& r : rows) EXPECT_EQ(decode_character_references(r.in), r.out) << r.in;
}

// A served tree with requisites inside and outside the start directory,
// and a copy of it as a browser needs it on disk: every reference leads
// to a saved file, directory links lead to index pages.
class BrowserLinkChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path() / "root";
    mirror_ = dir_.path() / "mirror";
    site_ = mirror_ / "127.0.0.1_8080";
    // The first text is the served page, the second its saved copy. They differ in the links to
    // guide, "./" and notes, which on disk need the name of a real file. The query on p.html and
    // the "&#47;" in the image address stay, as a browser handles both.
    served("docs/index.html",
           "<link rel=stylesheet href=\"../common/s.css\"><script src=\"js/app.js\"></script>"
           "<img src=\"img/a.png\" srcset=\"img/a.png 1x, img/b.png 2x\">"
           "<div style=\"background: url('img/c.png')\"></div><img src=\"img&#47;d.png\">"
           "<a href=\"p.html?a=1&amp;b=2\">p</a> <a href=\"guide\">guide</a> <a href=\"./\">here</a>"
           "<a href=\"notes\">notes</a> <script src=\"http://other.example/x.js\"></script>",
           "<link rel=stylesheet href=\"../common/s.css\"><script src=\"js/app.js\"></script>"
           "<img src=\"img/a.png\" srcset=\"img/a.png 1x, img/b.png 2x\">"
           "<div style=\"background: url('img/c.png')\"></div><img src=\"img&#47;d.png\">"
           "<a href=\"p.html?a=1&amp;b=2\">p</a> <a href=\"guide/index.html\">guide</a>"
           " <a href=\"index.html\">here</a> <a href=\"notes.html\">notes</a>"
           " <script src=\"http://other.example/x.js\"></script>");
    served("docs/p.html", "<a href=\"index.html\">home</a>");
    served("docs/guide/index.html", "<a href=\"../index.html\">home</a>");
    // The empty third argument keeps the served bytes; only the name changes, to the one the saved
    // index links to.
    served("docs/notes", "<!DOCTYPE html><a href=\"index.html\">home</a>", "", "docs/notes.html");
    for (const char* f : {"docs/js/app.js", "docs/img/a.png", "docs/img/b.png", "docs/img/c.png",
                          "docs/img/d.png", "common/f.woff", "common/bg.png"})
      served(f, f);
    // Starts a chain that leaves the start directory: the index loads s.css, which imports t.css,
    // which needs bg.png. Each of them is required as a requisite, with no accept pattern given.
    served("common/s.css", "@import \"t.css\"; @font-face { src: url(f.woff) }");
    served("common/t.css", "body { background: url(bg.png) }");
    scope_ = {"127.0.0.1:8080", "/docs/index.html", {}, {}, judged_as::browser};
  }

  // A served file and its saved copy (the same bytes unless given).
  void served(const std::string& path, const std::string& bytes, const std::string& saved = "",
              const std::string& saved_name = "") {
    // An empty saved text means "same as served", so this helper cannot make an empty copy of a
    // file that has content.
    write(root_ / path, bytes);
    write(site_ / (saved_name.empty() ? path : saved_name), saved.empty() ? bytes : saved);
  }

  link_report check() { return check_mirror(mirror_.string(), root_.string(), scope_); }

  temp_dir dir_{"corvane-browser-checker"};
  fs::path root_, mirror_, site_;
  site_scope scope_;
};

// Everything counts once however often it is named: img/a.png stands in both src and srcset of the
// same image. notes is among the four pages although its served name has no extension.
TEST_F(BrowserLinkChecker, AFaithfulCopyPasses) {
  const link_report r = check();
  EXPECT_TRUE(r.complete()) << r.summary();
  // Four pages, the script, four images, two style sheets, the font and
  // the background: the requisites outside /docs/ count.
  EXPECT_EQ(r.reachable_files, 13u) << r.summary();
  EXPECT_EQ(r.saved_pages, 4u) << r.summary();
  EXPECT_EQ(r.saved_style_sheets, 2u) << r.summary();
}

// Takes away one requisite at a time. Each must give exactly one missing and one broken entry, and
// the broken one names in brackets the tag and attribute, or the style rule, that asked for the
// file.
TEST_F(BrowserLinkChecker, EachRequisiteNotSavedIsMissingAndBroken) {
  const struct row {
    const char* saved;
    const char* missing;
    const char* broken;
  } rows[] = {
      {"docs/js/app.js", "/docs/js/app.js (linked from /docs/index.html)",
       "127.0.0.1_8080/docs/index.html -> js/app.js (script src)"},
      {"docs/img/b.png", "/docs/img/b.png (linked from /docs/index.html)",
       "127.0.0.1_8080/docs/index.html -> img/b.png (img srcset)"},
      {"docs/img/c.png", "/docs/img/c.png (linked from /docs/index.html)",
       "127.0.0.1_8080/docs/index.html -> img/c.png (style attribute)"},
      {"docs/img/d.png", "/docs/img/d.png (linked from /docs/index.html)",
       "127.0.0.1_8080/docs/index.html -> img/d.png (img src)"},
      {"common/t.css", "/common/t.css (linked from /common/s.css)",
       "127.0.0.1_8080/common/s.css -> t.css (css @import)"},
      {"common/f.woff", "/common/f.woff (linked from /common/s.css)",
       "127.0.0.1_8080/common/s.css -> f.woff (css url)"},
  };
  for (const row& r : rows) {
    const fs::path file = site_ / r.saved;
    const std::string bytes = read_file(file);
    fs::remove(file);
    const link_report report = check();
    // Faults of requisites go into lists of their own, so the lists for page links must stay
    // empty.
    EXPECT_TRUE(report.missing.empty() && report.broken.empty()) << r.saved << report.summary();
    EXPECT_EQ(report.missing_requisites, std::vector<std::string>{r.missing}) << report.summary();
    EXPECT_EQ(report.broken_requisites, std::vector<std::string>{r.broken}) << report.summary();
    // Puts the file back, so the next row starts from a whole copy again.
    write(file, bytes);
  }
  // The bottom of the import chain: t.css not read, its image not needed.
  fs::remove(site_ / "common/t.css");
  fs::remove(site_ / "common/bg.png");
  // Two are listed because the search for missing files follows the served tree, where t.css can
  // still be read and names bg.png.
  EXPECT_EQ(check().missing_requisites.size(), 2u);
}

// All these directories exist in the copy, so testing for existence alone would pass them. A
// browser opening one from disk does not get its index page, hence the fault of its own, with or
// without the closing slash.
TEST_F(BrowserLinkChecker, ALinkToADirectoryIsBroken) {
  const struct row {
    const char* link;
    const char* broken;
  } rows[] = {
      {"./", "127.0.0.1_8080/docs/p.html -> ./ (a href) is a directory"},
      {".", "127.0.0.1_8080/docs/p.html -> . (a href) is a directory"},
      {"guide/", "127.0.0.1_8080/docs/p.html -> guide/ (a href) is a directory"},
      {"guide", "127.0.0.1_8080/docs/p.html -> guide (a href) is a directory"},
      {"../docs", "127.0.0.1_8080/docs/p.html -> ../docs (a href) is a directory"},
  };
  for (const row& r : rows) {
    // Each row overwrites the same saved page, so nothing has to be put back between rows.
    write(site_ / "docs/p.html", std::string("<a href=\"") + r.link + "\">x</a>");
    const link_report report = check();
    EXPECT_EQ(report.broken, std::vector<std::string>{r.broken}) << r.link << report.summary();
  }
  // The directory's index page itself is fine.
  write(site_ / "docs/p.html", "<a href=\"guide/index.html\">x</a>");
  EXPECT_TRUE(check().complete());
}

TEST_F(BrowserLinkChecker, EntitiesAreDecodedBeforeTheLinkIsResolved) {
  // "img&#47;e.png" names img/e.png, which was not saved; written without
  // the reference it would name a file "img&" (a fragment after "#").
  write(site_ / "docs/p.html", "<img src=\"img&#47;e.png\"><a href=\"index.html?a=1&amp;b=2\">");
  // The image is not excused as lacking on the server, because the served p.html has no such link.
  const link_report r = check();
  EXPECT_EQ(r.broken_requisites,
            std::vector<std::string>{"127.0.0.1_8080/docs/p.html -> img/e.png (img src)"})
      << r.summary();
  // The second link resolves to index.html once its query is left off, so it is no fault.
  EXPECT_TRUE(r.broken.empty()) << r.summary();
}

TEST_F(BrowserLinkChecker, ExternalLinksAreIgnoredButARequisiteLeftOnTheServerIsBroken) {
  // A page link back to the server is accepted, since following it is the reader's choice. Other
  // hosts, data: and mailto: addresses are not looked for on disk at all.
  write(site_ / "docs/p.html",
        "<a href=\"http://other.example/\">o</a><img src=\"https://other.example/i.png\">"
        "<a href=\"http://127.0.0.1:8080/docs/index.html\">left on the server</a>"
        "<img src=\"data:image/png;base64,AAAA\"><a href=\"mailto:a@b\">m</a>");
  EXPECT_TRUE(check().complete()) << check().summary();
  // s.css is in the copy, yet the page would load it from the server and not from disk, so the
  // reference is a fault of the copy.
  write(site_ / "docs/p.html", "<link rel=stylesheet href=\"http://127.0.0.1:8080/common/s.css\">");
  const link_report r = check();
  EXPECT_EQ(r.broken_requisites,
            std::vector<std::string>{"127.0.0.1_8080/docs/p.html -> "
                                     "http://127.0.0.1:8080/common/s.css (link stylesheet) names "
                                     "the server"})
      << r.summary();
}

TEST_F(BrowserLinkChecker, ADocumentWithoutExtensionMayCarryTheOneItsTypeGives) {
  // notes was saved as notes.html; as notes.none it counts as saved too
  // (the test of a copy looks for ".none" names itself), under another
  // name it is missing.
  fs::rename(site_ / "docs/notes.html", site_ / "docs/notes.none");
  // replace(0, 0, ...) inserts the new link in front of the served index. That index still has its
  // links to directories, which are broken on disk, so only the missing list is examined here.
  write(site_ / "docs/index.html",
        read_file(root_ / "docs/index.html").replace(0, 0, "<a href=\"notes.none\">n</a>"));
  link_report r = check();
  EXPECT_TRUE(r.missing.empty()) << r.summary();
  fs::rename(site_ / "docs/notes.none", site_ / "docs/notes.htm");
  r = check();
  EXPECT_EQ(r.missing, std::vector<std::string>{"/docs/notes (linked from /docs/index.html)"})
      << r.summary();
}

TEST_F(BrowserLinkChecker, AFileTheServerLacksIsExcepted) {
  // Served and saved page are the same, and the server has neither target, so a requisite and a
  // page link are excused alike.
  write(root_ / "docs/p.html", "<img src=\"img/gone.png\"><a href=\"gone.html\">g</a>");
  write(site_ / "docs/p.html", read_file(root_ / "docs/p.html"));
  const link_report r = check();
  EXPECT_TRUE(r.complete()) << r.summary();
  EXPECT_EQ(r.excepted_links, 2u) << r.summary();
  EXPECT_EQ(r.lacking, (std::set<std::string>{"/docs/gone.html", "/docs/img/gone.png"}));
}

TEST_F(BrowserLinkChecker, TheFollowedLinksLeaveOutWhatOnlyABrowserLoads) {
  // A copy as the default crawl makes it: no script, no srcset candidate,
  // nothing a style sheet names, the page without extension as ".none".
  fs::rename(site_ / "docs/notes.html", site_ / "docs/notes.none");
  std::string index = read_file(site_ / "docs/index.html");
  // Both names are 10 characters long. The link has to follow the renamed file, or it would be
  // broken under either way of judging.
  index.replace(index.find("notes.html"), 10, "notes.none");
  write(site_ / "docs/index.html", index);
  for (const char* f : {"docs/js/app.js", "docs/img/b.png", "docs/img/c.png", "common/t.css",
                        "common/f.woff", "common/bg.png"})
    fs::remove(site_ / f);
  scope_.judged = judged_as::followed_links;
  // When followed links are judged, what lies outside /docs/ is required only if a pattern accepts
  // it. This one brings in common/s.css, which the copy still has.
  scope_.accept = {"/common/*"};
  link_report r = check();
  EXPECT_TRUE(r.complete()) << r.summary();
  scope_.judged = judged_as::browser;
  r = check();
  // The same copy judged as a browser would: the six files removed above are all required now. The
  // broken list is one shorter, because a link can only be broken in a page or style sheet that
  // was saved.
  EXPECT_EQ(r.missing_requisites.size(), 6u) << r.summary();
  EXPECT_EQ(r.broken_requisites.size(), 5u) << r.summary();  // bg.png is in t.css
}

}  // namespace

namespace {

// The requisites site (tests/data/requisites-site) copied by hand the way
// --page-requisites --adjust-extension should copy it: every file, the
// page and the style sheet without extension renamed, the links to them
// and to directories rewritten.  The browser's judging passes it, so what
// it reports of a real copy is the copy's fault.
TEST(RequisitesSite, ACopyMadeByHandAsTheOptionsShouldPasses) {
  // CORVANE_SOURCE_DIR has to be a string literal set by the build, as it is joined to the rest of
  // the path at compile time.
  const fs::path root = CORVANE_SOURCE_DIR "/tests/data/requisites-site";
  temp_dir dir("corvane-requisites-copy");
  ASSERT_FALSE(dir.path().empty());
  const fs::path site = dir.path() / "127.0.0.1_8080";
  // file is the name in the copy, so the renamed notes page appears as docs/notes.html. The
  // closing quote is part of from, which keeps a search for "." from matching "./".
  const struct rewrite {
    const char* file;
    const char* from;
    const char* to;
  } rewrites[] = {
      {"docs/index.html", "href=\"../common/theme\"", "href=\"../common/theme.css\""},
      {"docs/index.html", "href=\"guide\"", "href=\"guide/index.html\""},
      {"docs/index.html", "href=\"notes\"", "href=\"notes.html\""},
      {"docs/index.html", "href=\"./\"", "href=\"index.html\""},
      {"docs/page.html", "href=\"guide/\"", "href=\"guide/index.html\""},
      {"docs/notes.html", "href=\"../common/theme\"", "href=\"../common/theme.css\""},
      {"docs/notes.html", "href=\".\"", "href=\"index.html\""},
      {"docs/guide/index.html", "href=\"./\"", "href=\"index.html\""},
      {"docs/guide/index.html", "href=\".\"", "href=\"index.html\""},
      {"docs/guide/index.html", "href=\"../\"", "href=\"../index.html\""},
      {"docs/topics/one.html", "href=\"../guide\"", "href=\"../guide/index.html\""},
      {"docs/topics/one.html", "href=\"..\"", "href=\"../index.html\""},
  };
  for (const std::string& f : corvane::testing::list_files(root)) {
    // The two files without extension get the one that fits their content, .html for the page and
    // .css for the style sheet; the rest keep their names.
    const std::string saved = f == "docs/notes" ? f + ".html" : f == "common/theme" ? f + ".css" : f;
    write(site / saved, read_file(root / f));
  }
  // Runs after all files are copied and changes the copy alone. The page is read and written anew
  // for each entry, so several entries for one file add up.
  for (const rewrite& r : rewrites) {
    std::string page = read_file(site / r.file);
    const std::size_t at = page.find(r.from);
    // Each entry must find its link, so a change to the site's pages that makes an entry outdated
    // fails here with the file and the text. Only the first match is replaced.
    ASSERT_NE(at, std::string::npos) << r.file << ": " << r.from;
    page.replace(at, std::string(r.from).size(), r.to);
    write(site / r.file, page);
  }
  const site_scope scope{"127.0.0.1:8080", "/docs/index.html", {}, {}, judged_as::browser};
  const link_report report = check_mirror(dir.path().string(), root.string(), scope);
  EXPECT_TRUE(report.complete()) << report.summary();
  // Ties the count to the whole data directory: a file added there that no page or style sheet
  // refers to makes this fail.
  EXPECT_EQ(report.reachable_files, corvane::testing::list_files(root).size()) << report.summary();
  // Left as served, the directory links and the names without extension
  // are what the browser's judging reports.
  write(site / "docs/guide/index.html", read_file(root / "docs/guide/index.html"));
  // Goes together with the guide page put back as served just above, so the second check has one
  // fault of each sort to find.
  fs::remove(site / "common/theme.css");
  const link_report as_served = check_mirror(dir.path().string(), root.string(), scope);
  EXPECT_EQ(as_served.broken.size(), 3u) << as_served.summary();  // ./ . ../
  // The style sheet is listed once, with the first page that needs it, though docs/notes refers to
  // it as well.
  EXPECT_EQ(as_served.missing_requisites,
            std::vector<std::string>{"/common/theme (linked from /docs/index.html)"})
      << as_served.summary();
}

}  // namespace
