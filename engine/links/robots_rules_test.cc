/*
 * Checks which paths a crawler may fetch under given robots.txt texts, and the two text helpers
 * behind that judgement. Most tests are tables of rows that go through one checker, which parses
 * the row's text for its token and compares the verdict on its path with the expected one. Texts
 * with a zero byte, texts built to the read limit and very large texts are made in code and parsed
 * directly. Tests share no state, so they can run in any order.
 */
#include "engine/links/robots_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

namespace corvane {
namespace {

// One judgement: the text is parsed for the token and the path must come out as allowed says. The
// strings end at their first zero byte, so a text or path that holds one cannot be a row and needs
// a test that passes lengths.
struct judge_row {
  const char* name;
  const char* text;
  // Handed to parse as it stands, without going through product_token, so a row gives the bare
  // token. Versions such as "Corvane/2.1" appear only in the agent lines of the text.
  const char* token;
  const char* path;
  bool allowed;
};

// Parses afresh for each row, so no rule carries over from one row to the next. The caller passes
// the row count because the array arrives here as a bare pointer.
void check_rows(const judge_row* rows, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const judge_row& r = rows[i];
    const robots_rules rules = robots_rules::parse(r.text, r.token);
    // A failed EXPECT does not end the loop, so one run reports every wrong row. The message
    // carries the whole text because the rows share a single source line, and only the name and
    // text tell them apart.
    EXPECT_EQ(rules.allows(r.path), r.allowed)
        << r.name << ": token \"" << r.token << "\" path \"" << r.path << "\" in\n"
        << r.text;
  }
}

// Covers the choice of groups before any pattern length counts. In "own group refusing nothing"
// the empty Disallow adds no restriction, yet the group still counts as the crawler's own, so the
// "/" of the star group is not applied. In "blank lines do not end the agent lines" both agent
// lines head one group, so its "/" refuses "/a".
TEST(RobotsRules, Groups) {
  const judge_row rows[] = {
      {"no file", "", "Corvane", "/a", true},
      {"star group", "User-agent: *\nDisallow: /a\n", "Corvane", "/a", false},
      {"star group, other path", "User-agent: *\nDisallow: /a\n", "Corvane", "/b", true},
      {"other agent only", "User-agent: otherbot\nDisallow: /\n", "Corvane", "/a", true},
      {"own token over star", "User-agent: *\nDisallow: /\n\nUser-agent: Corvane\nDisallow: /x\n",
       "Corvane", "/a", true},
      {"own token over star, own rule", "User-agent: *\nDisallow: /\n\nUser-agent: Corvane\nDisallow: /x\n",
       "Corvane", "/x", false},
      {"own group before star", "User-agent: corvane\nDisallow: /x\n\nUser-agent: *\nDisallow: /\n",
       "Corvane", "/a", true},
      {"token case ignored", "User-agent: CORVANE\nDisallow: /x\n", "corvane", "/x", false},
      {"token with version", "User-agent: Corvane/2.1\nDisallow: /x\n", "Corvane", "/x", false},
      {"longer token is another agent", "User-agent: Corvanebot\nDisallow: /x\n", "Corvane", "/x",
       true},
      {"several agents in one group", "User-agent: a\nUser-agent: corvane\nUser-agent: b\nDisallow: /x\n",
       "Corvane", "/x", false},
      {"unknown line inside the agent lines",
       "User-agent: a\nCrawl-delay: 4\nUser-agent: corvane\nDisallow: /x\n", "Corvane", "/x", false},
      {"rule ends the agent lines", "User-agent: corvane\nDisallow: /x\nUser-agent: b\nDisallow: /y\n",
       "Corvane", "/y", true},
      {"own groups merged", "User-agent: corvane\nDisallow: /x\n\nUser-agent: *\nDisallow: /z\n\n"
       "User-agent: corvane\nDisallow: /y\n", "Corvane", "/y", false},
      {"star groups merged", "User-agent: *\nDisallow: /x\nUser-agent: a\nDisallow: /\n"
       "User-agent: *\nDisallow: /y\n", "Corvane", "/y", false},
      {"own group refusing nothing", "User-agent: corvane\nDisallow:\n\nUser-agent: *\nDisallow: /\n",
       "Corvane", "/a", true},
      {"blank lines do not end the agent lines",
       "User-agent: corvane\n\nUser-agent: *\nDisallow: /\n", "Corvane", "/a", false},
      {"own and star in one group", "User-agent: *\nUser-agent: corvane\nDisallow: /x\n", "Corvane",
       "/x", false},
      {"user agent given", "User-agent: Mozilla\nDisallow: /m\nUser-agent: corvane\nDisallow: /c\n",
       "Mozilla", "/m", false},
      {"user agent given, corvane group not ours",
       "User-agent: Mozilla\nDisallow: /m\nUser-agent: corvane\nDisallow: /c\n", "Mozilla", "/c", true},
      {"empty token takes star", "User-agent: *\nDisallow: /x\n", "", "/x", false},
      {"rule before any group", "Disallow: /x\nUser-agent: *\nDisallow: /y\n", "Corvane", "/x", true},
      {"empty disallow", "User-agent: *\nDisallow:\n", "Corvane", "/x", true},
      {"robots.txt always allowed", "User-agent: *\nDisallow: /\n", "Corvane", "/robots.txt", true},
      {"key case and blanks", "USER-AGENT : *\n  disallow\t:\t/x  \n", "Corvane", "/x", false},
  };
  check_rows(rows, std::size(rows));
}

// Pattern length decides, not the order of lines: "/d/ok" has 5 bytes against 3 for "/d/", so
// "/d/ok.html" is allowed whichever comes first. A joker counts as a byte too: "/p*" and "/pa"
// both weigh 3, and the tie goes to the Allow.
TEST(RobotsRules, LongestMatchWins) {
  const judge_row rows[] = {
      {"prefix", "User-agent: *\nDisallow: /d/\n", "Corvane", "/d/page.html", false},
      {"prefix only at the start", "User-agent: *\nDisallow: /d/\n", "Corvane", "/x/d/page.html", true},
      {"longer allow", "User-agent: *\nDisallow: /d/\nAllow: /d/ok\n", "Corvane", "/d/ok.html", true},
      {"longer allow, other file", "User-agent: *\nDisallow: /d/\nAllow: /d/ok\n", "Corvane",
       "/d/no.html", false},
      {"longer disallow", "User-agent: *\nAllow: /d/\nDisallow: /d/no\n", "Corvane", "/d/no.html",
       false},
      {"order does not matter", "User-agent: *\nAllow: /d/ok\nDisallow: /d/\n", "Corvane",
       "/d/ok.html", true},
      {"allow wins a tie", "User-agent: *\nDisallow: /page\nAllow: /page\n", "Corvane", "/page.html",
       true},
      {"allow wins a tie, either order", "User-agent: *\nAllow: /p*\nDisallow: /pa\n", "Corvane",
       "/page", true},
      {"query is part of the path", "User-agent: *\nDisallow: /s?q=\n", "Corvane", "/s?q=x", false},
      {"root", "User-agent: *\nDisallow: /\n", "Corvane", "/anything", false},
  };
  check_rows(rows, std::size(rows));
}

TEST(RobotsRules, JokersAndEnd) {
  const judge_row rows[] = {
      {"joker", "User-agent: *\nDisallow: /*.gif\n", "Corvane", "/a/b.gif", false},
      {"joker, prefix rule", "User-agent: *\nDisallow: /*.gif\n", "Corvane", "/a/b.gif.html", false},
      {"end", "User-agent: *\nDisallow: /*.gif$\n", "Corvane", "/a/b.gif", false},
      {"end, longer path", "User-agent: *\nDisallow: /*.gif$\n", "Corvane", "/a/b.gif.html", true},
      {"end without joker", "User-agent: *\nDisallow: /a$\n", "Corvane", "/a", false},
      {"end without joker, longer", "User-agent: *\nDisallow: /a$\n", "Corvane", "/ab", true},
      {"dollar inside is a byte", "User-agent: *\nDisallow: /a$b\n", "Corvane", "/a$b", false},
      {"two jokers", "User-agent: *\nDisallow: /*/x/*.html\n", "Corvane", "/p/q/x/r.html", false},
      {"two jokers, missing part", "User-agent: *\nDisallow: /*/x/*.html\n", "Corvane", "/p/q/r.html",
       true},
      {"jokers in a row", "User-agent: *\nDisallow: /a***b\n", "Corvane", "/aXb", false},
      {"final joker", "User-agent: *\nDisallow: /a*\n", "Corvane", "/a", false},
      {"joker then end", "User-agent: *\nDisallow: /a*$\n", "Corvane", "/abc", false},
      {"end runs do not overlap", "User-agent: *\nDisallow: /ab*ba$\n", "Corvane", "/aba", true},
      {"end after runs", "User-agent: *\nDisallow: /*ab*ba$\n", "Corvane", "/xabyba", false},
      {"repeated run found late", "User-agent: *\nDisallow: /*aab\n", "Corvane", "/aaaaab", false},
      {"overlapping run", "User-agent: *\nDisallow: /*abab\n", "Corvane", "/abaabab", false},
      {"joker pattern weight", "User-agent: *\nAllow: /*.html\nDisallow: /private/\n", "Corvane",
       "/private/a.html", false},
      {"joker pattern weight, longer allow", "User-agent: *\nAllow: /private/*.html\nDisallow: /private/\n",
       "Corvane", "/private/a.html", true},
  };
  check_rows(rows, std::size(rows));
}

// Rule and path are both normalised, so each kind of difference is tried on either side. An
// escaped slash is not a slash: "/a%2Fb" stays apart from "/a/b", since only unreserved characters
// are decoded.
TEST(RobotsRules, PercentEncoding) {
  const judge_row rows[] = {
      {"encoded unreserved in the rule", "User-agent: *\nDisallow: /foo/bar/%62%61%7A\n", "Corvane",
       "/foo/bar/baz", false},
      {"encoded unreserved in the path", "User-agent: *\nDisallow: /foo/bar/baz\n", "Corvane",
       "/foo/%62ar/baz", false},
      {"raw UTF-8 in the rule", "User-agent: *\nDisallow: /foo/bar/\xe3\x83\x84\n", "Corvane",
       "/foo/bar/%E3%83%84", false},
      {"raw UTF-8 in the path", "User-agent: *\nDisallow: /foo/bar/%E3%83%84\n", "Corvane",
       "/foo/bar/\xe3\x83\x84", false},
      {"escape digits in either case", "User-agent: *\nDisallow: /a%2fb\n", "Corvane", "/a%2Fb", false},
      {"reserved escape stays escaped", "User-agent: *\nDisallow: /a%2Fb\n", "Corvane", "/a/b", true},
      {"space in a path", "User-agent: *\nDisallow: /a b\n", "Corvane", "/a%20b", false},
      {"lone percent", "User-agent: *\nDisallow: /100%\n", "Corvane", "/100%", false},
  };
  check_rows(rows, std::size(rows));
}

// A hash cuts the line even inside a pattern: "/x#y" is read as "/x" and so refuses "/xz". Lines
// that are not understood must vanish without ending the group, which is why the Disallow after
// "Noindex" and "foo" still belongs to the star group.
TEST(RobotsRules, LinesAndComments) {
  const judge_row rows[] = {
      {"CR line ends", "User-agent: *\rDisallow: /x\r", "Corvane", "/x", false},
      {"CR LF line ends", "User-agent: *\r\nDisallow: /x\r\n", "Corvane", "/x", false},
      {"no final line end", "User-agent: *\nDisallow: /x", "Corvane", "/x", false},
      {"comment after a rule", "User-agent: * # all\nDisallow: /x # not x\n", "Corvane", "/x", false},
      {"comment line", "# Disallow: /x\nUser-agent: *\n#Disallow: /x\n", "Corvane", "/x", true},
      {"hash ends the pattern", "User-agent: *\nDisallow: /x#y\n", "Corvane", "/xz", false},
      {"unknown lines", "Sitemap: http://h/s.xml\nUser-agent: *\nNoindex: /x\nfoo\nDisallow: /y\n",
       "Corvane", "/x", true},
      {"line without colon", "User-agent: *\nDisallow /x\n", "Corvane", "/x", true},
  };
  check_rows(rows, std::size(rows));
}

TEST(RobotsRules, ZeroByteInsideARule) {
  static const char bytes[] = "User-agent: *\nDisallow: /a\0b\nDisallow: /c\n";
  // The length is given because a string made from the pointer alone would stop at the zero byte.
  // The 1 taken off is the literal's own terminator.
  const std::string text(bytes, sizeof bytes - 1);
  const robots_rules rules = robots_rules::parse(text, "Corvane");
  EXPECT_EQ(rules.rule_count(), 2u);
  EXPECT_FALSE(rules.allows(std::string_view("/a\0b", 4)));
  // Would be refused if the zero byte cut the pattern down to "/a".
  EXPECT_TRUE(rules.allows("/a"));
  EXPECT_FALSE(rules.allows("/c"));
}

TEST(RobotsRules, ProductToken) {
  // The token ends at the first byte that is no letter, "-" or "_", so the digit in "my-bot_2 x"
  // ends it. A leading blank is not skipped and gives an empty token.
  const std::pair<const char*, const char*> rows[] = {
      {"Mozilla/5.0 (X11; Linux)", "Mozilla"}, {"Corvane", "Corvane"}, {"my-bot_2 x", "my-bot_"},
      {"/x", ""}, {"", ""}, {" lead", ""},
  };
  for (const auto& [agent, token] : rows) EXPECT_EQ(product_token(agent), token) << agent;
}

TEST(RobotsRules, NormalForm) {
  // An escaped "*" or "$" keeps its escape, so "%2a" never turns into a joker. A "%" without two
  // hex digits after it is left as it is, not escaped again.
  const std::pair<const char*, const char*> rows[] = {
      {"/a%7e%7Eb", "/a~~b"},   {"/%e3%83", "/%E3%83"}, {"/\xe3", "/%E3"}, {"/a b", "/a%20b"},
      {"/%", "/%"},             {"/%4", "/%4"},         {"/%zz", "/%zz"},  {"/*$", "/*$"},
      {"/%2a%24", "/%2A%24"},   {"\x7f", "%7F"},
  };
  // One string serves all the rows, so a call that failed to clear it would leave the previous
  // result in front of the next.
  std::string out;
  for (const auto& [in, want] : rows) {
    robots_normal_form(in, out);
    EXPECT_EQ(out, want) << in;
  }
}

// Only the first robots_read_limit bytes count; a line cut at the limit is
// dropped rather than read as a shorter pattern.
TEST(RobotsRules, ReadLimit) {
  std::string text = "User-agent: *\nDisallow: /early\n";
  while (text.size() < robots_read_limit - 100) text += "# filler line of a long file\n";
  // The filler loop stops at least 71 bytes short of the limit, so this count cannot go below zero
  // and wrap around. The padding ends exactly 12 bytes before the limit.
  text += std::string(robots_read_limit - 12 - text.size() - 1, '#') + "\n";
  ASSERT_EQ(text.size(), robots_read_limit - 12);
  // The 12 bytes left hold just "Disallow: /c". Read as a whole line, that would refuse both
  // "/cut" and "/cut-here", which the checks below expect to be allowed.
  text += "Disallow: /cut-here\n";  // crosses the limit
  text += "Disallow: /late\n";
  const robots_rules rules = robots_rules::parse(text, "Corvane");
  EXPECT_FALSE(rules.allows("/early"));
  EXPECT_TRUE(rules.allows("/cut"));
  EXPECT_TRUE(rules.allows("/cut-here"));
  EXPECT_TRUE(rules.allows("/late"));

  // A line that ends exactly at the limit is whole.
  std::string exact = "User-agent: *\n";
  // The 13 bytes held back are the line end added here and the 12 bytes of "Disallow: /z", whose
  // last byte is then the last one read.
  exact += std::string(robots_read_limit - exact.size() - 13, '#') + "\n";
  exact += "Disallow: /z";
  ASSERT_EQ(exact.size(), robots_read_limit);
  exact += "\nDisallow: /late\n";
  const robots_rules at_limit = robots_rules::parse(exact, "Corvane");
  EXPECT_FALSE(at_limit.allows("/z"));
  EXPECT_TRUE(at_limit.allows("/late"));
}

// Hostile files: ten megabytes of rules, of jokers, of binary bytes.  Each
// is parsed and judged in bounded time.
TEST(RobotsRules, HostileFilesStayBounded) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string binary(10 * 1024 * 1024, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  std::string jokers = "User-agent: *\n";
  while (jokers.size() < 10 * 1024 * 1024) jokers += "Disallow: /*a*a*a*a*a*a*a*a*a*a*a*a*b\n";
  // About 400,000 bytes, which stays under the read limit, so the whole pattern with its 200,000
  // jokers is kept and judged.
  std::string one_long = "User-agent: *\nDisallow: /";
  for (int i = 0; i < 200000; ++i) one_long += "*a";
  one_long += "b\n";
  // Holds no "b", so every joker pattern here matches its runs of "a" and fails only at the end,
  // the costly case for a matcher that tries again from each joker.
  const std::string path = "/" + std::string(1000, 'a');
  // Pointers, because a list of strings would copy the large texts.
  for (const std::string* text : {&binary, &jokers, &one_long}) {
    const auto start = std::chrono::steady_clock::now();
    const robots_rules rules = robots_rules::parse(*text, "Corvane");
    for (int i = 0; i < 3; ++i) (void)rules.allows(path);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::seconds(10));
  }
  const robots_rules rules = robots_rules::parse(jokers, "Corvane");
  // Each joker line is longer than 30 bytes, so the 512,000 bytes read cannot hold more than
  // 17,066 of them.
  EXPECT_LE(rules.rule_count(), robots_read_limit / 30);
  EXPECT_TRUE(rules.allows(path));
  EXPECT_FALSE(rules.allows(path + "b"));
}

}  // namespace
}  // namespace corvane
