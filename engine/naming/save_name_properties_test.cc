// Properties of save names on generated links, each following from the
// naming rules without rebuilding a name: the shape every name has, the
// inputs that must give the same name (an escaped byte and the byte
// itself, a query or a decoded zero byte and nothing, a backslash and a
// "/" in the site layouts), the layouts that differ only in their top
// directory, and the random names that hang on the byte sum alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "engine/naming/naming_test_support.h"
#include "engine/naming/save_name.h"

namespace corvane {
namespace {

using testing::derive;
using testing::make_options;
using testing::printable;

constexpr std::size_t longest_name = save_name_size - 1;

// Pieces of generated paths: ordinary names, every character the rules
// treat specially, escapes (complete, cut short, of "/" and "\"), dot
// components and long runs.
const char* const path_pieces[] = {
    "/",     "//",    ".",    "..",     "./",      "../",   "\\",    "a",     "B",
    "index", "Index", ".html", ".HTM",  ".gif",    ".",     "doc",   "x-2",   "-",
    "9",     "%",     "%2",   "%20",    "%2F",     "%2e",   "%00",   "%5C",   "%3F",
    "%zz",   "?",     "?q=1", "#top",   "~",       ":",     "*",     " ",     "www.",
    "$",     "primary", "LongFileName", "e.x.t",   "\xe9",  "%E9",
};

std::string random_path(std::mt19937& rng) {
  std::string p = rng() % 4 != 0 ? "/" : "";
  const int n = static_cast<int>(rng() % 10);
  for (int i = 0; i < n; ++i) {
    if (rng() % 40 == 0) {
      p.append(100 + rng() % 700, static_cast<char>('a' + rng() % 26));
    } else {
      p += path_pieces[rng() % std::size(path_pieces)];
    }
  }
  return p;
}

std::string random_address(std::mt19937& rng) {
  static const char* const addresses[] = {
      "www.example.com", "Example.COM:8080", "$", "", "127.0.0.1:8080", "..", ".", "a\\b",
      "www.x", "www.", "host/sub", "h~o*s?t", "WWW.LongHostName.Example"};
  const unsigned pick = rng() % (std::size(addresses) + 1);
  if (pick == std::size(addresses)) return std::string(200 + rng() % 500, 'h');
  return addresses[pick];
}

std::string random_mirror(std::mt19937& rng) {
  switch (rng() % 5) {
    case 0:
    case 1: return "";
    case 2: return "m/";
    case 3: return "Mirror Dir/";
    default: return std::string(1 + rng() % 1000, 'M') + "/";
  }
}

const int structures[] = {0,   0,   0,   1,   2,    3,    4,    5,    99,   100,  101,  102,
                          103, 104, 105, 199, 200,  1000, 1001, 1003, 1004, 1099, 1100, 1105,
                          1199, 2000, 300, 7,  50,   98};

// The components of name between its "/"s.
std::vector<std::string> components(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// The name with every "%XX" that writes a control byte (00 to 1F, 7F)
// taken out.
std::string without_control_escapes(const std::string& name) {
  static const std::string upper_hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size() &&
        upper_hex.find(name[i + 2]) != std::string::npos &&
        (name[i + 1] == '0' || name[i + 1] == '1' ||
         (name[i + 1] == '7' && name[i + 2] == 'F'))) {
      i += 2;
      continue;
    }
    out.push_back(name[i]);
  }
  return out;
}

TEST(SaveNameProperties, EveryNameHasTheShapeOfOne) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 30000; ++round) {
    const int structure = structures[rng() % std::size(structures)];
    const bool short_names = rng() % 4 == 0;
    const std::string mirror = random_mirror(rng);
    const mirror_options o = make_options(structure, short_names, mirror.c_str());
    const std::string address = random_address(rng);
    const std::string path = random_path(rng);
    const std::string name = derive(address.c_str(), path.c_str(), o);
    const std::string where = "address '" + printable(address) + "' path '" + printable(path) +
                              "' N=" + std::to_string(structure) +
                              (short_names ? " short" : "") + " mirror of " +
                              std::to_string(mirror.size()) + ": '" + printable(name) + "'";
    ASSERT_EQ(derive(address.c_str(), path.c_str(), o), name) << where;
    if (address.empty() && path == "primary") {
      EXPECT_EQ(name, "primary.html");
      continue;
    }
    ASSERT_LE(name.size(), longest_name) << where;
    ASSERT_EQ(name.compare(0, mirror.size(), mirror), 0) << where;
    const std::string rest = name.substr(mirror.size());
    if (mirror.empty() && !rest.empty()) {
      EXPECT_NE(rest[0], '/') << where;
    }
    EXPECT_EQ(rest.find_first_of("~:\\*?"), std::string::npos) << where;
    for (const char c : rest) {
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << where;
    }
    const std::vector<std::string> parts = components(rest);
    for (const std::string& part : parts) {
      EXPECT_TRUE(part != "." && part != "..") << where;
    }
    // Layout 0 keeps the path's letter case; the others lower-case all
    // but the hexadecimal digits of an escaped control byte.
    if (structure % 100 != 0) {
      EXPECT_EQ(without_control_escapes(rest).find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                std::string::npos)
          << where;
    }
    const bool cut = name.size() == longest_name;
    if (short_names) {
      // Every component an 8.3 name: at most 8 characters, then at most
      // one "." and 3 more.
      for (const std::string& part : parts) {
        const std::size_t dot = part.find('.');
        EXPECT_LE(dot == std::string::npos ? part.size() : dot, 8u) << where;
        if (dot != std::string::npos) {
          EXPECT_EQ(part.find('.', dot + 1), std::string::npos) << where;
          EXPECT_LE(part.size() - dot - 1, 3u) << where;
        }
      }
    } else if (!cut) {
      // Every name has an extension, ".none" when the path gave none.
      EXPECT_NE(parts.back().find('.'), std::string::npos) << where;
    }
  }
}

