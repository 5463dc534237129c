/*
 * Runs small HTML pages through the whole pipeline and checks what comes out: the page copy, the
 * entries added to the link table, and the lines in the logs. Tests with many plain cases give a
 * table of pages to check_copies. The others first change the fixture's options, filter lists or
 * table and then scan, because the scan reads them as it goes. Entry 0 is the start page and a
 * scanned page takes entry 1, so found links begin at entry 2 unless a test adds entries of its
 * own. GoogleTest builds a new fixture for each test, so a changed option does not reach the next
 * one.
 */
#include "engine/links/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/links/pipeline_test_support.h"

namespace corvane {
namespace {

using testing::pipeline_fixture;
using entries = std::vector<std::string>;

// One page with the results its scan must give. Both results are compared whole, so an extra entry
// or a changed blank in the copy fails the case.
struct copy_case {
  std::string page;
  std::string copy;
  entries recorded;
};

class PipelineTest : public pipeline_fixture {
 protected:
  // Each page scanned on a fresh table: its copy, and the entries it
  // records.  A failure names the page.
  template <std::size_t N>
  void check_copies(const copy_case (&cases)[N]) {
    for (const copy_case& c : cases) {
      SCOPED_TRACE("page: " + c.page);
      // A table kept from the previous case would turn a repeated link into a duplicate, which
      // adds no entry, and would shift the indexes that new_entries relies on.
      make_table(100);
      // A scan that does not complete leaves nothing worth comparing, so ASSERT leaves the loop
      // here and the remaining cases do not run. The two comparisons below use EXPECT and let the
      // next case go on.
      ASSERT_EQ(scan(c.page), scan_outcome::completed);
      EXPECT_EQ(page_copy_text(), c.copy);
      EXPECT_EQ(new_entries(), c.recorded);
    }
  }
};

// Every value through the whole pipeline on page '/d/p.html' of host 'h',
// saved as 'm/h/d/p.html', relative links, everything accepted.
TEST_F(PipelineTest, RewritesAcceptedLinksAsRelativeLinks) {
  const copy_case cases[] = {
      {"<a href=x.html>", "<a href=x.html>", {"h /d/x.html -> m/h/d/x.html"}},
      {"<a href=\"/img/a.gif\">", "<a href=\"../img/a.gif\">", {"h /img/a.gif -> m/h/img/a.gif"}},
      {"<A HREF = 'sub/y.html'>", "<A HREF = 'sub/y.html'>", {"h /d/sub/y.html -> m/h/d/sub/y.html"}},
      {"<a href=./././x.html#top>", "<a href=x.html#top>", {"h /d/x.html -> m/h/d/x.html"}},
      {"<a href=http://H:80/x.html>", "<a href=../x.html>", {"h /x.html -> m/h/x.html"}},
      {"<a href=http://h:8080/x.html>", "<a href=../../h_8080/x.html>",
       {"h:8080 /x.html -> m/h_8080/x.html"}},
      {"<a href=http://h:080/x.html>", "<a href=../x.html>", {"h /x.html -> m/h/x.html"}},
      {"<a href=/~user>", "<a href=../_user/index.html>", {"h /~user/ -> m/h/_user/index.html"}},
      {"<a href=/~user/page.html>", "<a href=../_user/page.html>",
       {"h /~user/page.html -> m/h/_user/page.html"}},
      {"<a href=~vector.html>", "<a href=_vector.html>", {"h /d/~vector.html -> m/h/d/_vector.html"}},
      {"<a href=dir\\f.html>", "<a href=dir/f.html>", {"h /d/dir/f.html -> m/h/d/dir/f.html"}},
      // A save name with bytes that would break the reference.
      {"<a href=\"a%22b.html\">", "<a href=\"a%22b.html\">", {"h /d/a%22b.html -> m/h/d/a\"b.html"}},
      {"<a href=a%20b%23c.html>", "<a href=a%20b%23c.html>",
       {"h /d/a%20b%23c.html -> m/h/d/a b#c.html"}},
      {"<a href=a%25.html>", "<a href=a%25.html>", {"h /d/a%25.html -> m/h/d/a%.html"}},
      {"<a href=a%C3%A9.html>", "<a href=a%C3%A9.html>", {"h /d/a%C3%A9.html -> m/h/d/a\xC3\xA9.html"}},
      // Not followed, unchanged.
      {"<a href=mailto:x@h>", "<a href=mailto:x@h>", {}},
      {"<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">",
       "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">", {}},
      {"<a href=tel:+33123>", "<a href=tel:+33123>", {}},
      {"<a href=MAILTO:x@h>", "<a href=MAILTO:x@h>", {}},
      {"<a href=News:comp.x>", "<a href=News:comp.x>", {}},
      {"<a href=javascript:go()>", "<a href=javascript:go()>", {}},
      {"<a href=ftp://h/f.zip>", "<a href=ftp://h/f.zip>", {}},
      {"<a href=file:///etc/passwd>", "<a href=file:///etc/passwd>", {}},
      {"<a href=#x>", "<a href=#x>", {}},
      {"<img src=\"\" alt=\"a\" class=c>", "<img src=\"\" alt=\"a\" class=c>", {}},
  };
  check_copies(cases);
}

// The page '/d/p.html' of 'https://h', saved as 'm/h/d/p.html': its links
// stay on https unless they name http, and both schemes save under the
// site's folder.
TEST_F(PipelineTest, LinksOfATlsPageAreTlsAddresses) {
  // The default port depends on the scheme: 443 and 0443 vanish from an https address, while 80 is
  // kept there and gives the folder h_80. Links without a scheme, such as //cdn.xx/s.gif, and
  // relative bases take https from the page.
  const copy_case cases[] = {
      {"<a href=x.html>", "<a href=x.html>", {"https://h /d/x.html -> m/h/d/x.html"}},
      {"<img src=/i/a.gif>", "<img src=../i/a.gif>", {"https://h /i/a.gif -> m/h/i/a.gif"}},
      {"<a href=http://h/d/y.html>", "<a href=y.html>", {"h /d/y.html -> m/h/d/y.html"}},
      {"<a href=https://H:443/z.html>", "<a href=../z.html>", {"https://h /z.html -> m/h/z.html"}},
      {"<a href=HTTPS://h:0443/z.html>", "<a href=../z.html>",
       {"https://h /z.html -> m/h/z.html"}},
      {"<a href=https://h:80/z.html>", "<a href=../../h_80/z.html>",
       {"https://h:80 /z.html -> m/h_80/z.html"}},
      {"<a href=https://o.xx:8443/a.gif>", "<a href=../../o.xx_8443/a.gif>",
       {"https://o.xx:8443 /a.gif -> m/o.xx_8443/a.gif"}},
      {"<img src=//cdn.xx/s.gif>", "<img src=../../cdn.xx/s.gif>",
       {"https://cdn.xx /s.gif -> m/cdn.xx/s.gif"}},
      {"<base href=https://o.xx/a/><img src=i.gif>", "<base ><img src=../../o.xx/a/i.gif>",
       {"https://o.xx /a/ -> m/o.xx/a/index.html", "https://o.xx /a/i.gif -> m/o.xx/a/i.gif"}},
      {"<base href=/b/><img src=i.gif>", "<base ><img src=../b/i.gif>",
       {"https://h /b/ -> m/h/b/index.html", "https://h /b/i.gif -> m/h/b/i.gif"}},
      {"<a href=ftp://h/f.zip>", "<a href=ftp://h/f.zip>", {}},
  };
  for (const copy_case& c : cases) {
    SCOPED_TRACE("page: " + c.page);
    make_table(100);
    ASSERT_EQ(scan(c.page, "https://h"), scan_outcome::completed);
    EXPECT_EQ(page_copy_text(), c.copy);
    EXPECT_EQ(new_entries(), c.recorded);
  }
}

// A refused link must still work from the saved page, so it is written as a full address with the
// scheme it resolved to. The link to o.xx names no scheme and gets https; the one to p.xx names
// http and keeps it. The applet's address is split into a code base and a class name.
TEST_F(PipelineTest, RefusedLinksOfATlsPageKeepTheirTlsAddress) {
  options.wizard_mode = wizard_level::automatic;
  ASSERT_TRUE(refuse.add("*"));
  ASSERT_EQ(scan("<a href=x.html><img src='/i/a.gif'><a href=//o.xx/q?a=1>"
                 "<a href=http://p.xx/r.html><applet code=\"j/A.class\">",
                 "https://h"),
            scan_outcome::completed);
  EXPECT_EQ(page_copy_text(),
            "<a href=https://h/d/x.html><img src='https://h/i/a.gif'><a href=https://o.xx/q?a=1>"
            "<a href=http://p.xx/r.html><applet codebase=\"https://h/d/j/\" code=\"A.class\">");
  EXPECT_EQ(new_entries(), entries{});
  EXPECT_NE(log_text().find("External: at https://h file /d/x.html\r\n"), std::string::npos);
}

// The link mode affects the copy alone: the three links are resolved and recorded as usual while
// the page text stays the same byte for byte.
TEST_F(PipelineTest, KeepsAcceptedLinksAsWrittenWithLinkMode0) {
  options.link_mode = link_form::as_written;
  const std::string page = "<a href=\"/img/a.gif\"><a href=http://h/x.html><img src=../y.gif>";
  ASSERT_EQ(scan(page), scan_outcome::completed);
  EXPECT_EQ(page_copy_text(), page);
  EXPECT_EQ(new_entries(), (entries{"h /img/a.gif -> m/h/img/a.gif", "h /x.html -> m/h/x.html",
                                    "h /y.gif -> m/h/y.gif"}));
}

// Relative links are completed from the page's address, /d/p.html on h. An address that is already
// full is still normalised, so o.xx:80 loses its default port, while the query and the quotes
// around each value stay.
TEST_F(PipelineTest, RefusedLinksGetTheirFullAddress) {
  options.wizard_mode = wizard_level::automatic;
  ASSERT_TRUE(refuse.add("*"));
  ASSERT_EQ(scan("<a href=x.html><img src='/i/a.gif'><a href=\"http://o.xx:80/q?a=1\">"),
            scan_outcome::completed);
  EXPECT_EQ(page_copy_text(),
            "<a href=http://h/d/x.html><img src='http://h/i/a.gif'><a href=\"http://o.xx/q?a=1\">");
  EXPECT_EQ(new_entries(), entries{});
  EXPECT_NE(log_text().find("External: at h file /d/x.html\r\n"), std::string::npos);
}

// The base's file name b.html is cut off and its directory /a/ is recorded as a link of its own.
// The href then leaves the copy, because the rewritten links are relative to the saved page and a
// remaining base would send them elsewhere.
TEST_F(PipelineTest, BaseTagIsAppliedRecordedAndRemoved) {
  ASSERT_EQ(scan("<base href=\"http://h/a/b.html\"><a href=/c.html><a href=http://o/x>"),
            scan_outcome::completed);
  EXPECT_EQ(page_copy_text(), "<base ><a href=../a/c.html><a href=../../o/x.none>");
  EXPECT_EQ(new_entries(), (entries{"h /a/ -> m/h/a/index.html", "h /a/c.html -> m/h/a/c.html",
                                    "o /x -> m/o/x.none"}));
}

// A base naming only a host is that host's root, and a script link
// stays a script link whatever base the page sets.
TEST_F(PipelineTest, BaseOfAHostAloneAndScriptLinksUnderABase) {
  const copy_case cases[] = {
      {"<base href=\"http://o.xx\"><a href=x.html>", "<base ><a href=../../o.xx/x.html>",
       {"o.xx / -> m/o.xx/index.html", "o.xx /x.html -> m/o.xx/x.html"}},
      {"<base href=http://o.xx:80><img src=/i.gif>", "<base ><img src=../../o.xx/i.gif>",
       {"o.xx / -> m/o.xx/index.html", "o.xx /i.gif -> m/o.xx/i.gif"}},
      {"<base href=http://h/a/><a href=\"javascript:go('x/y')\">",
       "<base ><a href=\"javascript:go('x/y')\">", {"h /a/ -> m/h/a/index.html"}},
      {"<base href=http://h/a/><a href=JavaScript:go()>", "<base ><a href=JavaScript:go()>",
       {"h /a/ -> m/h/a/index.html"}},
  };
  check_copies(cases);
}

// The ">" ends the unquoted value and closes the tag as well. Removing the attribute must leave it
// in place, or the text that follows would become part of the tag.
TEST_F(PipelineTest, UnquotedBaseBeforeTheTagEndKeepsTheBracket) {
  ASSERT_EQ(scan("<base href=http://h/a/>text<a href=x.html>"), scan_outcome::completed);
  EXPECT_EQ(page_copy_text(), "<base >text<a href=../a/x.html>");
}

// From /d/p.html, ../e/ climbs out of /d/ and gives /e/. That result, not the text as written, is
// what x.html is joined to.
TEST_F(PipelineTest, RelativeBaseIsResolvedAgainstThePage) {
  ASSERT_EQ(scan("<base href='../e/'><a href=x.html>"), scan_outcome::completed);
  EXPECT_EQ(new_entries(), (entries{"h /e/ -> m/h/e/index.html", "h /e/x.html -> m/h/e/x.html"}));
}

// A second base that cannot be followed changes nothing: it stays in the page as written, and
// y.html is still resolved against /a/ from the first one.
TEST_F(PipelineTest, RefusedRelativeBaseLeavesTheBaseAndTheAttribute) {
  const std::string page =
      "<base href=http://h/a/><base href=\"javascript:x/\"><a href=y.html>";
  ASSERT_EQ(scan(page), scan_outcome::completed);
  EXPECT_EQ(page_copy_text(), "<base ><base href=\"javascript:x/\"><a href=../a/y.html>");
}

// The base has 9 + 1000 + 1 = 1010 characters and is accepted by itself. Joined with the 35
// characters of the link it would reach 1045, so the link is dropped and its text goes into the
// copy unchanged.
TEST_F(PipelineTest, TooLongConcatenationAbandonsTheValue) {
  const std::string dir = "http://h/" + std::string(1000, 'd') + "/";
  const std::string link = std::string(30, 'x') + ".html";
  const std::string page = "<base href=" + dir + "><a href=" + link + ">";
  ASSERT_EQ(scan(page), scan_outcome::completed);
  EXPECT_EQ(page_copy_text(), "<base ><a href=" + link + ">");
  // The three entries are the start page, the page and the base directory.
  EXPECT_EQ(table->count, 3) << "only the base directory is recorded";
}

// The longest value the walk reports has 1024 bytes: one slash, 1018 letters and the five of
// ".html". With one byte more, the value does not even get its "link detected" line.
TEST_F(PipelineTest, ValuesOf1024And1025Bytes) {
  const std::string v1024 = "/" + std::string(1018, 'a') + ".html";
  ASSERT_EQ(v1024.size(), 1024u);
  ASSERT_EQ(scan("<a href=" + v1024 + "><a href=" + v1024 + "x>"), scan_outcome::completed);
  const std::string log = log_text();
  EXPECT_NE(log.find("link detected in html: " + v1024 + "\r\n"), std::string::npos);
  EXPECT_EQ(log.find("link detected in html: " + v1024 + "x"), std::string::npos);
  // A path of 1024 characters does not fit the engine's texts: not followed.
  EXPECT_EQ(new_entries(), entries{});
}

TEST_F(PipelineTest, AppletCodeAndCodeBase) {
  // The old codebase is taken out where it stood, and a rewritten one is put in front of the code
  // attribute when the class needs it. Taking out a quoted value leaves the blanks on both sides,
  // while an unquoted one takes the following blank along. This is why /j/ shows two blanks after
  // "applet" and cls/ only one.
  const copy_case cases[] = {
      {"<applet code=A.class>", "<applet code=A.class>", {"h /d/A.class -> m/h/d/A.class"}},
      {"<applet codebase=cls/ code=\"A.class\">", "<applet codebase=\"cls/\" code=\"A.class\">",
       {"h /d/cls/ -> m/h/d/cls/index.html", "h /d/cls/A.class -> m/h/d/cls/A.class"}},
      {"<applet codebase=\"/j/\" code=A.class>", "<applet  codebase=\"../j/\" code=A.class>",
       {"h /j/ -> m/h/j/index.html", "h /j/A.class -> m/h/j/A.class"}},
      // A code base after the code does not apply to it.
      {"<applet code=A.class codebase=cls/>", "<applet code=A.class >",
       {"h /d/A.class -> m/h/d/A.class", "h /d/cls/ -> m/h/d/cls/index.html"}},
      // A code base lasts for its tag only.
      {"<applet codebase=cls/></applet><applet code=B.class>",
       "<applet ></applet><applet code=B.class>",
       {"h /d/cls/ -> m/h/d/cls/index.html", "h /d/B.class -> m/h/d/B.class"}},
  };
  check_copies(cases);
}

// A code base names a directory, written with or without its final "/".
TEST_F(PipelineTest, CodeBaseWithoutItsFinalSlashIsADirectory) {
  // The slash must be added before the class name is joined, or "classes" would be treated as a
  // file name and cut off. With "." the directory is the page's own, so the copy needs no codebase
  // at all.
  const copy_case cases[] = {
      {"<applet codebase=classes code=A.class>", "<applet codebase=\"classes/\" code=A.class>",
       {"h /d/classes/ -> m/h/d/classes/index.html",
        "h /d/classes/A.class -> m/h/d/classes/A.class"}},
      {"<applet codebase=\"http://h/j\" code=A.class>",
       "<applet  codebase=\"../j/\" code=A.class>",
       {"h /j/ -> m/h/j/index.html", "h /j/A.class -> m/h/j/A.class"}},
      {"<applet codebase=\".\" code=A.class>", "<applet  code=A.class>",
       {"h /d/ -> m/h/d/index.html", "h /d/A.class -> m/h/d/A.class"}},
      {"<applet codebase=.. code=A.class>", "<applet codebase=\"../\" code=A.class>",
       {"h / -> m/h/index.html", "h /A.class -> m/h/A.class"}},
  };
  check_copies(cases);
}

TEST_F(PipelineTest, RefusedAppletCodeGetsAWebCodeBase) {
  options.wizard_mode = wizard_level::automatic;
  ASSERT_TRUE(refuse.add("*.class"));
  ASSERT_EQ(scan("<applet code=\"j/A.class\">"), scan_outcome::completed);
  EXPECT_EQ(page_copy_text(), "<applet codebase=\"http://h/d/j/\" code=\"A.class\">");
}

// The table holds the start page, the page, the directory /c/ and the two class files, in that
// order. The ending is recognised in capitals too, as A.CLASS shows.
TEST_F(PipelineTest, ClassFilesKeepTheCodeBase) {
  ASSERT_EQ(scan("<applet codebase=http://h/c/ code=A.CLASS><img src=B.class>"),
            scan_outcome::completed);
  ASSERT_EQ(table->count, 5);
  EXPECT_STREQ(entry(3).path, "/c/A.CLASS");
  ASSERT_NE(entry(3).codebase, nullptr);
  EXPECT_STREQ(entry(3).codebase, "http://h/c/");
  EXPECT_EQ(entry(2).codebase, nullptr) << "the code base directory itself";
  EXPECT_EQ(entry(4).codebase, nullptr) << "the code base lasts for its tag";
}

TEST_F(PipelineTest, LocalFileLinksOnlyFromLocalPagesAndTheStartPage) {
  ASSERT_EQ(scan("<a href=file:///tmp/x.html>", "$", "/tmp/p.html", "m/localhost/tmp/p.html"),
            scan_outcome::completed);
  EXPECT_EQ(new_entries(), entries{"$ /tmp/x.html -> m/localhost/tmp/x.html"});
  make_table(100);
  // The start page is entry 0 itself and no other page is added, so its first link is entry 1 and
  // new_entries has to begin there.
  ASSERT_EQ(scan_at(0, "<PRIMARY=\"file:///tmp/s.html\">\n"), scan_outcome::completed);
  EXPECT_EQ(new_entries(1), entries{"$ /tmp/s.html -> m/localhost/tmp/s.html"});
}

// Both places are found whatever the letter case of the tags. The first comment starts at offset
// 6, directly after the six characters of "<html>", so the search for the second starts at 7.
TEST_F(PipelineTest, PageCommentBeforeHeadAndHtmlEnd) {
  ASSERT_EQ(scan("<html><HEAD><title>t</title></head><body></body></HTML>"),
            scan_outcome::completed);
  const std::string comment = "\r\n<!-- Mirrored from h by Corvane/1.x";
  const std::string out = page_copy_text();
  EXPECT_EQ(out.find(comment), 6u);
  EXPECT_NE(out.find(" -->\r\n<HEAD>"), std::string::npos);
  EXPECT_NE(out.find(comment, 7), std::string::npos);
  EXPECT_NE(out.find(" -->\r\n</HTML>"), std::string::npos);
}

// Not keeping pages stops only the writing of the copy. Links are still recorded, and the relative
// link is still worked out and logged.
TEST_F(PipelineTest, NothingIsWrittenWithoutPagesKept) {
  options.priority = {.html = false, .other = true, .html_first = false};
  ASSERT_EQ(scan("<head><a href=x.html>"), scan_outcome::completed);
  EXPECT_EQ(page_copy_text(), "");
  EXPECT_EQ(new_entries(), entries{"h /d/x.html -> m/h/d/x.html"});
  EXPECT_NE(log_text().find("relative link at h build with m/h/d/x.html and m/h/d/p.html: x.html"),
            std::string::npos);
}

// Links are taken from an HTML comment, a refresh address, markup inside document.write, a
// location assignment and a quoted file name in a script. The order of the entries is the order in
// the page.
TEST_F(PipelineTest, ScriptFormsAndCommentsThroughThePipeline) {
  const std::string page =
      "<!-- <link href=old.css> --><meta content='0; URL=next.html'>"
      "<script src=lib.js>document.write('<img src=w.gif>');location.href=\"h.html\";"
      "i.src = 's.gif';\n< /SCRIPT ><a href=z.html>";
  ASSERT_EQ(scan(page), scan_outcome::completed);
  EXPECT_EQ(new_entries(),
            (entries{"h /d/old.css -> m/h/d/old.css", "h /d/next.html -> m/h/d/next.html",
                     "h /d/w.gif -> m/h/d/w.gif", "h /d/h.html -> m/h/d/h.html",
                     "h /d/s.gif -> m/h/d/s.gif", "h /d/z.html -> m/h/d/z.html"}));
  const std::string log = log_text();
  EXPECT_NE(log.find("active code (parse) detected in javascript: <img src=w.gif>')\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("active code (pickup) detected in javascript: h.html\";\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("link detected in javascript: s.gif\r\n"), std::string::npos);
  // The script tag's own src is neither recorded nor named in the log.
  EXPECT_EQ(log.find("lib.js"), std::string::npos);
}

// The link stands twice in the page, so one scan shows both ways through the recording: the first
// gives the "OK, NOTE" line, the second the "already been recorded" line.
TEST_F(PipelineTest, DecisionAndRecordingLines) {
  ASSERT_EQ(scan("<a href=x.html><a href=x.html>"), scan_outcome::completed);
  const std::string log = log_text();
  const char* in_order[] = {
      "link detected in html: x.html\r\n",
      "link-check: at h file /d/x.html\r\n",
      "Record: at h file /d/x.html -> m/h/d/x.html\r\n",
      "relative link at h build with m/h/d/x.html and m/h/d/p.html: x.html\r\n",
      "OK, NOTE: at h file /d/x.html -> m/h/d/x.html\r\n",
      "link has already been recorded, cancelled: m/h/d/x.html\r\n",
  };
  // Each search begins where the previous line was found. This fixes the order of the lines but
  // allows others between them.
  std::size_t at = 0;
  for (const char* line : in_order) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << log;
  }
}

// Lowering the log detail must silence the lines without changing the work: the start page, the
// page, x.html and y.html still make four entries.
TEST_F(PipelineTest, DetailLinesNeedLogDetail2) {
  options.log_detail = detail_level::extra;
  ASSERT_EQ(scan("<a href=x.html><script>location.href='y.html';</script>"),
            scan_outcome::completed);
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(table->count, 4);
}

TEST_F(PipelineTest, DuplicatesRaiseTheDepthOnly) {
  // Entry 2 is known with depth 2; page 1 of depth 5 raises it to 4.
  add_entry("h", "/d/p.html", "m/h/d/p.html", 5, 0);
  add_entry("h", "/d/x.html", "m/h/d/x.html", 2, 0);
  ASSERT_EQ(scan_at(1, "<a href=x.html>"), scan_outcome::completed);
  EXPECT_EQ(table->count, 3);
  EXPECT_EQ(entry(2).depth, 4);
  // From a page of depth 1 it keeps 4.
  table->entries[1]->depth = 1;
  // A page of depth 1 offers its links 1 - 1 = 0. The larger depth wins, so a later, shallower
  // page cannot shorten what an earlier one allowed.
  ASSERT_EQ(scan_at(1, "<a href=x.html>"), scan_outcome::completed);
  EXPECT_EQ(entry(2).depth, 4);
}

TEST_F(PipelineTest, SaveNamesCompareWithLetterCase) {
  // Two names that differ in case only are two entries.
  add_entry("h", "/d/p.html", "m/h/d/p.html", 5, 0);
  add_entry("h", "/d/X.html", "m/h/d/X.html", 2, 0);
  // The link's save name m/h/d/x.html does not match m/h/d/X.html, so a fourth entry joins the
  // start page, the page and the known file.
  ASSERT_EQ(scan_at(1, "<a href=x.html>"), scan_outcome::completed);
  EXPECT_EQ(table->count, 4);
}

// With html_first, a file that is not a page is recorded with depth -1 and logged as "Record
// after". The page link keeps its usual depth, 5 - 1 = 4.
TEST_F(PipelineTest, SecondPassFilesAreRecordedAfter) {
  options.priority = {.html = true, .other = true, .html_first = true};
  ASSERT_EQ(scan("<img src=a.gif><a href=b.html>"), scan_outcome::completed);
  ASSERT_EQ(table->count, 4);
  EXPECT_EQ(entry(2).depth, -1);
  EXPECT_EQ(entry(3).depth, 4);
  EXPECT_NE(log_text().find("Record after: at h file /d/a.gif -> m/h/d/a.gif\r\n"),
            std::string::npos);
}

// A link to another host takes the page that holds it as its scope root. A link to the same host
// takes over the page's own root, here 7. The referrer is the page's entry.
TEST_F(PipelineTest, ScopeRootAndReferrerOfNewEntries) {
  add_entry("h", "/d/p.html", "m/h/d/p.html", 5, 0);
  // These ten entries push the page to index 12, so that its index, its scope root 7 and the start
  // page's 0 cannot be mistaken for one another.
  for (int i = 2; i < 12; ++i) add_entry("h", ("/f" + std::to_string(i)).c_str(),
                                         ("m/h/f" + std::to_string(i)).c_str(), 5, 1);
  add_entry("H", "/d/q.html", "m/h/d/q.html", 5, 7);  // entry 12
  ASSERT_EQ(scan_at(12, "<a href=http://o.xx/a.html><a href=http://H/b.html>"),
            scan_outcome::completed);
  ASSERT_EQ(table->count, 15);
  EXPECT_EQ(entry(13).scope_root, 12);
  EXPECT_EQ(entry(13).referrer, 12);
  EXPECT_EQ(entry(14).scope_root, 7);
  EXPECT_EQ(entry(14).retries_left, options.retries);
  make_table(100);
  ASSERT_EQ(scan_at(0, "<PRIMARY=\"http://o.xx/\">"), scan_outcome::completed);
  ASSERT_EQ(table->count, 2);
  EXPECT_EQ(entry(1).scope_root, 0);
  EXPECT_EQ(entry(1).depth, 9);
}

// Room in the table is checked before duplicates are looked for, so even a link that needs no new
// entry ends the crawl. The limit comes early: the table of 32 stops at 27, five short of its
// size.
TEST_F(PipelineTest, FullTableEndsTheCrawlEvenForADuplicate) {
  make_table(32);
  add_entry("h", "/d/p.html", "m/h/d/p.html", 5, 0);
  // 25 new links fill the table; the duplicate after them still ends it.
  std::string page;
  for (int i = 0; i < 25; ++i) page += "<a href=a" + std::to_string(i) + ".html>";
  page += "<a href=a0.html>";
  ::testing::internal::CaptureStdout();
  const scan_outcome outcome = scan_at(1, page);
  // The capture has to end before the first check, since a failure message printed to standard
  // output would otherwise be swallowed by it.
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome, scan_outcome::table_full);
  // Entry 0, the page and 25 links: the link that would make 28 ends it.
  EXPECT_EQ(table->count, 27);
  EXPECT_EQ(out, "PANIC! : Too many URLs [3847]\n");
  EXPECT_EQ(error_text(), "\nToo many URLs, giving up..(>32)\r\n");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST_F(PipelineTest, FlushesTheLogsAfterEveryLineWhenAsked) {
  for (int flush : {0, 1}) {
    SCOPED_TRACE(flush);
    const std::string path = ::testing::TempDir() + "corvane-pipeline-flush.log";
    unique_file log(std::fopen(path.c_str(), "w+"));
    ASSERT_TRUE(log);
    // A buffer of 64 KiB holds all the lines of this short scan, so without a flush none of them
    // reaches the file before it is closed. setvbuf has to come before any other use of the
    // stream.
    std::setvbuf(log.get(), nullptr, _IOFBF, 1 << 16);
    options.log = log.get();
    options.flush_logs = flush;
    make_table(100);
    ASSERT_EQ(scan("<a href=x.html>"), scan_outcome::completed);
    // Read the file itself, not the stream's buffer.
    std::FILE* reader = std::fopen(path.c_str(), "r");
    ASSERT_TRUE(reader);
    // The file is read while the log stream is still open. Closing that stream first would write
    // out its buffer and make both rounds look alike.
    const std::string on_disk = testing::read_stream(reader);
    std::fclose(reader);
    EXPECT_EQ(on_disk.find("OK, NOTE: at h file /d/x.html") != std::string::npos, flush == 1)
        << on_disk;
    // The options only borrow the stream, so they let go of it before reset closes it.
    options.log = nullptr;
    log.reset();
    std::remove(path.c_str());
  }
}

// The crawl's index step sees the positions the walk examines.
class title_finder : public page_index_step {
 public:
  void examine(const scan_state& state) override {
    // Compares the page text at the cursor without regard to case; a nonzero result is a match. A
    // cursor at the very end gives an empty view, while one past the end would make substr throw.
    if (starts_with_nocase(state.body.substr(state.cursor), "title") != 0) {
      positions.push_back(state.cursor);
    }
  }
  std::vector<std::size_t> positions;
};

// The request is filled in by hand here because the index step has to be passed in. The body is
// only a view of the page text, so that string must outlive the scan.
TEST_F(PipelineTest, CallsTheIndexStepInsideTags) {
  add_entry("h", "/d/p.html", "m/h/d/p.html", 5, 0);
  const std::string page = "<head><title>T</title></head> title <a title=x>";
  // Room for the copy is the caller's duty for every page but the start page.
  ASSERT_TRUE(copy.allocate(page.size()));
  title_finder finder;
  scan_request request;
  request.page_index = 1;
  request.body = page;
  request.options = &options;
  request.accept_filters = &accept;
  request.refuse_filters = &refuse;
  request.table = table.get();
  request.copy = &copy;
  request.index = &finder;
  ASSERT_EQ(scan_page(request), scan_outcome::completed);
  // Inside "<title>", "</title>" and "<a title=x>"; not in the text.
  EXPECT_EQ(finder.positions, (std::vector<std::size_t>{7, 16, 39}));
}

}  // namespace
}  // namespace corvane
