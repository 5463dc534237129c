/*
 * Checks the sitemap reader from outside, through feed and its counters. The first test runs a
 * table of small documents, each cut into pieces of several sizes, and expects the same addresses
 * every time. The second drives one reader up to and past both limits, so its steps build on each
 * other and must stay in order.
 */
#include "engine/links/sitemap_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// "p:" for a page, "s:" for a sitemap, one per address.
std::vector<std::string> read_in_pieces(const std::string& doc, std::size_t piece) {
  sitemap_reader reader;
  std::vector<sitemap_loc> found;
  // One reader and one vector serve all the pieces, as state has to carry over between them.
  // substr shortens the last piece by itself, and an empty document is never fed at all. piece
  // must not be 0, or the loop would not end.
  for (std::size_t at = 0; at < doc.size(); at += piece) {
    reader.feed(std::string_view(doc).substr(at, piece), found);
  }
  std::vector<std::string> out;
  for (const sitemap_loc& l : found) {
    out.push_back((l.kind == sitemap_loc_kind::page ? "p:" : "s:") + l.address);
  }
  return out;
}

TEST(SitemapReader, FindsEveryLocWhateverThePieces) {
  struct row {
    const char* doc;
    std::vector<std::string> locs;
  };
  const row rows[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
       "  <url><loc>http://a.example/one.html</loc><lastmod>2026-01-01</lastmod></url>\n"
       "  <url>\n    <loc>\n      http://a.example/two.html\n    </loc>\n  </url>\n"
       "</urlset>",
       {"p:http://a.example/one.html", "p:http://a.example/two.html"}},
      {"<sitemapindex><sitemap><loc>http://a.example/s1.xml.gz</loc></sitemap>"
       "<sitemap><loc>http://a.example/s2.xml</loc></sitemap></sitemapindex>",
       {"s:http://a.example/s1.xml.gz", "s:http://a.example/s2.xml"}},
      // Entities and references, named and numeric.
      {"<url><loc>http://a.example/p?a=1&amp;b=2&#38;c=&#x33;&lt;&gt;&quot;&apos;</loc></url>",
       {"p:http://a.example/p?a=1&b=2&c=3<>\"'"}},
      {"<url><loc>http://a.example/caf&#xE9;</loc></url>", {"p:http://a.example/caf\xC3\xA9"}},
      {"<url><loc>http://a.example/a&unknown;b&#0;c</loc></url>",
       {"p:http://a.example/a&unknown;b&#0;c"}},
      {"<url><loc>http://a.example/a&b</loc></url>", {"p:http://a.example/a&b"}},
      // CDATA is text; "]]" inside it stays.
      {"<url><loc><![CDATA[http://a.example/x]y]]z]]></loc></url>",
       {"p:http://a.example/x]y]]z"}},
      // Comments, instructions and declarations hide what they hold.
      {"<!DOCTYPE urlset><!-- <url><loc>http://a.example/hidden</loc></url> -- -->"
       "<?pi <loc>http://a.example/pi</loc> ?><url><loc>http://a.example/seen</loc></url>",
       {"p:http://a.example/seen"}},
      // Namespace prefixes, attributes with ">" in quotes, self-closing tags.
      {"<sm:urlset xmlns:sm='x'><sm:url a=\"b>c\"><sm:loc>http://a.example/ns</sm:loc>"
       "</sm:url><loc/><url><loc >http://a.example/after</loc ></url></sm:urlset>",
       {"p:http://a.example/ns", "p:http://a.example/after"}},
      // Empty locs, an unclosed loc, stray text and markup out of place.
      {"<url><loc>  </loc></url><url><loc>http://a.example/open", {}},
      {"text <loc>http://a.example/no-parent</loc> & more", {"p:http://a.example/no-parent"}},
      {"<loc>http://a.example/<b>bold</b>x</loc>", {"p:http://a.example/boldx"}},
      {"", {}},
      {"<<<>>></loc><loc", {}},
  };
  for (const row& r : rows) {
    // Pieces of one byte put a break at every possible place, such as inside "&#38;" or "]]>"; 2,
    // 3 and 7 shift the breaks about, and 1 << 20 is larger than any row, so it hands over the
    // document whole.
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7),
                              std::size_t(1) << 20}) {
      EXPECT_EQ(read_in_pieces(r.doc, piece), r.locs) << r.doc << "\nin pieces of " << piece;
    }
  }
}

TEST(SitemapReader, BoundsTheAddressesAndTheirLength) {
  sitemap_reader reader;
  std::vector<sitemap_loc> found;
  // The 17 bytes before the 2,048 "x" make this address 2,065 bytes long, over the limit.
  const std::string long_loc = "<url><loc>http://a.example/" + std::string(2048, 'x') +
                               "</loc></url>";
  // Exactly 2,048 bytes, the longest address that is kept.
  const std::string just_fits = "<url><loc>" + std::string(2048, 'y') + "</loc></url>";
  reader.feed(long_loc, found);
  reader.feed(just_fits, found);
  EXPECT_EQ(reader.too_long_count(), 1u);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].address.size(), 2048u);
  // Empties only the vector; the reader's own count stays at 1.
  found.clear();
  const std::string one = "<url><loc>http://a.example/p</loc></url>";
  // Starts at 1 because the address that just fitted is already counted: 49,999 more make 50,000.
  for (std::size_t i = 1; i < sitemap_address_limit; ++i) reader.feed(one, found);
  EXPECT_FALSE(reader.over_limit());
  EXPECT_EQ(reader.address_count(), sitemap_address_limit);
  // The first address past the limit sets the flag but is neither counted nor appended, so found
  // keeps its 49,999.
  reader.feed(one, found);
  EXPECT_TRUE(reader.over_limit());
  EXPECT_EQ(reader.address_count(), sitemap_address_limit);
  EXPECT_EQ(found.size(), sitemap_address_limit - 1);
}

}  // namespace
}  // namespace corvane
