/*
 * Holds the matcher to a table of chosen cases and to a slow recursive matcher on random input,
 * then checks the pattern lists and the filter tokens that feed them. The random list test takes
 * match_pattern as its measure, so when both fail the matcher is the place to look first. A list
 * must be allocated before add can store in it, which is why nearly every list test starts with
 * that. The random tests use fixed seeds, so a failure comes back on the next run.
 */
#include "engine/links/filters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Rows pair a whole text with a whole pattern. ".html" matches "*[0-9].html" because a joker may
// take no byte at all, and "a1B2" fails "*[a-z,0-9]" because only fixed parts fold case. The long
// row that expects 0 also guards the running time: a matcher that tried every way to share the
// text among its jokers would seem to hang there.
TEST(MatchPattern, Table) {
  struct row {
    const char* text;
    const char* pattern;
    int expected;
  };
  const row rows[] = {
      {"web.host.xx/dir/page.html", "web.host.xx/dir/*", 1},
      {"web.host.xx/dir/sub/x.gif", "web.host.xx/dir/*", 1},
      {"web.host.xx/other/x.gif", "web.host.xx/dir/*", 0},
      {"web.host.xx/dir/page.html", "WEB.HOST.XX/DIR/*", 1},
      {"web.host.xx/", "web.host.xx", 0},
      {"web.host.xx", "web.host.xx", 1},
      {"a/pic.GIF", "*.gif", 1},
      {"a/pic.gif.html", "*.gif", 0},
      {"ABC", "*[a-z]", 0},
      {"abc", "*[a-z]", 1},
      {"a1b2", "*[a-z,0-9]", 1},
      {"a1b2", "*[a-z;0-9]", 1},
      {"a1B2", "*[a-z,0-9]", 0},
      {"", "*[]", 1},
      {"a", "*[]", 0},
      {"123.html", "*[0-9].html", 1},
      {"a123.html", "*[0-9].html", 0},
      {".html", "*[0-9].html", 1},
      {"", "*[0-9]", 1},
      {"0123456789", "*[0-9]", 1},
      {"abc", "a*b*c", 1},
      {"aXbYc", "a*b*c", 1},
      {"abbc", "a*b*c", 1},
      {"abcd", "a*b*c", 0},
      {"", "", 1},
      {"x", "", 0},
      {"", "*", 1},
      {"anything at all", "*", 1},
      {"", "a", 0},
      {"", "a*", 0},
      {"a", "a*", 1},
      {"x[y", "*[[y", 1},   // '*[[' is a plain joker
      {"xy", "*[[y", 1},
      {"b", "*[b-a]", 0},   // a range that runs backwards adds nothing
      {"b", "*[a-c]", 1},
      {"-", "*[a-]", 1},    // '-' before the end of the class is a byte
      {"a", "*[a", 1},      // a class without "]" runs to the end
      {"ab", "*[a", 0},
      {"zzz.gif", "*[x-z]*[.]gif", 1},
      {"zzz.gif", "*[x-z]*[.]GIF", 1},
      {"host/a\x80z", "host/a*z", 1},
      {"host/\xc3\xa9", "host/\xc3\x89", 0},  // only ASCII letters fold
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
       "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*ac", 0},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
       "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*ab", 1},
  };
  for (const row& r : rows) {
    // match_pattern promises only non-zero for a match, so its answer is brought to 0 or 1 before
    // it is compared.
    EXPECT_EQ(match_pattern(r.text, r.pattern) != 0 ? 1 : 0, r.expected)
        << "text '" << r.text << "' pattern '" << r.pattern << "'";
  }
}