// Paths without "%", "?" and zero bytes, so that escaping or cutting them
// is under the test's control.
std::string plain_path(std::mt19937& rng) {
  static const char* const pieces[] = {"/", "a", "B", "index", ".html", ".gif", "x-2", "~",
                                       ":", "*", " ", "\\", "\xe9", ".", "..", "doc", "Z"};
  std::string p = "/";
  const int n = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < n; ++i) p += pieces[rng() % std::size(pieces)];
  return p;
}

TEST(SaveNameProperties, EscapedBytesQueriesAndZeroBytes) {
  static const char hex[] = "0123456789abcdef0123456789ABCDEF";
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    const int structure = structures[rng() % std::size(structures)];
    const mirror_options o = make_options(structure, rng() % 4 == 0, rng() % 2 ? "m/" : "");
    const std::string address = rng() % 2 ? "Site.Test:8080" : "h";
    const std::string path = plain_path(rng);
    const std::string name = derive(address.c_str(), path.c_str(), o);
    // Any byte written as "%" and two hexadecimal digits of either case.
    std::string escaped;
    for (char c : path) {
      if (rng() % 3 == 0) {
        const auto b = static_cast<unsigned char>(c);
        const int upper = rng() % 2 ? 16 : 0;
        escaped += '%';
        escaped += hex[upper + (b >> 4)];
        escaped += hex[upper + (b & 15)];
      } else {
        escaped += c;
      }
    }
    const std::string where = "path '" + printable(path) + "' N=" + std::to_string(structure);
    EXPECT_EQ(derive(address.c_str(), escaped.c_str(), o), name) << where << " as '" << escaped << "'";
    EXPECT_EQ(derive(address.c_str(), (path + "?q=" + path).c_str(), o), name) << where;
    EXPECT_EQ(derive(address.c_str(), (path + "%00" + path).c_str(), o), name) << where;
    // In the site layouts a backslash is a "/".
    if (structure % 100 == 0) {
      // Not the first: a path that begins with a backslash is one that
      // does not begin with "/".
      std::string slashes = path;
      for (std::size_t i = 1; i < slashes.size(); ++i) {
        if (slashes[i] == '/' && rng() % 2 == 0) slashes[i] = '\\';
      }
      EXPECT_EQ(derive(address.c_str(), slashes.c_str(), o), name) << where << " as '" << slashes << "'";
    }
  }
}

