#include "engine/links/scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/links/scan_walk_test_support.h"

namespace corvane {
namespace {

using walk_check::walk_mode;

// The values a walk finds in page, as "kind:text" words.
std::vector<std::string> values_of(const std::string& page, bool start_page = false) {
  walk_check::walk_setup setup;
  setup.mode = start_page ? walk_mode::start_page : walk_mode::links;
  const walk_check::walk_record record = walk_check::record_walk(page, setup);
  EXPECT_TRUE(record.finished);
  std::vector<std::string> found;
  for (const walk_check::walk_event& e : record.events) {
    if (e.is_value) found.push_back(std::string(walk_check::kind_name(e.kind)) + ":" + e.text);
  }
  return found;
}

struct walk_case {
  std::string page;
  std::vector<std::string> values;
};

TEST(ScannerTest, FindsValuesInTagsAndScripts) {
  const std::string v1024 = std::string(1023, 'a') + "b";
  const walk_case cases[] = {
      {"<a href=x.html>", {"plain:x.html"}},
      {"<A HREF = 'x.html'>", {"plain:x.html"}},
      {"<a href=\"x.html\">", {"plain:x.html"}},
      {"<a\thref\n=\n\"x.html\">", {"plain:x.html"}},
      {"<a xhref=x.html>", {}},
      {"<a href=page.html#part>", {"plain:page.html"}},
      {"<a href=#part>", {}},
      {"<a href=./././x.html>", {"plain:x.html"}},
      {"<a href=./>", {}},
      {"<a href=\"\">", {}},
      {"<a href=a\x80z.html>", {"plain:a"}},
      {"<a href=x.cgi?a=1&b=%20:c>", {"plain:x.cgi?a=1&b=%20:c"}},
      // The value ends at ">", which is not examined: the text after it
      // is still scanned as part of the tag.
      {"<a href=x.html>text src=y.gif</a>", {"plain:x.html", "plain:y.gif"}},
      {"<a href=\"x.html\">text src=y.gif</a>", {"plain:x.html"}},
      {"<img src=a.gif lowsrc=b.gif dynsrc=c.avi>", {"plain:a.gif", "plain:b.gif", "plain:c.avi"}},
      {"<body background=\"bg.jpg\">", {"plain:bg.jpg"}},
      {"<base href=\"http://h/a/b.html\">", {"base:http://h/a/b.html"}},
      {"<applet code=A.class codebase=cls/>", {"code:A.class", "codebase:cls/"}},
      {"<object codebase=cls/ code=A.class>", {"plain:A.class"}},
      {"<!-- <link href=old.css> -->", {"plain:old.css"}},
      {"<meta http-equiv=refresh content='0; URL=next.html'>", {"plain:next.html"}},
      {"text href=x.html <b>", {}},
      // Scripts: the tag's own src is not examined; the three forms are.
      {"<script src=lib.js></script>", {}},
      {"<script>document.write('<img src=w.gif>');</script>", {"plain:w.gif"}},
      {"<script>document.write(\"<a href=\\\"e.html\\\">\");</script>", {"plain:e.html"}},
      {"<script>location.href = \"h.html\";</script>", {"plain:h.html"}},
      {"<script>img.src = 's.gif';\n</script>", {"plain:s.gif"}},
      {"<script>img.src = 's.gif'\nx.src='t.gif'  \r</script>", {"plain:s.gif", "plain:t.gif"}},
      {"<script>img.src = 's.gif' + x;</script>", {}},
      {"<script>location.href = \"h.html\"</script>", {}},
      {"<script>document.write('<img src=w.gif>'</script>", {}},
      {"<script>document.write('<img src=w.gif>\n');</script>", {}},
      // Inside a script "<" and ">" are text; the block ends at "/script".
      {"<script>x = '<a href=in.html>';</script><a href=out.html>", {"plain:out.html"}},
      {"<script>x=1;< /SCRIPT ><a href=out.html>", {"plain:out.html"}},
      {"<script>x=1;</scriptx><a href=out.html>", {"plain:out.html"}},
      {"<script>x=1;/script<a href=in.html>", {}},
      {"<a href=", {}},
      {"<a href=x.html", {"plain:x.html"}},
      {"<a href=" + v1024 + ">", {"plain:" + v1024}},
      {"<a href=" + v1024 + "c>", {}},
  };
  for (const walk_case& c : cases) {
    EXPECT_EQ(values_of(c.page), c.values) << "page: " << c.page;
  }
}

// An empty quoted value is empty: skipping its opening quote must not
// run on through the closing one into the next attribute or statement.
TEST(ScannerTest, EmptyQuotedValuesGiveNothing) {
  const walk_case cases[] = {
      {"<a href=\"\" class=x>", {}},
      {"<img src='' alt=\"\"><a href=y.html>", {"plain:y.html"}},
      {"<a href= \"\"title=t>", {}},
      // Other quotes inside a value's quotes are still skipped.
      {"<a href=\"'x.html'\">", {"plain:x.html"}},
      {"<a href=\" x.html\">", {"plain:x.html"}},
      {"<script>img.src = \"\";\nx.src='t.gif';</script>", {"plain:t.gif"}},
      {"<script>location.href = '';</script>", {}},
      {"<script>document.write('<a href=\\\"\\\" title=t>');</script>", {}},
  };
  for (const walk_case& c : cases) {
    EXPECT_EQ(values_of(c.page), c.values) << "page: " << c.page;
  }
}

TEST(ScannerTest, TooLongValueResumesAfterOffset1025) {
  // The byte at offset 1025 is skipped; the href right after it is found.
  const std::string page = "<a href=" + std::string(1025, 'a') + "x href=y.html>";
  EXPECT_EQ(values_of(page), std::vector<std::string>{"plain:y.html"});
}

TEST(ScannerTest, StartPageGivesOnlyPrimaryMarkers) {
  const std::string page =
      "<PRIMARY=\"http://a.xx/\">\n<PRIMARY=\"http://b.xx/d/\">\n<a href=no.html>\n";
  EXPECT_EQ(values_of(page, true),
            (std::vector<std::string>{"plain:http://a.xx/", "plain:http://b.xx/d/"}));
}

// Asking for every examined position makes the walk look at each byte
// inside tags one by one; not asking lets it pass over the bytes where no
// name can begin.  Both must report the same tags and values, with the
// same state.
TEST(ScannerTest, PassingOverTagBytesFindsWhatTheByteWalkFinds) {
  static const char* const pieces[] = {
      "<", ">", " ", "\t", "\n", "=", "\"", "'", "`", "/", "\\", "#", "x", "a.html", "S",
      "href", "HREF", "src", "Src", "lowsrc", "background", "url", "URL", "code", "codebase",
      "dynsrc", "script", "SCRIPT", "/script", "< /script >", "applet", "base", "<!--", "-->",
      "document.write(", ".href", ".src", ");", ";", "\r", "\x80", "d", "c", "h", "u", "l", "b",
      "hrefs", "xsrc", "<a ", "<base ", "<applet ", "<script>", "</script>", "<img ",
      // Long runs where nothing can begin, so that stops fall anywhere in
      // a block of bytes and at its edges.
      "class", "span", "Title", "xxxxxxxxxxxxxxxxxxxxxxx", "0123456789-_.,;:!?()[]{}",
      "aeiougkmnpqrtvwxyz", "ZZZZZZZZZZZZZZZZZ",
  };
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(1, 120);
  int values = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string page;
    for (int n = length(random); n > 0; --n) page += pieces[pick(random)];
    EXPECT_EQ(walk_check::check_modes_agree(page, {}), "") << "page: " << page;
    values += static_cast<int>(walk_check::record_walk(page).events.size());
  }
  // The pages are rich enough to give many tags and values.
  EXPECT_GT(values, 20000);
}

TEST(ScannerTest, MatchHelpers) {
  EXPECT_EQ(match_attribute("<a href = x", 3, "HREF"), 6u);
  EXPECT_EQ(match_attribute("<axhref=x", 4, "href"), 0u);
  EXPECT_EQ(match_attribute("href=x", 0, "href"), 0u);
  EXPECT_EQ(match_attribute("<a href", 3, "href"), 0u);
  EXPECT_NE(match_keyword("<script>", 1, "script"), 0);
  EXPECT_EQ(match_keyword("<scripts>", 1, "script"), 0);
  EXPECT_NE(match_keyword("<script", 1, "script"), 0);
  EXPECT_NE(tag_name_is("< Script src=x>", 0, "script"), 0);
  EXPECT_NE(tag_name_is("</script>", 0, "/script"), 0);
  EXPECT_EQ(tag_name_is("<scriptx>", 0, "script"), 0);
  EXPECT_EQ(tag_name_is("<", 0, "a"), 0);
}


// A page with "@" where pad bytes go, and the events its walk reports,
// written for no pad at all (positions after the "@" move with the pad).
struct padded_row {
  const char* page;
  char pad;
  std::vector<std::string> events;
};

// Walks every page of rows with 0 to 140 pad bytes, so that every name,
// value and tag name falls on each place of the sixteen-byte steps and the
// 64-byte stretches the walk marks at once, and across their edges; the
// page is held in a buffer of exactly its size.
void check_padded(const padded_row* rows, std::size_t n, const walk_check::walk_setup& setup) {
  for (std::size_t r = 0; r < n; ++r) {
    const std::string page = rows[r].page;
    const std::size_t at = page.find('@');
    ASSERT_NE(at, std::string::npos) << page;
    for (std::size_t k = 0; k <= 140; ++k) {
      const std::string padded = page.substr(0, at) + std::string(k, rows[r].pad) + page.substr(at + 1);
      const walk_check::walk_record record = walk_check::record_walk(padded, setup);
      const std::string where = std::string(walk_check::mode_name(setup.mode)) + ", pad " +
                                std::to_string(k) + ", page '" + padded + "'";
      EXPECT_EQ(walk_check::check_events(padded, setup, record), "") << where;
      const auto back = walk_check::moved(record, at + k, -static_cast<std::ptrdiff_t>(k));
      EXPECT_EQ(walk_check::briefs(back), rows[r].events) << where;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Names, values and tag names wherever they fall in the walk's steps.
const padded_row tag_rows[] = {
    {"<a @href=x.html>", ' ', {"<0", "plain 3 8-14 x.html"}},
    {"<a @HrEf=x.html>", ' ', {"<0", "plain 3 8-14 x.html"}},
    {"<a @href = 'x.html'>", ' ', {"<0", "plain 3 11-17 x.html"}},
    {"<a \t@href\n=\n\"x.html\">", ' ', {"<0", "plain 4 12-18 x.html"}},
    {"<img @src='a.gif'>", ' ', {"<0", "plain 5 10-15 a.gif"}},
    {"<img @LOWSRC=b.gif>", ' ', {"<0", "plain 5 12-17 b.gif"}},
    {"<img @dynsrc=c.avi>", ' ', {"<0", "plain 5 12-17 c.avi"}},
    {"<body @BackGround=\"bg.jpg\">", ' ', {"<0", "plain 6 18-24 bg.jpg"}},
    {"<meta @content='0; URL=next.html'>", ' ', {"<0", "plain 18 22-31 next.html"}},
    {"<a href=x.html>text@ src=y.gif</a>", 't',
     {"<0", "plain 3 8-14 x.html", "plain 20 24-29 y.gif"}},
    {"<a @hx href=y.html>", ' ', {"<0", "plain 6 11-17 y.html"}},
    {"<a @hrefx=y.html href=z.html>", ' ', {"<0", "plain 16 21-27 z.html"}},
    {"<a @href=''src=y.gif>", ' ', {"<0", "plain 10 14-19 y.gif"}},
    {"<a @href=./././x.html>", ' ', {"<0", "plain 3 8-20 x.html"}},
    {"<a @href=a\x80z.html>", ' ', {"<0", "plain 3 8-9 a"}},
    {"<a @href=x.cgi?a=1&b=%20:c>", ' ', {"<0", "plain 3 8-25 x.cgi?a=1&b=%20:c"}},
    // Separators before a name: the three quotes count, other bytes of 32
    // or less and the bytes a broad test might take for openers do not.
    {"<a @`href=y.html>", ' ', {"<0", "plain 4 9-15 y.html"}},
    {"<a @\"href=y.html>", ' ', {"<0", "plain 4 9-15 y.html"}},
    {"<a @'src=y.gif'>", ' ', {"<0", "plain 4 8-13 y.gif"}},
    {"<a @\x01href=y.html>", ' ', {"<0"}},
    {"<a @\x0bhref=y.html>", ' ', {"<0"}},
    {"<a @\fsrc=y.gif>", ' ', {"<0"}},
    {"<a @#href=y.html>", ' ', {"<0"}},
    {"<a @&href=y.html>", ' ', {"<0"}},
    {"<a @(href=y.html>", ' ', {"<0"}},
    {"<a @xhref=y.html>", ' ', {"<0"}},
    {"<a @href=#top>", ' ', {"<0"}},
    {"<a @href=./>", ' ', {"<0"}},
    {"<a @href=\"\" class=x>", ' ', {"<0"}},
    // Tag names after the separators that may follow "<".
    {"<@base href=\"http://h/a/b.html\">", ' ', {"<0", "base 6 12-29 http://h/a/b.html"}},
    {"<@applet code=A.class codebase=cls/>", ' ',
     {"<0", "code 8 13-20 A.class", "codebase 21 30-34 cls/"}},
    {"<@object codebase=cls/ code=A.class>", ' ', {"<0", "plain 22 27-34 A.class"}},
    // A value that ends at "<" leaves its tag open: what follows is still
    // in the tag that the first "<" opened, and no tag is reported.
    {"<a @href=x.html<base href=y.html>", ' ', {"<0", "plain 3 8-14 x.html", "plain 20 25-31 y.html"}},
    {"<a @href=x.html<b src=y.gif>", ' ', {"<0", "plain 3 8-14 x.html", "plain 17 21-26 y.gif"}},
    {"<a<b @href=x.html>", ' ', {"<0", "<2", "plain 5 10-16 x.html"}},
    {"@<a>href=x.html <b> href=y.html", 'x', {"<0", "<15"}},
    {"@text href=x.html <b>", 'x', {"<17"}},
    // Comments are text; "<!-" is not a comment opener.
    {"@<!-- <link href=old.css> -->", 'x', {"<0", "<5", "plain 11 16-23 old.css"}},
    {"<!--@ href=x.html -->", ' ', {"<0"}},
    {"<!-@ href=x.html>", ' ', {"<0", "plain 4 9-15 x.html"}},
    // Scripts: the tag's own attributes after the word are not examined;
    // "<" and ">" in the script are text.
    {"<@script src=lib.js></script><a href=out.html>", ' ', {"<0", "<28", "plain 31 36-44 out.html"}},
    {"<a @script href=x.html>", ' ', {"<0", "plain 10 15-21 x.html"}},
    {"@<scripts><a href=x.html>", 'x', {"<0", "<9", "plain 12 17-23 x.html"}},
    {"<script>@document.write('<img src=w.gif>');</script>", ' ',
     {"<0", "plain 29 33-38 w.gif script string"}},
    {"<SCRIPT>@document.WRITE (\"<img src='i.gif'>\");</SCRIPT>", ' ',
     {"<0", "plain 30 35-40 i.gif script string"}},
    {"<script>document.write('<a alt=\\'x\\' @href=y.html>');</script>", ' ',
     {"<0", "plain 37 42-48 y.html script string"}},
    {"<script>@document.write(\"<a href=\\\"e.html\\\">\");</script>", ' ',
     {"<0", "plain 27 34-40 e.html script string"}},
    {"<script>@location.href = \"h.html\";</script>", ' ', {"<0", "plain 25 25-31 h.html script"}},
    {"<script>@img.src = 's.gif';\n</script>", ' ', {"<0", "plain 19 19-24 s.gif script"}},
    {"<script>@img.src = 's.gif' + x;</script>", ' ', {"<0"}},
    {"<script>@document.write('<img src=w.gif>\n');</script>", ' ', {"<0"}},
    {"<script>x = '<a href=in.html>';@</script><a href=out.html>", ' ',
     {"<0", "<40", "plain 43 48-56 out.html"}},
    {"<script>x=1;<@/SCRIPT ><a href=out.html>", ' ', {"<0", "<22", "plain 25 30-38 out.html"}},
    {"<script>x=1;@< /SCRIPT ><a href=out.html>", ' ', {"<0", "<23", "plain 26 31-39 out.html"}},
    {"<script>x=1;<\t\r\n@/script><a href=out.html>", ' ', {"<0", "<24", "plain 27 32-40 out.html"}},
    {"<script>@x=1;</scriptx><a href=out.html>", ' ', {"<0", "<22", "plain 25 30-38 out.html"}},
    {"<script>@x=1;/script<a href=in.html>", ' ', {"<0"}},
};

TEST(ScannerTest, NamesValuesAndTagsAcrossTheWalksSteps) {
  for (const walk_mode mode : {walk_mode::links, walk_mode::every_position}) {
    walk_check::walk_setup setup;
    setup.mode = mode;
    check_padded(tag_rows, std::size(tag_rows), setup);
  }
}

// Pages that end in the middle of what the walk looks at, the end falling
// anywhere in the walk's steps.
const padded_row end_rows[] = {
    {"@<a href=x.html", 'x', {"<0", "plain 3 8-14 x.html"}},
    {"@<a href='x", 'x', {"<0", "plain 3 9-10 x"}},
    {"@<a href=", 'x', {"<0"}},
    {"@<a href=\"", 'x', {"<0"}},
    {"@<a href", 'x', {"<0"}},
    {"@<a hr", 'x', {"<0"}},
    {"@<a h", 'x', {"<0"}},
    {"@<a ", 'x', {"<0"}},
    {"@<", 'x', {"<0"}},
    {"@<!--", 'x', {"<0"}},
    {"@<!-", 'x', {"<0"}},
    {"@<script", 'x', {"<0"}},
    {"@<script>document.write('<a href=x.html>", 'x', {"<0"}},
    {"@<script>document.write('<a href=x.html>'", 'x', {"<0"}},
    {"@<script>document.write('<a href=x.html>')", 'x', {"<0", "plain 27 32-38 x.html script string"}},
    {"@<script>x.src='s.gif'", 'x', {"<0"}},
    {"@<script>x.src='s.gif' ", 'x', {"<0"}},
    {"@<script>x.src='s.gif';", 'x', {"<0", "plain 15 15-20 s.gif script"}},
    {"@<script>x.href='h.html'", 'x', {"<0"}},
    {"@<script>x.href='h.html';", 'x', {"<0", "plain 16 16-22 h.html script"}},
    {"@<script>x.href='h.html';</scr", 'x', {"<0", "plain 16 16-22 h.html script"}},
    {"@<script></script", 'x', {"<0"}},
    {"@<script></script><a href=z", 'x', {"<0", "<17", "plain 20 25-26 z"}},
    {"@<base href=b/", 'x', {"<0", "base 6 11-13 b/"}},
    {"@<applet code=A", 'x', {"<0", "code 8 13-14 A"}},
    {"@<PRIMARY=x", 'x', {"<0"}},
};

TEST(ScannerTest, PagesEndingAnywhere) {
  for (const walk_mode mode : {walk_mode::links, walk_mode::every_position}) {
    walk_check::walk_setup setup;
    setup.mode = mode;
    check_padded(end_rows, std::size(end_rows), setup);
  }
}

// On the start page only "primary" values, in any tag.
TEST(ScannerTest, StartPageAcrossTheWalksSteps) {
  const padded_row rows[] = {
      {"@<PRIMARY=\"http://a.xx/\">\n<PRIMARY=\"http://b.xx/d/\">\n<a href=no.html>\n", 'x',
       {"<0", "plain 1 10-22 http://a.xx/", "<25", "plain 26 35-49 http://b.xx/d/", "<52"}},
      {"<a @primary=x.html>", ' ', {"<0", "plain 3 11-17 x.html"}},
      {"<a @href=x.html>", ' ', {"<0"}},
      {"<a @xprimary=x.html>", ' ', {"<0"}},
      {"<script>@<a primary=x.html>", ' ', {"<0", "<8", "plain 11 19-25 x.html"}},
      {"@<PRIMARY=x", 'x', {"<0", "plain 1 9-10 x"}},
  };
  walk_check::walk_setup setup;
  setup.mode = walk_mode::start_page;
  check_padded(rows, std::size(rows), setup);
}

// Events that want only the tags the pipeline wants hear of those alone
// ("/", "h", "H" and "!" after "<"; "h" and "H" after "</"; and a "<" with
// too few bytes after it), and of every value.
TEST(ScannerTest, WantedTagsAcrossTheWalksSteps) {
  const padded_row rows[] = {
      {"@<html><HEAD><title>t</title></head><a href=x.html></a></HTML></", 'x',
       {"<0", "<6", "<28", "plain 38 43-49 x.html", "<54", "<61"}},
      {"@<!--<h1>-->", 'x', {"<0", "<4"}},
      {"@<a href=x.html>", 'x', {"plain 3 8-14 x.html"}},
      {"@<", 'x', {"<0"}},
      {"@</", 'x', {"<0"}},
      {"@</a", 'x', {}},
      {"@<a", 'x', {}},
      {"@<h", 'x', {"<0"}},
      {"@</H1>", 'x', {"<0"}},
      {"@<b></b><H1>", 'x', {"<7"}},
  };
  for (const walk_mode mode : {walk_mode::links, walk_mode::every_position}) {
    walk_check::walk_setup setup;
    setup.mode = mode;
    setup.wanted = &walk_check::few_tags();
    check_padded(rows, std::size(rows), setup);
  }
}

// A walk ended by its events stops at that call.
TEST(ScannerTest, EventsEndTheWalk) {
  const std::string page = "<a href=x.html><img src=y.gif>";
  const std::vector<std::string> all = {"<0", "plain 3 8-14 x.html", "<15", "plain 20 24-29 y.gif"};
  for (const walk_mode mode : {walk_mode::links, walk_mode::every_position}) {
    for (std::size_t stop = 0; stop <= 5; ++stop) {
      walk_check::walk_setup setup;
      setup.mode = mode;
      setup.stop_at = stop;
      const walk_check::walk_record record = walk_check::record_walk(page, setup);
      const std::size_t heard = stop == 0 || stop > all.size() ? all.size() : stop;
      EXPECT_EQ(walk_check::briefs(record),
                std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(heard)))
          << walk_check::mode_name(mode) << ", stop " << stop;
      EXPECT_EQ(record.finished, stop == 0 || stop > all.size()) << stop;
      if (record.finished) {
        EXPECT_EQ(record.end_cursor, page.size());
      }
    }
  }
}

// A value runs to its first ending byte, whatever its length, and is
// taken up to 1024 bytes.
TEST(ScannerTest, ValuesEndAtTheirFirstEndingByte) {
  const std::string enders[] = {" ", "\t", "\r", "\n", "\"", "'", "`", "#", "<", ">",
                                "\x80", "\xff", "\x01", "\x7f\x80"};
  const std::string kept[] = {"?", "&", "=", ":", "%", "!", "/", "\\", "~", "(", ";", "\x7f"};
  for (std::size_t length = 1; length <= 70; ++length) {
    const std::string v(length, 'v');
    for (const std::string& end : enders) {
      const std::string value = end == "\x7f\x80" ? v + "\x7f" : v;
      const std::string page = "<a href=" + v + end + "w>";
      EXPECT_EQ(values_of(page), std::vector<std::string>{"plain:" + value}) << page;
    }
    for (const std::string& inside : kept) {
      const std::string page = "<a href=" + v + inside + "w>";
      EXPECT_EQ(values_of(page), std::vector<std::string>{"plain:" + v + inside + "w"}) << page;
    }
    EXPECT_EQ(values_of("<a href=" + v), std::vector<std::string>{"plain:" + v});
    // Inside a script "\\" ends a value too.
    const std::string script = "<script>x.href='" + v + "\\w';</script>";
    EXPECT_EQ(values_of(script), std::vector<std::string>{"plain:" + v}) << script;
  }
  for (std::size_t length : {1023u, 1024u}) {
    const std::string v(length, 'v');
    EXPECT_EQ(values_of("<a href=" + v), std::vector<std::string>{"plain:" + v}) << length;
    EXPECT_EQ(values_of("<a href=" + v + "> href=y.html>"),
              (std::vector<std::string>{"plain:" + v, "plain:y.html"}))
        << length;
  }
  for (std::size_t length : {1025u, 1026u, 1100u}) {
    EXPECT_EQ(values_of("<a href=" + std::string(length, 'v')), std::vector<std::string>{})
        << length;
  }
  // Abandoned, the walk goes on after offset 1025: the ">" there does not
  // close the tag, the one after it does.
  EXPECT_EQ(values_of("<a href=" + std::string(1025, 'v') + "> href=y.html>"),
            std::vector<std::string>{"plain:y.html"});
  EXPECT_EQ(values_of("<a href=" + std::string(1026, 'v') + "> href=y.html>"),
            std::vector<std::string>{});
}

// The local index hears of every letter and "/" inside tags and of every
// byte inside scripts.
TEST(ScannerTest, ExaminedPositions) {
  const struct {
    const char* page;
    std::vector<std::size_t> examined;
  } rows[] = {
      {"<ab c>d", {1, 2, 4}},
      {"<a href=y>z", {1, 3, 10}},
      {"<t/ 9>", {1, 2}},
      {"<script>ab</script>", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {"x<!-- <b> -->", {7}},
  };
  walk_check::walk_setup setup;
  setup.mode = walk_mode::every_position;
  for (const auto& r : rows) {
    EXPECT_EQ(walk_check::record_walk(r.page, setup).examined, r.examined) << r.page;
  }
}

}  // namespace
}  // namespace corvane
