/*
 * Runs the CSS scanner over small texts with known addresses and over megabyte texts built to be
 * costly. Both tests go through record_css, which collects what the scan reports; the first
 * compares each find as one line of text, the second compares only the number of finds and the
 * time spent.
 */
#include "engine/links/css_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/links/scan_walk_test_support.h"

namespace corvane {
namespace {

using css_check::brief;
using css_check::check_css;
using css_check::record_css;

// Gives one line for each address, in the order found. A scan that did not finish fails here, so
// the tables need to state only the addresses.
std::vector<std::string> briefs_of(const std::string& text) {
  const css_check::css_record record = record_css(text);
  EXPECT_TRUE(record.finished) << text;
  std::vector<std::string> lines;
  for (const auto& f : record.found) lines.push_back(brief(f));
  return lines;
}

// A line in found holds the raw byte range, end excluded, then the decoded text, then "import" for
// an @import string. In "a{background:url(b.png)}" the "(" is byte 16, so b.png is "17-22".
struct css_case {
  std::string text;
  std::vector<std::string> found;
};

TEST(CssScanTest, FindsAddresses) {
  // The longest address the rows expect to be reported. With one more byte it is passed over, yet
  // the scan goes on: 4 + 1025 bytes and ")" make 1030, a blank and "url(" follow, so c.png starts
  // at 1035.
  const std::string a1024(1024, 'a');
  const css_case cases[] = {
      {"a{background:url(b.png)}", {"17-22 b.png"}},
      {"a{background:URL( b.png )}", {"18-23 b.png"}},
      {"a{background:url(\"b c.png\")}", {"18-25 b c.png"}},
      {"a{background:url( 'b.png' )}", {"19-24 b.png"}},
      {"a{background:Url(\n\tb.png\n)}", {"19-24 b.png"}},
      {"url(a.png)url(b.png)", {"4-9 a.png", "14-19 b.png"}},
      {"@import \"s.css\";", {"9-14 s.css import"}},
      {"@IMPORT 's.css' screen;", {"9-14 s.css import"}},
      {"@import url(s.css);", {"12-17 s.css"}},
      {"@import url('s.css') print;", {"13-18 s.css"}},
      {"@importx 's.css';", {}},
      {"@import;", {}},
      {"@font-face{src:url(f.woff2) format('woff2'),url(f.woff)}", {"19-26 f.woff2", "48-54 f.woff"}},
      // Escapes, decoded: the range stays the raw bytes.
      {"url(a\\)b.png)", {"4-12 a)b.png"}},
      {"url(\\41 b.png)", {"4-13 Ab.png"}},
      {"url(\\000041b)", {"4-12 Ab"}},
      {"url(\"a\\\"b\")", {"5-9 a\"b"}},
      {"url('a\\\nb')", {"5-9 ab"}},
      {"url(\\e9 .png)", {"4-12 \xc3\xa9.png"}},
      {"url(\\0)", {"4-6 \xef\xbf\xbd"}},
      // Other functions and other strings are not addresses.
      {"myurl(a.png) -url(b.png) _url(c.png)", {}},
      {"url (a.png)", {}},
      {"a{content:\"url(a.png)\"}", {}},
      {"a{content:'it\\'s url(a.png)'}", {}},
      {"/* url(a.png) */url(b.png)", {"20-25 b.png"}},
      {"/* url(a.png) ", {}},
      {"/**/url(b.png)/*/ url(c.png) */", {"8-13 b.png"}},
      {"a{content:'x\nurl(b.png)", {"17-22 b.png"}},
      {"\\url(a.png)", {}},
      {"u\\rl(a.png)", {}},
      // Spoilt and unterminated url(: nothing, and the scan goes on after
      // its ")".
      {"url(a b) url(c.png)", {"13-18 c.png"}},
      {"url(a\"b) url(c.png)", {"13-18 c.png"}},
      {"url(a(b) url(c.png)", {"13-18 c.png"}},
      {"url(a\x01 b) url(c.png)", {"14-19 c.png"}},
      {"url(a\\\nb) url(c.png)", {"14-19 c.png"}},
      {"url(a.png", {}},
      {"url(a.png ", {}},
      {"url('a.png'", {"5-10 a.png"}},
      {"url('a.png", {}},
      // The line end spoils the string; the quote after it opens another.
      {"url('a.png\n') url(c.png)", {}},
      {"url('a.png\n) url(c.png)", {"17-22 c.png"}},
      {"url(", {}},
      {"url(a\\", {}},
      {"url()", {}},
      {std::string("url('a\0b') url(c)", 17), {"15-16 c"}},
      {"url('')", {}},
      {"@import '';", {}},
      {"url(" + a1024 + ")", {"4-1028 " + a1024}},
      {"url(" + a1024 + "b) url(c.png)", {"1035-1040 c.png"}},
      {"url('" + a1024 + "b') url(c.png)", {"1037-1042 c.png"}},
  };
  for (const css_case& c : cases) {
    EXPECT_EQ(briefs_of(c.text), c.found) << "text: " << c.text;
    // A second check on the same text, whose expected answer is the empty string.
    EXPECT_EQ(check_css(c.text), "") << "text: " << c.text;
  }
}

// Hostile texts end in time proportional to their size: no construct makes
// the scanner look again at what it has passed.
TEST(CssScanTest, HostileTextsAreBounded) {
  const std::size_t mb = 1u << 20;
  // Whole pieces only, so the text may run past mb by part of a piece. Six-byte "url(a)" does not
  // divide mb, hence its count is rounded up, (mb + 5) / 6 = 174763; the eight-byte pieces divide
  // it exactly, giving 131072.
  auto repeat = [&](const std::string& piece) {
    std::string text;
    while (text.size() < mb) text += piece;
    return text;
  };
  const struct {
    std::string text;
    // Zero for the rows in which no address is ever completed.
    std::size_t found;
  } rows[] = {
      {repeat("url("), 0},
      {"url(" + repeat("a"), 0},
      {"url('" + repeat("a"), 0},
      {"/*" + repeat("*"), 0},
      {repeat("/*"), 0},
      {repeat("\\"), 0},
      {repeat("@import "), 0},
      {repeat("(((("), 0},
      {repeat("url(a)"), (mb + 5) / 6},
      {repeat("url('a')"), mb / 8},
      {repeat("url(\\41)"), mb / 8},
  };
  for (const auto& row : rows) {
    const auto begin = std::chrono::steady_clock::now();
    const css_check::css_record record = record_css(row.text);
    const auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_TRUE(record.finished);
    // Only the first 16 bytes are printed, enough to tell the rows apart without writing out a
    // megabyte.
    EXPECT_EQ(record.found.size(), row.found) << row.text.substr(0, 16);
    // A generous limit for one pass over a megabyte, but far too short for a scan that reads the
    // rest again from each byte, which would take on the order of 10^12 steps.
    EXPECT_LT(spent, std::chrono::seconds(2)) << row.text.substr(0, 16);
  }
}

}  // namespace
}  // namespace corvane
