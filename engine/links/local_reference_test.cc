/*
 * Runs both encoders over the same names, then checks at which length the local one gives up. The
 * expected columns differ only for '%' and '#', which a web address keeps.
 */
#include "engine/links/local_reference.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

TEST(LocalReferenceTest, EncodesOnlyBytesThatBreakAReference) {
  struct row {
    std::string name;
    std::string local;
    std::string web;
  };
  const row rows[] = {
      {"../img/a-b_c.gif", "../img/a-b_c.gif", "../img/a-b_c.gif"},
      {"a b.html", "a%20b.html", "a%20b.html"},
      {"a\"b'c.html", "a%22b%27c.html", "a%22b%27c.html"},
      {"<x>`.html", "%3Cx%3E%60.html", "%3Cx%3E%60.html"},
      {"100%.html", "100%25.html", "100%.html"},
      {"a#b.html", "a%23b.html", "a#b.html"},
      {"q?x=1&y=~:;,+=@!$()*.html", "q?x=1&y=~:;,+=@!$()*.html", "q?x=1&y=~:;,+=@!$()*.html"},
      {std::string("t\tn\nd\x7F") + "\xC3\xA9", "t%09n%0Ad%7F%C3%A9", "t%09n%0Ad%7F%C3%A9"},
      {"", "", ""},
  };
  for (const row& r : rows) {
    char out[64];
    // Both encoders write into the same buffer, so each result is compared before the next call.
    ASSERT_TRUE(encode_local_reference(out, sizeof out, r.name)) << r.name;
    EXPECT_EQ(std::string(out), r.local) << r.name;
    ASSERT_TRUE(encode_web_reference(out, sizeof out, r.name)) << r.name;
    EXPECT_EQ(std::string(out), r.web) << r.name;
  }
}

TEST(LocalReferenceTest, RefusesWhatDoesNotFit) {
  char out[8];
  EXPECT_TRUE(encode_local_reference(out, sizeof out, "abcdefg"));
  EXPECT_STREQ(out, "abcdefg");
  // Eight bytes hold seven characters and the terminator, so the eighth character is refused.
  EXPECT_FALSE(encode_local_reference(out, sizeof out, "abcdefgh"));
  EXPECT_STREQ(out, "");
  // Seven bytes as given, but the space becomes "%20" and makes nine; the "abcde" already written
  // must be wiped.
  EXPECT_FALSE(encode_local_reference(out, sizeof out, "abcde f"));
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace corvane