// The matcher as the rules read, one joker length after another.  The
// engine's matcher must agree with it on every input.
int reference_match(const char* text, const char* pattern) {
  // Folds A to Z alone by adding 32, 'G' (71) to 'g' (103), whatever the locale; bytes of 0x80 and
  // above stay as they are.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  if (*pattern == '\0') return *text == '\0';
  // The loop below would give the same answer, after trying each suffix of the text.
  if (pattern[0] == '*' && pattern[1] == '\0') return 1;
  if (*pattern == '*') {
    bool accepts[256];
    const char* rest;
    if (pattern[1] == '[' && pattern[2] != '[') {
      for (bool& a : accepts) a = false;
      const char* p = pattern + 2;
      while (*p != '\0' && *p != ']') {
        // Taken as unsigned so that a byte of 0x80 or above gives an index within the 256 entries.
        const auto a = static_cast<unsigned char>(*p);
        // A '-' makes a range only when a byte other than "]" follows it. In "[a-]" the test fails
        // at 'a', so 'a' is added alone and the next turn adds '-'. Reading p[2] stays inside the
        // string, since p[1] is known to be '-'.
        if (p[1] == '-' && p[2] != '\0' && p[2] != ']') {
          const auto b = static_cast<unsigned char>(p[2]);
          if (b > a) {
            for (unsigned c = a; c <= b; ++c) accepts[c] = true;
          }
          // Skips all three bytes even when the range runs backwards, so neither end of "b-a" gets
          // in as a single byte.
          p += 3;
        } else {
          accepts[a] = true;
          ++p;
        }
        // Skips one separator after an item. A "," standing where an item should begin, as in
        // "[,]", is therefore a member of the class.
        if (*p == ',' || *p == ';') ++p;
      }
      // Without a "]" the rest is empty, so the class must take the text to its end: "*[a" matches
      // "a" but not "ab".
      rest = *p == ']' ? p + 1 : p;
    } else {
      for (bool& a : accepts) a = true;
      // Both brackets of "*[[" belong to the joker, so "*[[y" leaves "y" as the rest and matches
      // "xy".
      rest = pattern[1] == '[' ? pattern + 3 : pattern + 1;
    }
    // Lets the joker take 0, 1, 2 and more bytes. The rest is tried before the end of the text is
    // tested, so that it also gets its chance at the empty suffix, which "a*" needs to match "a".
    for (const char* t = text;; ++t) {
      if (reference_match(t, rest)) return 1;
      if (*t == '\0' || !accepts[static_cast<unsigned char>(*t)]) return 0;
    }
  }
  if (*text == '\0') return 0;
  const char* p = pattern;
  const char* t = text;
  // Compares the fixed run up to the next joker or the end of the pattern. When the pattern ends
  // there, the recursive call accepts only if the text is used up too, which is how "abcd" fails
  // "a*b*c".
  while (*p != '\0' && *p != '*') {
    if (*t == '\0' || lower(*t) != lower(*p)) return 0;
    ++p;
    ++t;
  }
  return reference_match(t, p);
}

// The small alphabets are made of the bytes the rules treat specially, and '*' is listed twice so
// that jokers come up more often. Lengths of 0 to 8 keep the recursive matcher affordable over
// 50000 rounds.
TEST(MatchPattern, AgreesWithTheRecursiveRules) {
  std::mt19937 random(20240611);
  const char text_bytes[] = "aAb0-9[]";
  const char pattern_bytes[] = "aAb09**[]-,;";
  int matches = 0;
  for (int round = 0; round < 50000; ++round) {
    std::string text;
    std::string pattern;
    const int text_length = static_cast<int>(random() % 9);
    const int pattern_length = static_cast<int>(random() % 9);
    // The size less one leaves the terminator of the array out of the draw.
    for (int i = 0; i < text_length; ++i) text += text_bytes[random() % (sizeof text_bytes - 1)];
    for (int i = 0; i < pattern_length; ++i) {
      pattern += pattern_bytes[random() % (sizeof pattern_bytes - 1)];
    }
    const bool expected = reference_match(text.c_str(), pattern.c_str()) != 0;
    ASSERT_EQ(match_pattern(text.c_str(), pattern.c_str()) != 0, expected)
        << "text '" << text << "' pattern '" << pattern << "'";
    if (expected) ++matches;
  }
  // Both outcomes must occur often enough for the comparison to mean much.
  EXPECT_GT(matches, 1000);
  EXPECT_LT(matches, 49000);
}

// A list answers with the first of its patterns that match_pattern
// accepts, whatever shape each pattern has.
TEST(FilterList, FindMatchIsTheFirstPatternThatMatches) {
  std::mt19937 random(20261222);
  const char text_bytes[] = "aAb/.0";
  const char pattern_bytes[] = "aAb/.0**[]";
  int found = 0;
  for (int round = 0; round < 5000; ++round) {
    filter_list list;
    ASSERT_TRUE(list.allocate(min_filters));
    const int patterns = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < patterns; ++k) {
      std::string pattern;
      const int length = static_cast<int>(random() % 7);
      for (int i = 0; i < length; ++i) pattern += pattern_bytes[random() % (sizeof pattern_bytes - 1)];
      // Some patterns carry a byte after a terminator, which the slot drops.
      if (random() % 8 == 0) pattern += std::string("\0*", 2);
      list.add(pattern);
    }
    for (int t = 0; t < 8; ++t) {
      std::string text;
      const int length = static_cast<int>(random() % 7);
      for (int i = 0; i < length; ++i) text += text_bytes[random() % (sizeof text_bytes - 1)];
      int expected = -1;
      // Works from what the list stored, not from the strings passed to add, so bytes dropped
      // after a terminator do not count. The loop stops at the first hit because the order of
      // adding decides between several matches.
      for (int k = 0; k < list.count() && expected < 0; ++k) {
        if (match_pattern(text.c_str(), list.pattern(k)) != 0) expected = k;
      }
      ASSERT_EQ(list.find_match(text.c_str()), expected) << "text '" << text << "'";
      if (expected >= 0) ++found;
    }
  }
  // There are 5000 * 8 = 40000 texts, so these bounds ask for more than 5 percent of hits and more
  // than 5 percent of misses.
  EXPECT_GT(found, 2000);
  EXPECT_LT(found, 38000);
}

