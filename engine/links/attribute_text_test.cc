/*
 * Checks the decoder and the srcset splitter against tables of raw values and expected results.
 * Decoding is run once with ample room and once with too little, and the splitter is called in a
 * loop on one pos, as its callers must do to walk a whole value.
 */
#include "engine/links/attribute_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(AttributeTextTest, DecodesCharacterReferences) {
  const struct {
    std::string raw;
    std::string text;
    bool had_references;
  } rows[] = {
      {"a.cgi?x=1&amp;y=2", "a.cgi?x=1&y=2", true},
      {"a&#47;b&#x2F;c&#X2f;d", "a/b/c/d", true},
      {"&lt;&gt;&quot;&apos;", "<>\"'", true},
      {"&#47b", "/b", true},          // a numeric reference may lack its ";"
      {"&#233;", "\xc3\xa9", true},
      {"&#x1F600;", "\xf0\x9f\x98\x80", true},
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
       true},
      {"&amp", "&amp", false},        // a named one needs it
      {"&AMP;", "&AMP;", false},
      {"&copy;&#;&#x;&", "&copy;&#;&#x;&", false},
      {"a&&amp;amp;", "a&&amp;", true},
      {"plain.html", "plain.html", false},
      {"", "", false},
  };
  for (const auto& row : rows) {
    // Larger than any row's text, so fits must stay true throughout.
    char out[64];
    const decoded_text d = decode_references(row.raw, out, sizeof out);
    EXPECT_EQ(std::string(out, d.length), row.text) << row.raw;
    // Reads up to the terminator, where the check above trusts d.length; together they show that
    // the zero stands exactly at the reported length.
    EXPECT_EQ(std::string(out), row.text) << row.raw;
    EXPECT_EQ(d.had_references, row.had_references) << row.raw;
    EXPECT_TRUE(d.fits) << row.raw;
    EXPECT_LE(d.length, row.raw.size()) << row.raw;
  }
}

TEST(AttributeTextTest, DecodingIsBoundedByItsRoom) {
  char out[4];
  // "a" and "b" leave two bytes, one of them kept for the terminator, so the character is left out
  // whole and not cut in half.
  const decoded_text d = decode_references("ab&#233;c", out, sizeof out);
  EXPECT_FALSE(d.fits);
  EXPECT_EQ(std::string(out), "ab");  // the two bytes of the e-acute do not fit
}

TEST(AttributeTextTest, SplitsSrcsetCandidates) {
  const struct {
    std::string value;
    std::vector<std::string> urls;
  } rows[] = {
      {"a.png", {"a.png"}},
      {"a.png 1x, b.png 2x", {"a.png", "b.png"}},
      {"  a.png   300w ,\n\tb.png 600w  ", {"a.png", "b.png"}},
      {"a.png,b.png", {"a.png,b.png"}},  // a comma inside an address is its own
      {"a.png, b.png,, c.png", {"a.png", "b.png", "c.png"}},
      {"a.png,, b.png", {"a.png", "b.png"}},
      {"a.png (x, y) 2x, b.png", {"a.png", "b.png"}},
      {"data:image/png;base64,AAA= 1x, b.png 2x", {"data:image/png;base64,AAA=", "b.png"}},
      {" , ,", {}},
      {"", {}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> urls;
    std::size_t pos = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    // No row has more than three addresses; the limit of ten ends the loop should pos ever stop
    // advancing, and the comparison below then fails.
    while (next_srcset_candidate(row.value, pos, start, end) && urls.size() < 10) {
      // Stops the test before substr is given a length that wrapped below zero.
      ASSERT_LT(start, end) << row.value;
      urls.push_back(row.value.substr(start, end - start));
    }
    EXPECT_EQ(urls, row.urls) << row.value;
  }
}

}  // namespace
}  // namespace corvane
