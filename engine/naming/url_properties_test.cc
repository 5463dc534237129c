// Properties of link resolution, parent-segment collapsing and relative
// links on generated texts, each following from the rules without
// resolving a link the way the engine does: results fit their limits and
// resolve to themselves, the kinds never followed are refused in any
// letter case, collapsed paths hold no parent segment and stay collapsed,
// and a relative link followed from its origin's directory leads to its
// target.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "engine/naming/naming_test_support.h"
#include "engine/naming/relative_link.h"
#include "engine/naming/url.h"

namespace corvane {
namespace {

using testing::printable;

const char* const link_pieces[] = {
    "/",    "//",  "/",   ".",    "..",    "./",      "../",     "/..",  "/.",   "\\",
    "a",    "B",   "index", "Index", ".html", ".HTM",  ".gif",    "doc",  "x-2",  "-",
    "%",    "%2",  "%20", "%2F",  "?",     "?q=1",    "?a=../b", "#top", "~",    ":",
    "*",    " ",   "www.", "$",   "C:",    "LongFileName", "e.x.t", "http", "x:y", "ftp:"};

std::string random_text(std::mt19937& rng, int max_pieces) {
  std::string s;
  const int n = static_cast<int>(rng() % static_cast<unsigned>(max_pieces + 1));
  for (int i = 0; i < n; ++i) {
    if (rng() % 40 == 0) {
      s.append(100 + rng() % 700, static_cast<char>('a' + rng() % 26));
    } else {
      s += link_pieces[rng() % std::size(link_pieces)];
    }
  }
  return s;
}

// The link in its three parts: 0 and the two texts when followed, -1
// alone when refused.
struct resolved {
  int result = -1;
  std::string host;
  std::string path;
  bool operator==(const resolved&) const = default;
};

resolved resolve(const std::string& link, const std::string& base_host,
                 const std::string& base_path) {
  char host[url_text_size] = "";
  char path[url_text_size] = "";
  resolved r;
  r.result = resolve_link(link.c_str(), base_host.c_str(), base_path.c_str(), host, path);
  if (r.result == 0) {
    r.host = host;
    r.path = path;
  }
  return r;
}

// A "/.." followed by "/" or by the end of the text.
bool has_parent_segment(const std::string& path) {
  for (std::size_t at = path.find("/.."); at != std::string::npos; at = path.find("/..", at + 1)) {
    if (at + 3 == path.size() || path[at + 3] == '/') return true;
  }
  return false;
}

TEST(ResolveLinkProperties, ResultsFitAndResolveToThemselves) {
  static const char* const starts[] = {"",        "http://", "HTTP://",     "file://", "file:///",
                                       "mailto:", "News:",   "javascript:", "//",      "///",
                                       "data:",   "a:",      "tel:+3",      "ftp://",  "/",
                                       "../",     "./",      "?",           "#",       "x:/y",
                                       "HTTP:/",  "http://$", "file:"};
  static const char* const hosts[] = {"www.Example.com", "$", "", "127.0.0.1:8080", "h", "H"};
  std::mt19937 rng(99);
  int followed = 0;
  for (int round = 0; round < 60000; ++round) {
    std::string link = starts[rng() % std::size(starts)];
    link += random_text(rng, 8);
    std::string base_host = hosts[rng() % std::size(hosts)];
    if (rng() % 30 == 0) base_host = std::string(500 + rng() % 30, 'b');
    std::string base_path = random_text(rng, 4);
    if (rng() % 10 != 0) base_path.insert(0, "/");
    const resolved r = resolve(link, base_host, base_path);
    if (r.result != 0) {
      ASSERT_EQ(r.result, -1);
      continue;
    }
    ++followed;
    const std::string where = "link '" + printable(link) + "' on '" + printable(base_host) +
                              "' '" + printable(base_path) + "' gives '" + printable(r.host) +
                              "' '" + printable(r.path) + "'";
    ASSERT_LE(r.host.size(), max_host_length) << where;
    ASSERT_LE(r.path.size(), url_text_size - 1) << where;
    EXPECT_EQ(r.host.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << where;
    // The result written as an absolute address names the same document.
    if (r.host != "$" && !r.path.empty() && r.path[0] == '/') {
      EXPECT_EQ(resolve("http://" + r.host + r.path, "other", "/x/y.html"), r) << where;
    }
    if (r.host == "$" && !r.path.empty() && r.path.find('\\') == std::string::npos) {
      EXPECT_EQ(resolve("file://" + r.path, "other", "/x/y.html"), r) << where;
    }
    // An absolute path on the same host stays as it is, unless it reads as
    // another kind of link: a network path or one holding ":/".
    const bool network_path = r.path.size() > 2 && r.path.compare(0, 2, "//") == 0 &&
                              r.path[2] != '/' && r.host != "$";
    if (!r.path.empty() && r.path[0] == '/' && !network_path &&
        r.path.find(":/") == std::string::npos) {
      EXPECT_EQ(resolve(r.path, r.host, "/x/y.html"), r) << where;
    }
    // A relative link has its parent segments collapsed.
    const bool relative = !link.empty() && link[0] != '/' && link.find(":/") == std::string::npos;
    if (relative) {
      EXPECT_FALSE(has_parent_segment(r.path)) << where;
    }
  }
  EXPECT_GT(followed, 10000);
}

TEST(ResolveLinkProperties, KindsNeverFollowedInAnyCase) {
  static const char* const refused[] = {"mailto:", "news:", "javascript:"};
  std::mt19937 rng(5);
  for (int round = 0; round < 5000; ++round) {
    std::string link = refused[rng() % std::size(refused)];
    for (char& c : link) {
      if (rng() % 2 == 0) c = to_upper_ascii(c);
    }
    link += random_text(rng, 4);
    EXPECT_EQ(resolve(link, "h", "/d/p.html").result, -1) << "link '" << printable(link) << "'";
  }
}

std::string collapsed(std::string path) {
  std::vector<char> text(path.begin(), path.end());
  text.push_back('\0');
  collapse_parent_segments(text.data());
  return text.data();
}

TEST(CollapseParentSegmentsProperties, NoParentLeftAndStable) {
  static const char* const pieces[] = {"/", "..", ".", "a", "bc", "/..", "/../", "...", "x..", "//"};
  std::mt19937 rng(5);
  for (int round = 0; round < 60000; ++round) {
    std::string p = rng() % 4 != 0 ? "/" : "";
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) p += pieces[rng() % std::size(pieces)];
    if (rng() % 50 == 0) p += std::string(900 + rng() % 100, 'z');
    if (p.size() > url_text_size - 1) p.resize(url_text_size - 1);
    const std::string once = collapsed(p);
    ASSERT_LE(once.size(), p.size()) << "path '" << p << "'";
    EXPECT_FALSE(has_parent_segment(once)) << "path '" << p << "' gives '" << once << "'";
    EXPECT_EQ(collapsed(once), once) << "path '" << p << "'";
    if (!has_parent_segment(p)) {
      EXPECT_EQ(once, p);
    }
  }
}

// The file that a relative link leads to from origin: the link appended to
// the origin's directory, parent segments collapsed; each name read with
// one leading "/".
std::string follow(const std::string& origin, const std::string& link) {
  std::string base = "/" + (origin.rfind('/', 0) == 0 ? origin.substr(1) : origin);
  base.erase(base.rfind('/') + 1);
  return collapsed(base + link);
}

std::string lower(std::string s) {
  for (char& c : s) c = to_lower_ascii(c);
  return s;
}

TEST(MakeRelativeLinkProperties, LinksLeadToTheirTargets) {
  static const char* const pieces[] = {"a", "A", "b", "c", "cpp", "Cpp", "x.html", "index.html",
                                       "-", "d", "ab", "abc"};
  std::mt19937 rng(11);
  auto name = [&rng] {
    std::string s = rng() % 3 == 0 ? "/" : "";
    const int n = static_cast<int>(rng() % 7);
    for (int i = 0; i < n; ++i) {
      s += pieces[rng() % std::size(pieces)];
      if (i + 1 < n || rng() % 4 == 0) s += rng() % 15 == 0 ? "//" : "/";
    }
    if (rng() % 40 == 0) {
      for (int i = 0; i < 100; ++i) s += "d/";
    }
    return s;
  };
  for (int round = 0; round < 60000; ++round) {
    const std::string origin = name();
    std::string target = rng() % 3 == 0 ? origin.substr(0, origin.size() / 2) + name() : name();
    // Save names never begin with two "/".
    if (target.rfind("//", 0) == 0) target.erase(0, 1);
    if (rng() % 4 == 0) {
      for (char& c : target) {
        if (rng() % 2 == 0) c = to_upper_ascii(c);
      }
    }
    char out[relative_link_size];
    ASSERT_EQ(make_relative_link(out, target.c_str(), origin.c_str()), 0);
    const std::string link = out;
    const std::string where = "origin '" + origin + "' target '" + target + "' link '" + link + "'";
    // Cut at 1023 characters, a link leads nowhere in particular.
    if (link.size() == relative_link_size - 1) continue;
    const std::string wanted = '/' + (target.rfind('/', 0) == 0 ? target.substr(1) : target);
    EXPECT_EQ(lower(follow(origin, link)), lower(wanted)) << where;
    // After its climbs the link is the end of the target, letters as
    // written there.
    const std::size_t climbs = link.rfind("../");
    const std::string tail = climbs == std::string::npos ? link : link.substr(climbs + 3);
    EXPECT_TRUE(target.size() >= tail.size() &&
                target.compare(target.size() - tail.size(), tail.size(), tail) == 0)
        << where;
  }
}

}  // namespace
}  // namespace corvane