TEST(FilterList, PatternsWithoutSchemeTakeBothSchemes) {
  struct row {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const row rows[] = {
      {"web.a.xx/dir/*", "web.a.xx/dir/p.html", true},
      {"web.a.xx/dir/*", "https://web.a.xx/dir/p.html", true},
      {"web.a.xx/dir/*", "https://web.a.xx/other/p.html", false},
      {"web.a.xx/dir/p.html", "https://web.a.xx/dir/p.html", true},
      {"web.a.xx*", "https://web.a.xx:8443/x", true},
      {"*.zip", "https://web.a.xx/big.ZIP", true},
      {"*[a-z,.,/,:]", "https://web.a.xx/x", true},
      {"https://web.a.xx/*", "https://web.a.xx/p.html", true},
      {"HTTPS://Web.A.xx/*", "https://web.a.xx/p.html", true},
      {"https://web.a.xx/*", "web.a.xx/p.html", false},
      {"https://*", "web.a.xx/p.html", false},
      {"https://*", "https://b.xx/", true},
      {"https://web.a.xx:8443/*", "https://web.a.xx/p.html", false},
      // A link text holds no "http://", so such a pattern names no link.
      {"http://web.a.xx/*", "web.a.xx/p.html", false},
      {"http://web.a.xx/*", "https://web.a.xx/p.html", false},
      {"s://web.a.xx/*", "https://web.a.xx/p.html", false},
  };
  for (const row& r : rows) {
    filter_list list;
    ASSERT_TRUE(list.allocate(min_filters));
    // Fills slot 0 with a pattern that none of the texts match, so a hit must answer 1 and an
    // index stuck at 0 would show.
    ASSERT_TRUE(list.add("nothing.xx/*"));
    ASSERT_TRUE(list.add(r.pattern));
    EXPECT_EQ(list.find_match(r.text), r.matches ? 1 : -1)
        << "pattern '" << r.pattern << "' text '" << r.text << "'";
  }
}

// Copies the patterns into strings, so that lists compare by content and order instead of by
// pointer.
std::vector<std::string> patterns_of(const filter_list& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) out.emplace_back(list.pattern(i));
  return out;
}

TEST(FilterTokens, Table) {
  using texts = std::vector<std::string>;
  struct row {
    const char* token;
    bool is_filter;
    texts accept;
    texts refuse;
    bool refuse_by_default;
  };
  const row rows[] = {
      {"+web.host.xx/*", true, {"web.host.xx/*"}, {}, 0},
      {"web.host.xx/*.gif", true, {"web.host.xx/*.gif*"}, {}, 0},
      {"web.host.xx/a*", true, {"web.host.xx/a*"}, {}, 0},
      {"-*", true, {}, {}, 1},
      {"*", true, {"*"}, {}, 0},
      {"+*", true, {"*"}, {}, 0},
      {"-web.host.xx/private/*", true, {}, {"web.host.xx/private/*"}, 0},
      {"-*.zip", true, {}, {"*.zip"}, 0},
      {"-**", true, {}, {"**"}, 0},
      {"+", true, {}, {}, 0},
      {"-", true, {}, {}, 0},
      {"+plain", true, {"plain"}, {}, 0},
      {"www.host.xx/start.html", false, {}, {}, 0},
      {"http://host/", false, {}, {}, 0},
  };
  for (const row& r : rows) {
    filter_list accept;
    filter_list refuse;
    ASSERT_TRUE(accept.allocate(min_filters));
    ASSERT_TRUE(refuse.allocate(min_filters));
    bool refuse_by_default = false;
    EXPECT_EQ(is_filter_token(r.token), r.is_filter) << "token '" << r.token << "'";
    EXPECT_EQ(add_filter_token(r.token, accept, refuse, refuse_by_default), r.is_filter)
        << "token '" << r.token << "'";
    // Both lists are compared for every row, so a pattern that lands in the wrong list, or in
    // both, is caught.
    EXPECT_EQ(patterns_of(accept), r.accept) << "token '" << r.token << "'";
    EXPECT_EQ(patterns_of(refuse), r.refuse) << "token '" << r.token << "'";
    EXPECT_EQ(refuse_by_default, r.refuse_by_default) << "token '" << r.token << "'";
  }
}

