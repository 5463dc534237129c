/*
 * Checks the buffer helpers at the edge of small arrays, and the case-blind comparisons through a
 * table of expected lengths.
 */
#include "engine/common/text.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Text, CopyTextCutsAndTerminates) {
  char small[5];
  EXPECT_TRUE(copy_text(small, "abcd"));
  EXPECT_STREQ(small, "abcd");
  EXPECT_FALSE(copy_text(small, "abcdef"));
  EXPECT_STREQ(small, "abcd");
  EXPECT_TRUE(copy_text(small, ""));
  EXPECT_STREQ(small, "");
}

TEST(Text, AppendTextCutsAndTerminates) {
  char small[6] = "ab";
  EXPECT_TRUE(append_text(small, "cd"));
  EXPECT_STREQ(small, "abcd");
  // Four of the six bytes are used, so "e" and the terminator fit and "fg" is cut.
  EXPECT_FALSE(append_text(small, "efg"));
  EXPECT_STREQ(small, "abcde");
  EXPECT_FALSE(append_text(small, "x"));
  EXPECT_STREQ(small, "abcde");
}

TEST(Text, CaseBlindComparisons) {
  struct row {
    const char* text;
    const char* prefix;
    std::size_t starts;
    std::size_t equal;
  };
  // "[" and "{" lie 32 apart, just as "A" and "a" do, so folding that ignored the letter range
  // would match them.
  const row rows[] = {
      {"HTTP://x", "http://", 7, 0}, {"abc", "", 0, 0},    {"", "", 0, 0},
      {"ab", "abc", 0, 0},           {"MiXeD", "mixed", 5, 5}, {"a[", "A{", 0, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(starts_with_nocase(r.text, r.prefix), r.starts) << r.text << " / " << r.prefix;
    EXPECT_EQ(equal_nocase(r.text, r.prefix), r.equal) << r.text << " / " << r.prefix;
  }
}

}  // namespace
}  // namespace corvane
