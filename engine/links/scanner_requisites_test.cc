// The walk for page requisites (the options' page_requisites): each new
// kind of value, its range in the page, its text and its marks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/links/scan_walk_test_support.h"
#include "engine/links/scanner.h"

namespace corvane {
namespace {

using walk_check::walk_mode;
using walk_check::walk_setup;

// Each value a walk for requisites finds in page, as "raw = text" (the
// page's bytes in the value's range, then link_text) with the kind when it
// is not plain and the marks.  The page's events must hold the walk's
// properties too.
std::vector<std::string> values_of(const std::string& page, walk_mode mode = walk_mode::links,
                                   bool style_sheet = false) {
  // The checks run with EXPECT, so a page that fails them still returns its list and the caller's
  // comparison is reported as well.
  walk_setup setup;
  setup.mode = mode;
  setup.requisites = true;
  setup.style_sheet = style_sheet;
  const walk_check::walk_record record = walk_check::record_walk(page, setup);
  EXPECT_TRUE(record.finished) << page;
  EXPECT_EQ(walk_check::check_events(page, setup, record), "") << page;
  std::vector<std::string> found;
  for (const walk_check::walk_event& e : record.events) {
    if (!e.is_value) continue;
    // The range is half open and holds the page's own bytes, which can differ from the text. In an
    // img's srcset, "./a.png#f" gives "./a.png = a.png": the range stops before "#" and the text
    // also loses the leading "./".
    std::string line = page.substr(e.value_start, e.value_end - e.value_start) + " = " + e.text;
    // The words are added in a fixed order, kind, "requisite", "references", "style sheet", so an
    // expected string must name its marks in that same order to compare equal.
    if (e.kind != link_kind::plain_link) line += std::string(" ") + walk_check::kind_name(e.kind);
    if (e.requisite) line += " requisite";
    if (e.had_references) line += " references";
    if (e.style_sheet) line += " style sheet";
    found.push_back(line);
  }
  return found;
}

// One page and the lines values_of must return for it, in the order the walk reports them. An
// empty list means that the walk must find nothing at all.
struct requisite_case {
  std::string page;
  std::vector<std::string> values;
};

// Runs each page in both modes, which must give the same list, then puts it through the three
// further checks. The array reaches this function as a pointer, so the caller has to pass its
// size. Pages here are walked as HTML, since style_sheet is left at false in values_of.
void check_cases(const requisite_case* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const requisite_case& c = cases[i];
    for (const walk_mode mode : {walk_mode::links, walk_mode::every_position}) {
      EXPECT_EQ(values_of(c.page, mode), c.values) << walk_check::mode_name(mode) << ", page: " << c.page;
    }
    // values_of keeps its setup to itself, so requisites has to be turned on again here. Each
    // check returns an empty string when it holds; other text is shown by the failed comparison.
    walk_setup setup;
    setup.requisites = true;
    EXPECT_EQ(walk_check::check_shifts(c.page, setup, 70), "") << c.page;
    EXPECT_EQ(walk_check::check_trailing_bytes(c.page, setup), "") << c.page;
    EXPECT_EQ(walk_check::check_stops(c.page, setup), "") << c.page;
  }
}

TEST(ScannerRequisitesTest, ImagesMediaAndFrames) {
  // The tag decides whether an attribute counts: srcset, poster and data on a div give nothing. It
  // also decides the mark: the src of an iframe is a requisite, while that of a frame is a plain
  // link like the href of a or area. Empty srcset candidates are passed over, so "#f 1x, , "
  // yields no value, because its one address is only a fragment.
  const requisite_case cases[] = {
      {"<img srcset=\"a.png 1x, b.png 2x\">", {"a.png = a.png requisite", "b.png = b.png requisite"}},
      {"<img src=a.png srcset='b.png 300w,c.png 600w' lowsrc=d.png dynsrc=e.avi>",
       {"a.png = a.png requisite", "b.png = b.png requisite", "c.png = c.png requisite",
        "d.png = d.png requisite", "e.avi = e.avi requisite"}},
      {"<picture><source srcset=\"s.webp\" type=\"image/webp\"><img src=\"i.png\"></picture>",
       {"s.webp = s.webp requisite", "i.png = i.png requisite"}},
      {"<img srcset=s.png alt=x>", {"s.png = s.png requisite"}},
      {"<img srcset=\"./a.png#f 1x,, b.png?x=1&amp;y=2 2x\">",
       {"./a.png = a.png requisite", "b.png?x=1&amp;y=2 = b.png?x=1&y=2 requisite references"}},
      {"<img srcset=\"#f 1x, , \">", {}},
      {"<div srcset=\"x.png\">", {}},
      {"<video poster=p.jpg src=v.mp4><source src=\"s.webm\"><track src=t.vtt></video>",
       {"p.jpg = p.jpg requisite", "v.mp4 = v.mp4 requisite", "s.webm = s.webm requisite",
        "t.vtt = t.vtt requisite"}},
      {"<audio src=a.ogg><embed src=e.swf><iframe src=f.html>",
       {"a.ogg = a.ogg requisite", "e.swf = e.swf requisite", "f.html = f.html requisite"}},
      {"<object data=\"o.svg\" type=image/svg+xml></object><div poster=x data=y>",
       {"o.svg = o.svg requisite"}},
      {"<frame src=f.html><a href=a.html><area href=m.html><form action=f.cgi>",
       {"f.html = f.html", "a.html = a.html", "m.html = m.html"}},
      {"<body background=bg.gif><table background='t.gif'>",
       {"bg.gif = bg.gif requisite", "t.gif = t.gif requisite"}},
      {"<meta http-equiv=refresh content='0; URL=next.html'>", {"next.html = next.html"}},
      {"<base href=\"http://h/a/\"><applet code=A.class codebase=c/>",
       {"http://h/a/ = http://h/a/ base", "A.class = A.class code", "c/ = c/ codebase"}},
      {"<svg><image href=i.svg /><use xlink:href=\"u.svg#a\"/><a xlink:href=l.html>x</a></svg>",
       {"i.svg = i.svg requisite", "u.svg = u.svg requisite", "l.html = l.html"}},
  };
  check_cases(cases, std::size(cases));
}

TEST(ScannerRequisitesTest, LinkTagsByTheirRel) {
  // The rel may stand before or after the href, so the marks depend on the whole tag. It is
  // matched without regard to case, and one word of a quoted list is enough, as in "shortcut
  // icon". Unquoted, rel=alternate stylesheet has only "alternate" as its value, so a.css stays a
  // plain link. A prefetch, a next or no rel at all gives no mark either.
  const requisite_case cases[] = {
      {"<link rel=stylesheet href=s.css>", {"s.css = s.css requisite style sheet"}},
      {"<link href=\"s.css\" rel=\"STYLESHEET\" type=text/css>", {"s.css = s.css requisite style sheet"}},
      {"<link rel=\"shortcut icon\" href=f.ico>", {"f.ico = f.ico requisite"}},
      {"<link rel=apple-touch-icon href=t.png>", {"t.png = t.png requisite"}},
      {"<link rel='preload' as=font href=f.woff2>", {"f.woff2 = f.woff2 requisite"}},
      {"<link rel=modulepreload href=m.js>", {"m.js = m.js requisite"}},
      {"<link rel=manifest href=app.webmanifest>", {"app.webmanifest = app.webmanifest requisite"}},
      {"<link rel=prefetch href=p.html>", {"p.html = p.html"}},
      {"<link rel=\"next\" href=n.html>", {"n.html = n.html"}},
      {"<link href=x.css>", {"x.css = x.css"}},
      {"<link rel=alternate stylesheet href=a.css>", {"a.css = a.css"}},
      // The rel of one tag says nothing of the next.
      {"<link rel=stylesheet href=s.css><link href=n.html>",
       {"s.css = s.css requisite style sheet", "n.html = n.html"}},
  };
  check_cases(cases, std::size(cases));
}

// The src of a script tag is a value; the script's own text is walked as
// scripts are, up to "</script>".
TEST(ScannerRequisitesTest, ScriptTags) {
  // Only the tag's own src is marked as a requisite; addresses found in the script's text, such as
  // w.gif and s.gif, are not. A tag in a string that is merely assigned gives nothing, and the
  // word script as an attribute of another tag opens no script.
  const requisite_case cases[] = {
      {"<script src=lib.js></script>", {"lib.js = lib.js requisite"}},
      {"<script type=module src=\"m.js\" async></script><a href=o.html>",
       {"m.js = m.js requisite", "o.html = o.html"}},
      {"<SCRIPT SRC=x.js>document.write('<img src=w.gif>');</SCRIPT><a href=o.html>",
       {"x.js = x.js requisite", "w.gif = w.gif", "o.html = o.html"}},
      {"<script>x = '<a href=in.html>';</script><img src=out.png>", {"out.png = out.png requisite"}},
      {"<script>x=1;< /script ><img src=out.png>", {"out.png = out.png requisite"}},
      {"<script>img.src = 's.gif';\n</script>", {"s.gif = s.gif"}},
      {"<a script href=x.html>", {"x.html = x.html"}},
  };
  check_cases(cases, std::size(cases));
}

TEST(ScannerRequisitesTest, StyleBlocksAndAttributes) {
  // A quoted @import is marked as a style sheet, while @import url(...) is only a requisite.
  // Unlike in srcset, a leading "./" stays in the text. For &quot;e.png&quot; the references mark
  // is set although the value's own bytes hold none, since the quotes around it are written as
  // references. A url( left open when its attribute ends gives nothing, but a style block cut off
  // by the end of the page still gives the values completed before it.
  const requisite_case cases[] = {
      {"<style>body{background:url(bg.png)} @import \"a.css\";</style><a href=x.html>",
       {"bg.png = bg.png requisite", "a.css = a.css requisite style sheet", "x.html = x.html"}},
      {"<STYLE type=text/css>\n@import url('b.css');\n</Style>", {"b.css = b.css requisite"}},
      {"<style>/* <a href=c.html> */ p{}</style>", {}},
      {"<style>a{b:url(x.png)}<p></style>", {"x.png = x.png requisite"}},
      {"<style>url(a.png)", {"a.png = a.png requisite"}},
      {"<style>/* url(a.png)", {}},
      {"<style>url(f.svg#i) url(#filter) url(./g.png)</style>",
       {"f.svg = f.svg requisite", "./g.png = g.png requisite"}},
      {"<div style=\"background:url('d.png')\" class=c>", {"d.png = d.png requisite"}},
      {"<div style='background:url(&quot;e.png&quot;); color:red'>",
       {"e.png = e.png requisite references"}},
      {"<div style=\"background:url(a&amp;b.png)\">", {"a&amp;b.png = a&b.png requisite references"}},
      {"<p style=background:url(u.png)>text</p>", {"u.png = u.png requisite"}},
      {"<p style=\"a:url(x.png)\">text src=y.gif</p>", {"x.png = x.png requisite"}},
      {"<p style=\"a:url(x.png\">", {}},
  };
  check_cases(cases, std::size(cases));
}

TEST(ScannerRequisitesTest, CharacterReferencesAndTagEnds) {
  // The range covers the undecoded bytes, so it can be longer than the text: "&#47;x&#x2F;y.html"
  // becomes "/x/y.html". The "#" inside a numeric reference does not start a fragment, whereas the
  // one before "top" does. &copy; is left as written and sets no mark.
  const requisite_case cases[] = {
      {"<a href=\"a.cgi?x=1&amp;y=2\">", {"a.cgi?x=1&amp;y=2 = a.cgi?x=1&y=2 references"}},
      {"<a href=&#47;x&#x2F;y.html#top>", {"&#47;x&#x2F;y.html = /x/y.html references"}},
      {"<img src=\"&lt;&gt;&quot;&apos;.png\">",
       {"&lt;&gt;&quot;&apos;.png = <>\"'.png requisite references"}},
      {"<a href=x&copy;y>", {"x&copy;y = x&copy;y"}},
      // A ">" that ends a value closes its tag.
      {"<a href=x.html>text src=y.gif</a>", {"x.html = x.html"}},
      {"<a href=x.html<img src=y.gif>", {"x.html = x.html", "y.gif = y.gif requisite"}},
  };
  check_cases(cases, std::size(cases));
}

TEST(ScannerRequisitesTest, StyleSheets) {
  // With style_sheet set the page is CSS from its first byte, without a style tag. A quoted url
  // may hold a space, and cutting the fragment from "f.woff?#iefix" leaves the "?" in place.
  EXPECT_EQ(values_of("@import 'a.css';\nbody{background:url(\"b c.png\")}/* url(n.png) */"
                      "@font-face{src:url(f.woff?#iefix)}",
                      walk_mode::links, true),
            (std::vector<std::string>{"a.css = a.css requisite style sheet", "b c.png = b c.png requisite",
                                      "f.woff? = f.woff? requisite"}));
  // HTML means nothing in a style sheet, nor do character references.
  EXPECT_EQ(values_of("<a href=x.html> url(a&amp;b.png)", walk_mode::links, true),
            std::vector<std::string>{"a&amp;b.png = a&amp;b.png requisite"});
  // check_cases has no way to set style_sheet, so the stop check for a style sheet is made here,
  // on a page with three values.
  walk_setup setup;
  setup.style_sheet = true;
  EXPECT_EQ(walk_check::check_stops("url(a) url(b) url(c)", setup), "");
}

// Many candidates, a long style attribute and unterminated constructs take
// time in proportion to the page.
TEST(ScannerRequisitesTest, LargeValuesAreBounded) {
  // The candidates run from "i0.png 0w, " to "i9999.png 9999w, ". The last comma adds no empty
  // candidate, so with after.html the row expects 10001 values.
  std::string srcset = "<img srcset=\"";
  for (int i = 0; i < 10000; ++i) srcset += "i" + std::to_string(i) + ".png " + std::to_string(i) + "w, ";
  srcset += "\"><a href=after.html>";
  const std::string mb(1u << 20, 'x');
  const struct {
    std::string page;
    std::size_t values;
  } rows[] = {
      {srcset, 10001},
      {"<p style=\"" + mb + " url(s.png)\">", 1},
      {"<p style=\"url(" + mb + "\"><a href=after.html>", 1},
      {"<p style=\"/*" + mb + "\"><a href=after.html>", 1},
      {"<style>url(" + mb, 0},
      {"<style>" + mb + "<a href=x.html>", 0},
      {"<link rel=stylesheet " + mb + " href=s.css>", 1},
  };
  for (const auto& row : rows) {
    for (const walk_mode mode : {walk_mode::links, walk_mode::every_position}) {
      walk_setup setup;
      setup.mode = mode;
      setup.requisites = true;
      // A steady clock is used because changes to the system time do not affect it.
      const auto begin = std::chrono::steady_clock::now();
      const walk_check::walk_record record = walk_check::record_walk(row.page, setup);
      // Taken before the counting and check_events, so that only the recorded walk is timed.
      const auto spent = std::chrono::steady_clock::now() - begin;
      std::size_t values = 0;
      for (const auto& e : record.events) values += e.is_value ? 1 : 0;
      // Only the first 40 bytes go into a message, as most of these pages are over a megabyte
      // long.
      EXPECT_EQ(values, row.values) << row.page.substr(0, 40);
      EXPECT_EQ(walk_check::check_events(row.page, setup, record), "") << row.page.substr(0, 40);
      // The limit is loose on purpose, to allow for slow machines: work growing with the square of
      // a megabyte would be about 10^12 steps and far exceed it.
      EXPECT_LT(spent, std::chrono::seconds(3)) << row.page.substr(0, 40);
    }
  }
}

}  // namespace
}  // namespace corvane
