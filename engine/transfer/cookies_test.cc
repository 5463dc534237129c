/*
 * Checks the cookie code from the outside, through its public functions and a jar's contents,
 * without a network or a clock. The date and matching tests feed tables of inputs to the free
 * functions. The jar tests put cookies in through Set-Cookie values or cookies.txt text, then read
 * them back as Cookie lines or saved text. Time is passed in on each jar call, so expiry is tested
 * by adding seconds to one constant. Within the two longer jar tests the order of the calls
 * matters, since later expectations rest on cookies stored earlier.
 */
#include "engine/transfer/cookies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// The expiry values in the tests are chosen around this: 1900000000 is still ahead of it, 1 is
// long past.
constexpr long long now = 1800000000;  // 2027-01-15

// The accepted rows give one instant in several notations: weekday short, long or absent, a
// two-digit year (94 read as 1994), the year last, a lower-case month and a one-digit hour. The
// refused rows each break one thing, such as day 32, hour 24 or the year 1600.
TEST(CookieDate, FormsServersSend) {
  struct row {
    const char* text;
    bool ok;
    long long when;
  };
  const row rows[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", true, 784111777},
      {"Sun Nov  6 08:49:37 1994", true, 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
      {"Wed, 21 Oct 2037 07:28:00 GMT", true, 2139722880},
      {"06 nov 1994 8:49:37", true, 784111777},
      {"Sun, 06 Nov 1994", false, 0},           // no time
      {"Sun, 32 Nov 1994 08:49:37 GMT", false, 0},
      {"Sun, 06 Nov 1600 08:49:37 GMT", false, 0},
      {"Sun, 06 Nov 1994 24:00:00 GMT", false, 0},
      {"", false, 0},
  };
  for (const row& r : rows) {
    // Starts at -1 so that the 1970 row, whose right answer is 0, passes only if the parser really
    // wrote the result.
    long long when = -1;
    EXPECT_EQ(parse_cookie_date(r.text, when), r.ok) << r.text;
    // For refused rows the 0 in the table is a filler; what the parser leaves in when is not
    // checked.
    if (r.ok) {
      EXPECT_EQ(when, r.when) << r.text;
    }
  }
}

TEST(CookieMatching, DomainsAndPaths) {
  struct domain_row {
    const char* host;
    const char* domain;
    bool match;
  };
  const domain_row domains[] = {
      {"example.com", "example.com", true},
      {"www.example.com", "example.com", true},
      {"a.b.example.com", "example.com", true},
      {"badexample.com", "example.com", false},
      {"example.com", "www.example.com", false},
      {"10.0.0.1", "0.0.1", false},  // an IP address has no subdomains
      {"10.0.0.1", "10.0.0.1", true},
  };
  for (const domain_row& r : domains) {
    EXPECT_EQ(domain_matches(r.host, r.domain), r.match) << r.host << " / " << r.domain;
  }
  struct path_row {
    const char* request;
    const char* cookie;
    bool match;
  };
  // A prefix counts only at a path boundary. After "/docs" the request may end, go on with "/" or
  // start its query, but "/docsets" goes on with "s" and fails. A cookie path of "/docs/" brings
  // its own boundary.
  const path_row paths[] = {
      {"/", "/", true},
      {"/docs", "/docs", true},
      {"/docs/", "/docs", true},
      {"/docs/a.html", "/docs", true},
      {"/docs/a.html", "/docs/", true},
      {"/docsets", "/docs", false},
      {"/doc", "/docs", false},
      {"/docs?x=1", "/docs", true},
      {"/other/docs", "/docs", false},
  };
  for (const path_row& r : paths) {
    EXPECT_EQ(path_matches(r.request, r.cookie), r.match) << r.request << " / " << r.cookie;
  }
}

// A Set-Cookie taken from one answer, then the Cookie line of requests.
TEST(CookieJar, SetCookieRulesOfRfc6265) {
  struct ask {
    const char* host;
    const char* path;
    bool secure;
    const char* line;  // the Cookie line expected
  };
  struct row {
    const char* name;
    const char* set_cookie;
    const char* host;  // the answering host (a port is dropped)
    const char* path;  // the request path of the answer
    bool secure;
    // The expected return value: whether the line was accepted, not whether a cookie is now in the
    // jar. The Max-Age=0 row is accepted and still leaves nothing to send.
    bool taken;
    // Left empty in rows where the return value alone is checked.
    std::vector<ask> asks;
  };
  // The foreign domain row also asks the answering host, to show that such a cookie is dropped
  // altogether and not kept as a host-only one. In the relative path row, "docs" lacks the leading
  // slash, so the directory of "/dir/page" is used and "/dir/x" gets the cookie while "/" does
  // not.
  const row rows[] = {
      {"host-only cookie",
       "a=1",
       "www.example.com:8080",
       "/docs/page.html",
       false,
       true,
       {{"www.example.com", "/docs/x", false, "a=1"},
        {"sub.www.example.com", "/docs/x", false, ""},
        {"www.example.com", "/other", false, ""}}},  // default path: the directory /docs
      {"domain cookie reaches subdomains",
       "a=1; Domain=.Example.COM; Path=/",
       "www.example.com",
       "/",
       false,
       true,
       {{"example.com", "/", false, "a=1"}, {"x.y.example.com", "/p", false, "a=1"},
        {"example.org", "/", false, ""}}},
      {"foreign domain refused", "a=1; Domain=other.com", "www.example.com", "/", false, false,
       {{"other.com", "/", false, ""}, {"www.example.com", "/", false, ""}}},
      {"one-label domain refused", "a=1; Domain=com", "www.example.com", "/", false, false, {}},
      {"domain of the host itself is host-only", "a=1; Domain=localhost", "localhost", "/", false,
       true, {{"localhost", "/", false, "a=1"}}},
      {"secure cookie only over https", "a=1; Secure; Path=/", "example.com", "/", true, true,
       {{"example.com", "/", true, "a=1"}, {"example.com", "/", false, ""}}},
      {"secure cookie from plain http refused", "a=1; Secure", "example.com", "/", false, false,
       {}},
      {"max-age before expires", "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60",
       "example.com", "/", false, true, {{"example.com", "/", false, "a=1"}}},
      {"expires in the past", "a=1; Expires=Thu, 01 Jan 1970 00:00:10 GMT", "example.com", "/",
       false, true, {{"example.com", "/", false, ""}}},
      {"max-age zero", "a=1; Max-Age=0", "example.com", "/", false, true,
       {{"example.com", "/", false, ""}}},
      {"bad max-age ignored", "a=1; Max-Age=soon; Path=/", "example.com", "/", false, true,
       {{"example.com", "/", false, "a=1"}}},
      {"relative path attribute takes the default", "a=1; Path=docs", "example.com",
       "/dir/page", false, true,
       {{"example.com", "/dir/x", false, "a=1"}, {"example.com", "/", false, ""}}},
      {"no equals sign", "just-a-name", "example.com", "/", false, false, {}},
      {"empty name", "=value", "example.com", "/", false, false, {}},
      {"spaces trimmed, empty value kept", "  a  =  ; Path=/", "example.com", "/", false, true,
       {{"example.com", "/x", false, "a="}}},
      {"line end in the value", "a=1\r\nX-Evil: 1", "example.com", "/", false, false, {}},
      {"cookie on an IP address", "a=1; Domain=0.0.1", "10.0.0.1", "/", false, false, {}},
  };
  for (const row& r : rows) {
    // A new jar for each row, so that a cookie left by one row cannot answer the requests of
    // another.
    cookie_jar jar;
    EXPECT_EQ(jar.take_set_cookie(r.set_cookie, r.host, r.path, r.secure, now), r.taken) << r.name;
    for (const ask& a : r.asks) {
      EXPECT_EQ(jar.cookie_line(a.host, a.path, a.secure, now), a.line)
          << r.name << ": " << a.host << a.path;
    }
  }
}

TEST(CookieJar, ReplacementOrderAndBounds) {
  cookie_jar jar;
  EXPECT_TRUE(jar.take_set_cookie("id=old; Path=/", "example.com", "/", false, now));
  EXPECT_TRUE(jar.take_set_cookie("short=1; Path=/", "example.com", "/", false, now));
  EXPECT_TRUE(jar.take_set_cookie("long=2; Path=/docs/api", "example.com", "/", false, now));
  EXPECT_TRUE(jar.take_set_cookie("id=new; Path=/", "example.com", "/", false, now));
  // The longest path first, then the oldest; a replaced cookie is new.
  EXPECT_EQ(jar.cookie_line("example.com", "/docs/api/x", false, now), "long=2; short=1; id=new");
  // The same name under another path is another cookie.
  EXPECT_TRUE(jar.take_set_cookie("id=deep; Path=/docs", "example.com", "/", false, now));
  // Both id cookies are sent, the one with the longer path in front. The cookie for "/docs/api"
  // stays out because "/docs/x" is not below it.
  EXPECT_EQ(jar.cookie_line("example.com", "/docs/x", false, now), "id=deep; short=1; id=new");
  // Expiring it removes it; an expiry later on makes it end then.
  EXPECT_TRUE(jar.take_set_cookie("id=gone; Path=/; Max-Age=0", "example.com", "/", false, now));
  EXPECT_TRUE(jar.take_set_cookie("short=1; Path=/; Max-Age=10", "example.com", "/", false, now));
  EXPECT_EQ(jar.cookie_line("example.com", "/", false, now), "short=1");
  // Stored at now with Max-Age=10, the cookie is already gone at now + 10: the second of expiry
  // itself counts as expired.
  EXPECT_EQ(jar.cookie_line("example.com", "/", false, now + 10), "");

  // With the one-byte name this makes 4097 bytes, one over max_cookie_size, while the whole line
  // stays well under max_set_cookie_size. The next check is the reverse: a tiny cookie in a line
  // that is too long.
  const std::string big(max_cookie_size, 'v');
  EXPECT_FALSE(jar.take_set_cookie("n=" + big, "example.com", "/", false, now));
  EXPECT_FALSE(jar.take_set_cookie("n=1; x=" + std::string(100 * 1024, 'x'), "example.com", "/",
                                   false, now));
  cookie_jar many;
  // Stores c0 to c3009, ten more than fit, so c0 to c9 are pushed out and c10 becomes the front.
  for (std::size_t i = 0; i < max_cookies + 10; ++i) {
    ASSERT_TRUE(many.take_set_cookie("c" + std::to_string(i) + "=1", "example.com", "/", false, now));
  }
  EXPECT_EQ(many.cookies().size(), max_cookies);
  EXPECT_EQ(many.cookies().front().name, "c10");  // the oldest went first
}

TEST(CookieJar, CookiesTxtLoadedAndSaved) {
  // Line numbers count comments and blank lines too, so the first bad line, "only three fields",
  // is number 8. The tok line has a tab inside its value and ends in "\r\n": the value must keep
  // the tab and lose the "\r". The "#HttpOnly_" line starts like a comment but must load as a
  // cookie.
  const std::string text =
      "# Netscape HTTP Cookie File\n"
      "# http://curl.haxx.se/rfc/cookie_spec.html\r\n"
      "\n"
      ".example.com\tTRUE\t/\tFALSE\t0\tsid\tabc\n"
      "www.example.com\tFALSE\t/docs\tTRUE\t1900000000\ttok\tx\ty\r\n"
      "#HttpOnly_login.example.com\tFALSE\t/\tFALSE\t0\th\t1\n"
      "example.com\tFALSE\t/\tFALSE\t1\told\t1\n"  // expired long ago
      "only\tthree\tfields\n"
      "example.com\tYES\t/\tFALSE\t0\tbad\t1\n"
      "example.com\tFALSE\tnoslash\tFALSE\t0\tbad\t1\n"
      "example.com\tFALSE\t/\tFALSE\tsoon\tbad\t1\n"
      "example.com\tFALSE\t/\tFALSE\t0\t\tnoname\n"
      "   \n";
  cookie_jar jar;
  std::vector<int> bad;
  jar.load_text(text, now, bad);
  EXPECT_EQ(bad, (std::vector<int>{8, 9, 10, 11, 12}));
  // sid, tok and h. The cookie that expired at 1 is neither loaded nor reported as bad.
  ASSERT_EQ(jar.cookies().size(), 3u);
  EXPECT_EQ(jar.cookie_line("a.example.com", "/", false, now), "sid=abc");
  // tok was loaded after sid but has the longer path, so it goes first.
  EXPECT_EQ(jar.cookie_line("www.example.com", "/docs/p", true, now), "tok=x\ty; sid=abc");
  EXPECT_EQ(jar.cookie_line("www.example.com", "/docs/p", false, now), "sid=abc");
  EXPECT_EQ(jar.cookie_line("sub.login.example.com", "/", false, now), "sid=abc");
  EXPECT_EQ(jar.cookie_line("login.example.com", "/", false, now), "sid=abc; h=1");

  EXPECT_TRUE(jar.take_set_cookie("new=1; Max-Age=100", "example.com", "/", false, now));
  const std::string saved = jar.save_text(now);
  // The header comment ends with a blank line; skipping past the first one leaves the cookie
  // lines, oldest first. The Max-Age of 100 has become an absolute expiry time.
  EXPECT_EQ(saved.substr(saved.find("\n\n") + 2),
            ".example.com\tTRUE\t/\tFALSE\t0\tsid\tabc\n"
            "www.example.com\tFALSE\t/docs\tTRUE\t1900000000\ttok\tx\ty\n"
            "#HttpOnly_login.example.com\tFALSE\t/\tFALSE\t0\th\t1\n"
            "example.com\tFALSE\t/\tFALSE\t" + std::to_string(now + 100) + "\tnew\t1\n");
  EXPECT_EQ(jar.save_text(now + 100).find("new"), std::string::npos);
  cookie_jar back;
  std::vector<int> none;
  back.load_text(saved, now, none);
  EXPECT_TRUE(none.empty());
  // Loading the saved text and saving it again must give the same bytes, so no field, flag or
  // ordering is lost on the way.
  EXPECT_EQ(back.save_text(now), saved);
}

}  // namespace
}  // namespace corvane