TEST(FilterTokens, UrlListKeepsOrderAndSkipsStartAddresses) {
  filter_list accept;
  filter_list refuse;
  // Zero counts as min_filters, so the lists have room all the same.
  ASSERT_TRUE(accept.allocate(0));
  ASSERT_TRUE(refuse.allocate(0));
  bool refuse_by_default = false;
  // The leading, doubled and trailing spaces must not give empty tokens.
  add_url_list_filters("  www.a.xx/  +www.a.xx/*   -*.zip -* www.b.xx/*.gif http://c.xx/ +b* ",
                       accept, refuse, refuse_by_default);
  EXPECT_EQ(patterns_of(accept), (std::vector<std::string>{"www.a.xx/*", "www.b.xx/*.gif*", "b*"}));
  EXPECT_EQ(patterns_of(refuse), (std::vector<std::string>{"*.zip"}));
  EXPECT_TRUE(refuse_by_default);
  EXPECT_EQ(accept.find_match("www.a.xx/page.html"), 0);
  EXPECT_EQ(accept.find_match("www.b.xx/x/pic.GIF?v=2"), 1);
  EXPECT_EQ(accept.find_match("www.c.xx/"), -1);
  EXPECT_EQ(refuse.find_match("www.a.xx/big.ZIP"), 0);
}

TEST(FilterList, FullListIgnoresFurtherPatterns) {
  filter_list list;
  ASSERT_TRUE(list.allocate(5));  // fewer than the minimum: the minimum
  ASSERT_EQ(list.capacity(), min_filters);
  for (int i = 0; i < min_filters; ++i) {
    EXPECT_TRUE(list.add('p' + std::to_string(i) + "*")) << "pattern " << i;
  }
  EXPECT_FALSE(list.add("late*"));
  EXPECT_EQ(list.count(), min_filters);
  // The last slot still holds its own pattern, so the refused add did not write over it.
  EXPECT_STREQ(list.pattern(min_filters - 1), "p31*");
  EXPECT_EQ(list.find_match("late/x"), -1);

  filter_list big;
  ASSERT_TRUE(big.allocate(40));
  EXPECT_EQ(big.capacity(), 40);
}

TEST(FilterList, PatternsTooLongForASlotAreIgnored) {
  filter_list accept;
  filter_list refuse;
  ASSERT_TRUE(accept.allocate(min_filters));
  ASSERT_TRUE(refuse.allocate(min_filters));
  bool refuse_by_default = false;
  // 1023 characters and the terminator fill a slot exactly.
  const std::string longest(pattern_size - 1, 'x');
  EXPECT_TRUE(accept.add(longest));
  EXPECT_FALSE(accept.add(longest + "x"));
  ASSERT_EQ(accept.count(), 1);
  EXPECT_EQ(std::string(accept.pattern(0)), longest);

  // A bare token that fits only before its joker is appended is dropped.
  const std::string bare = std::string(pattern_size - 3, 'y') + "*z";
  // The token has 1021 + 2 = 1023 characters, and the appended "*" makes 1024. The answer is still
  // true, as it says that the token is a filter, not that it was stored.
  EXPECT_TRUE(add_filter_token(bare, accept, refuse, refuse_by_default));
  EXPECT_EQ(accept.count(), 1);
  EXPECT_TRUE(add_filter_token("-" + longest + "x", accept, refuse, refuse_by_default));
  EXPECT_EQ(refuse.count(), 0);
  // The sign is not stored, so a token of 1024 characters fits here.
  EXPECT_TRUE(add_filter_token("-" + longest, accept, refuse, refuse_by_default));
  EXPECT_EQ(refuse.count(), 1);
}

// A list that was never allocated has capacity 0, so add finds it full.
TEST(FilterList, UnallocatedListHoldsNothing) {
  filter_list list;
  EXPECT_FALSE(list.add("x*"));
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.find_match("x"), -1);
}

}  // namespace
}  // namespace corvane