// 101-105 and 199 put the site directory where 1-5 and 99 put "web/"; an
// odd thousands digit drops the top directory; the other digits above
// the hundreds change nothing.  (With the mirror path "m/", so that a name
// beginning with "/" keeps it.)
TEST(SaveNameProperties, LayoutsThatDifferInTheirTopDirectory) {
  const char* const addresses[] = {"Site.Test:8080", "www.example.com", "$", "h", "WWW.ABC.DEF.GHI"};
  const int layouts[] = {1, 2, 3, 4, 5, 7, 50, 99};
  std::mt19937 rng(3);
  for (int round = 0; round < 3000; ++round) {
    const char* address = addresses[rng() % std::size(addresses)];
    const std::string path = plain_path(rng);
    const bool short_names = rng() % 3 == 0;
    const int layout = layouts[rng() % std::size(layouts)];
    const auto name = [&](int structure) {
      return derive(address, path.c_str(), make_options(structure, short_names, "m/")).substr(2);
    };
    const std::string web = name(layout);
    const std::string where = std::string("address '") + address + "' path '" + printable(path) +
                              "' layout " + std::to_string(layout) + (short_names ? " short" : "");
    ASSERT_EQ(web.rfind("web/", 0), 0u) << where << ": " << web;
    const std::string below = web.substr(4);
    const std::string site = name(100 + layout);
    const std::size_t top = site.find('/');
    ASSERT_NE(top, std::string::npos) << where;
    EXPECT_EQ(site.substr(top + 1), below) << where << ": " << site;
    // The site directory is the one layout 0 uses.
    const std::string whole = derive(address, "/x", make_options(0, short_names));
    EXPECT_EQ(whole.substr(0, whole.find('/') + 1), site.substr(0, top + 1)) << where;
    EXPECT_EQ(name(2000 + layout), web) << where;
    EXPECT_EQ(name(300 + layout), site) << where;
    // Without a top directory a directory's name would be empty: it gets
    // ".none" instead of "index.html".
    const char last = path.back();
    if ((last != '/' && last != '\\') || below != (short_names ? "index.htm" : "index.html")) {
      EXPECT_EQ(name(1000 + layout), below) << where;
      EXPECT_EQ(name(1100 + layout), below) << where;
    } else {
      EXPECT_EQ(name(1000 + layout), short_names ? ".non" : ".none") << where;
    }
  }
}

// A random name hangs on the sum of the path's and the address's bytes,
// each taken as a signed value, and on nothing else but the extension.
TEST(SaveNameProperties, RandomNamesHangOnTheByteSum) {
  const mirror_options o = make_options(99);
  const struct {
    const char* address_1;
    const char* path_1;
    const char* address_2;
    const char* path_2;
    bool same;
  } rows[] = {
      {"h", "/ab.gif", "h", "/ba.gif", true},
      {"ab", "/x.gif", "ba", "/x.gif", true},
      {"h", "/x.gif", "", "/xh.gif", true},
      // 0xe9 counts as -23: with "x" (120) it sums to "a" (97).
      {"h", "/\xe9x.gif", "h", "/a.gif", true},
      {"h", "/a.gif", "h", "/b.gif", false},
      {"h", "/\xe9x.gif", "h", "/x\xe9.html", false},
  };
  for (const auto& r : rows) {
    const std::string one = derive(r.address_1, r.path_1, o);
    const std::string two = derive(r.address_2, r.path_2, o);
    ASSERT_EQ(one.size() >= 12 && two.size() >= 12, true) << one << " " << two;
    // "web/" and eight characters, then the extension.
    EXPECT_EQ(one.substr(0, 12) == two.substr(0, 12), r.same)
        << printable(one) << " and " << printable(two);
    EXPECT_EQ(one.substr(12), std::string(std::strrchr(r.path_1, '.')));
  }
}

}  // namespace
}  // namespace corvane
