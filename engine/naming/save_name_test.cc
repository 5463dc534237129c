#include "engine/naming/save_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "engine/options/command_line.h"

namespace corvane {
namespace {

// structure is the number of option N, mapped as the option letters map it.
mirror_options make_options(int structure, bool short_names = false, const char* mirror = "") {
  mirror_options o;
  o.structure = structure_of_number(structure);
  o.short_names = short_names;
  (void)copy_text(o.mirror_path, mirror);
  return o;
}

std::string derive(const char* address, const char* path, const mirror_options& o,
                   const link_table* t = nullptr) {
  char out[save_name_size];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(derive_save_name(address, path, out, o, t, t ? t->count : 0), 0);
  return out;
}

// Derives the name and records the link as the crawl does: a name already
// in the table is not added again.
std::string record(link_table& t, const mirror_options& o, const char* address,
                   const char* path) {
  const std::string name = derive(address, path, o, &t);
  if (find_by_save_name(t, name.c_str()) == nullptr) {
    link_entry* e = append_entry(t, address, path, name.c_str(), nullptr);
    EXPECT_NE(e, nullptr);
    if (e != nullptr) ++t.count;
  }
  return name;
}

struct name_row {
  const char* address;
  const char* path;
  int structure;
  bool short_names;
  const char* mirror;
  const char* expected;
};

void check_rows(const name_row* rows, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const name_row& r = rows[i];
    EXPECT_EQ(derive(r.address, r.path, make_options(r.structure, r.short_names, r.mirror)),
              r.expected)
        << "address '" << r.address << "' path '" << r.path << "' N=" << r.structure
        << " short=" << r.short_names << " mirror '" << r.mirror << "'";
  }
}

TEST(DeriveSaveName, Layouts) {
  const char* site = "Site.Test:8080";
  const char* docs = "/Docs/Read%20Me.HTML?x=1";
  const name_row rows[] = {
      {site, docs, 0, false, "", "site.test_8080/Docs/Read Me.HTML"},
      {site, docs, 1, false, "", "web/read me.html"},
      {site, docs, 2, false, "", "web/html/read me.html"},
      {site, docs, 104, false, "", "site.test_8080/read me.html"},
      {site, docs, 1003, false, "", "read me.html"},
      {site, docs, 0, false, "mirror/", "mirror/site.test_8080/Docs/Read Me.HTML"},
      {site, docs, 100, false, "m/", "m//Docs/Read Me.HTML"},
      {site, docs, 99, false, "", "web/q-0g_367.html"},
      {site, docs, 199, false, "", "site.test_8080/q-0g_367.html"},
      {site, "/img/Logo.GIF", 1, false, "", "web/images/logo.gif"},
      {site, "/img/Logo.GIF", 2, false, "", "web/images/logo.gif"},
      {site, "/img/Logo.GIF", 3, false, "", "web/logo.gif"},
      {site, "/img/Logo.GIF", 4, false, "", "web/gif/logo.gif"},
      {site, "/img/Logo.GIF", 5, false, "", "web/gif/logo.gif"},
      {site, "/img/Logo.GIF", 7, false, "", "web/logo.gif"},
      {site, "/img/Logo.GIF", 98, false, "", "web/logo.gif"},
      {site, "/img/Logo.GIF", 99, false, "", "web/tjolx2iu.gif"},
      {site, "/img/Logo.GIF", 1101, false, "", "images/logo.gif"},
      {site, "/img/Logo", 4, false, "", "web/logo.none"},
      {site, "/img/Logo", 5, false, "", "web/html/logo.none"},
      {site, "/dir/", 1, false, "", "web/index.html"},
      {site, "/dir/", 2, false, "", "web/html/index.html"},
      {site, "/dir/", 5, false, "", "web/html/index.html"},
      {site, "/dir/", 0, false, "", "site.test_8080/dir/index.html"},
      {site, "/dir/", 99, false, "", "web/7rpy79mm.none"},
      {site, "/dir/readme", 2, false, "", "web/html/readme.none"},
      {site, "/x.cgi", 2, false, "", "web/html/x.cgi"},
      {site, "/x.tar.gz", 4, false, "", "web/gz/x.tar.gz"},
      {site, "/x.", 4, false, "", "web//x."},
      {site, "/x", 200, false, "", "site.test_8080/x.none"},
      {"web", "/doc.old/readme", 0, false, "", "web/doc.old/readme.none"},
      {"h", "/doc.old/readme", 1, false, "", "web/readme.none"},
  };
  check_rows(rows, std::size(rows));
}

TEST(DeriveSaveName, RootEntryAndAddresses) {
  const name_row rows[] = {
      {"", "primary", 0, false, "m/", "primary.html"},
      {"", "primary", 1, true, "m/", "primary.html"},
      {"", "primary", 100, false, "", "primary.html"},
      {"x", "primary", 0, false, "", "x/primary.none"},
      {"", "Primary", 0, false, "", "Primary.none"},
      // "www." is dropped only with short names, and only from a longer address.
      {"www.abcdefghijklmnop", "/x.html", 0, true, "", "abcdefgh/x.htm"},
      {"WWW.abcd.efghijklmn", "/x.html", 0, true, "", "abcd.efg/x.htm"},
      {"www.", "/x.html", 0, true, "", "www/x.htm"},
      {"www.abcdefghijklmnop", "/x.html", 0, false, "", "www.abcdefghijklmnop/x.html"},
      {"www.abcdefghijklmnop", "/x.html", 101, true, "", "abcdefgh/x.htm"},
      // A local file in every layout.
      {"$", "/home/u/a.gif", 0, false, "", "localhost/home/u/a.gif"},
      {"$", "/home/u/a.gif", 0, true, "", "local/home/u/a.gif"},
      {"$", "/home/u/a.gif", 1, false, "", "web/images/a.gif"},
      {"$", "/home/u/a.gif", 101, false, "", "localhost/images/a.gif"},
      {"$", "/home/u/a.gif", 102, true, "", "local/images/a.gif"},
      {"$", "/home/u/a.gif", 103, false, "", "localhost/a.gif"},
      {"$", "/home/u/a.gif", 104, false, "", "localhost/gif/a.gif"},
      {"$", "/home/u/a.gif", 105, true, "", "local/gif/a.gif"},
      {"$", "/home/u/a.gif", 199, false, "", "localhost/1n3406yf.gif"},
      {"$", "/home/u/a.gif", 199, true, "", "local/1n3406yf.gif"},
      {"$", "/home/u/a.gif", 100, false, "m/", "m//home/u/a.gif"},
      {"$", "/home/u/a.gif", 1003, false, "", "a.gif"},
  };
  check_rows(rows, std::size(rows));
}

TEST(DeriveSaveName, PathDecodingAndCharacters) {
  const name_row rows[] = {
      {"h", "/a.html?x=1&y=/z", 1, false, "", "web/a.html"},
      {"h", "/%41b.html", 0, false, "", "h/Ab.html"},
      {"h", "/%41b.html", 1, false, "", "web/ab.html"},
      {"h", "/%41b.html", 100, false, "m/", "m//Ab.html"},
      {"h", "/a%2Fb.html", 0, false, "", "h/a/b.html"},
      {"h", "/a%2fb/c.html", 1, false, "", "web/c.html"},
      {"h", "/a%zz.html", 0, false, "", "h/a.none"},  // "%zz" gives a zero byte
      {"h", "/a%4", 0, false, "", "h/a@.none"},
      {"h", "/a%5Cb.gif", 0, false, "", "h/a/b.gif"},
      {"h", "/a%5Cb.gif", 1, false, "", "web/images/b.gif"},
      {"h", "/~user/x*y%3F.html", 0, false, "", "h/_user/x_y_.html"},
      {"h", "./x.html", 0, false, "", "h/x.html"},
      {"h", "x.html", 0, false, "", "h/x.html"},
      {"h:81", "/x:y.html", 1, false, "", "web/x_y.html"},
  };
  check_rows(rows, std::size(rows));
}

TEST(DeriveSaveName, ShortNames) {
  const name_row rows[] = {
      {"h", "/longfilename.html", 1, true, "", "web/longfile.htm"},
      {"h", "/my.file.name.html", 1, true, "", "web/my.htm"},
      {"h", "/.htaccess", 1, true, "", "web/images/.hta"},
      {"h", "/abcdefghij", 1, true, "", "web/abcdefgh.non"},
      {"h", "/some dir/a b c.html", 0, true, "", "h/somedir/abc.htm"},
      {"longhostname.example", "/directory.with.dots/x.jpeg", 0, true, "",
       "longhost/director.dot/x.jpe"},
  };
  check_rows(rows, std::size(rows));
}

TEST(ShortNames, Components) {
  const struct {
    const char* in;
    const char* component;
    const char* path;
  } rows[] = {
      {"longfilename.html", "longfile.htm", "longfile.htm"},
      {"my.file.name.html", "my.htm", "my.htm"},
      {".htaccess", ".hta", ".hta"},
      {"abcdefghij", "abcdefgh", "abcdefgh"},
      {"a b.c d e f", "ab.cde", "ab.cde"},
      {"x.", "x", "x"},
      {"", "", ""},
      {"web/longfilename.html", nullptr, "web/longfile.htm"},
      {"a//b/", nullptr, "a//b/"},
  };
  for (const auto& r : rows) {
    char out[save_name_size];
    if (r.component != nullptr) {
      short_component_name(out, r.in);
      EXPECT_STREQ(out, r.component) << "component '" << r.in << "'";
    }
    short_path_name(out, r.in);
    EXPECT_STREQ(out, r.path) << "path '" << r.in << "'";
  }
}

TEST(DeriveSaveName, HostilePathsStayInside) {
  const name_row rows[] = {
      {"h", "/../../x", 0, false, "", "h/_../_../x.none"},
      {"h", "/../../x", 100, false, "", "_../_../x.none"},
      {"h", "/../../x", 100, false, "m/", "m//_../_../x.none"},
      {"h", "/%2e%2e/%2E%2E/etc/passwd", 100, false, "", "_../_../etc/passwd.none"},
      {"h", "/..%5C..%5Cx.gif", 0, false, "", "h/_../_../x.gif"},
      {"h", "/x/..", 1, false, "", "web/images/_.."},
      {"h", "/x/.", 3, false, "m/", "m/web/_."},
      {"h", "/./a/./b.html", 0, false, "", "h/_./a/_./b.html"},
      {"..", "/x.html", 0, false, "", "_../x.html"},
      {"..", "/x.html", 101, false, "", "_../x.html"},
      {"", "/x", 0, false, "", "x.none"},
      {"", "//x", 0, false, "m/", "m///x.none"},
      {"h", "/x", 100, false, "", "x.none"},
  };
  check_rows(rows, std::size(rows));
}

TEST(DeriveSaveName, LongNamesAreCut) {
  const std::string long_path = '/' + std::string(3000, 'a') + ".html";
  std::string name = derive("h", long_path.c_str(), make_options(0));
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name.substr(name.size() - 5), ".html");
  EXPECT_EQ(name.substr(0, 3), "h/a");

  const std::string mirror = std::string(1000, 'm') + "/";
  name = derive("h", long_path.c_str(), make_options(0, false, mirror.c_str()));
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name.substr(0, mirror.size()), mirror);

  // A long directory leaves no room for the file name: the end is cut.
  const std::string deep = '/' + std::string(2000, 'd') + "/x.html";
  name = derive("h", deep.c_str(), make_options(0));
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name.find('/'), 1u);
}

TEST(CollisionSearch, SuffixSeries) {
  auto t = create_table(1000);
  ASSERT_NE(t, nullptr);
  const mirror_options o = make_options(1);
  EXPECT_EQ(record(*t, o, "", "primary"), "primary.html");
  EXPECT_EQ(record(*t, o, "h", "/x/a.html"), "web/a.html");
  EXPECT_EQ(record(*t, o, "h", "/y/a.html"), "web/a-2.html");
  EXPECT_EQ(record(*t, o, "h", "/z/a.html"), "web/a-3.html");
  // The same documents again keep their names.
  EXPECT_EQ(record(*t, o, "h", "/y/a.html"), "web/a-2.html");
  EXPECT_EQ(record(*t, o, "H", "/X/A.HTML"), "web/a.html");
  EXPECT_EQ(record(*t, o, "h", "/A.HTML"), "web/a-4.html");
  EXPECT_EQ(record(*t, o, "h", "/a.html"), "web/a-4.html");
  EXPECT_EQ(t->count, 5);
}

TEST(CollisionSearch, SuffixRules) {
  const struct {
    const char* first;
    const char* second;
    const char* expected;
  } rows[] = {
      {"/p/a-7.html", "/q/a-7.html", "web/a-8.html"},
      {"/p/a-.html", "/q/a-.html", "web/a-3.html"},
      {"/p/file2.html", "/q/file2.html", "web/file2-2.html"},
      {"/p/2.html", "/q/2.html", "web/2-2.html"},
      {"/p/a-0.html", "/q/a-0.html", "web/a-1.html"},
      {"/p/readme", "/q/readme", "web/readme-2.none"},
      {"/p/a.html?x=1", "/p/a.html?x=2", "web/a-2.html"},
      {"/p/a-2147483646.gif", "/q/a-2147483646.gif", "web/images/a-2147483647.gif"},
      {"/p/a-2147483647.gif", "/q/a-2147483647.gif", "web/images/a-2147483647-2.gif"},
      {"/p/a-99999999999999999999.gif", "/q/a-99999999999999999999.gif",
       "web/images/a-99999999999999999999-2.gif"},
  };
  for (const auto& r : rows) {
    auto t = create_table(100);
    ASSERT_NE(t, nullptr);
    const mirror_options o = make_options(1);
    record(*t, o, "h", r.first);
    EXPECT_EQ(record(*t, o, "h", r.second), r.expected) << r.first << " then " << r.second;
  }
}

TEST(CollisionSearch, QueriesAndEscapesKeepTheirNames) {
  // A link with a query or an escape met again is the same document, not a
  // new one.
  auto t = create_table(100);
  ASSERT_NE(t, nullptr);
  const mirror_options o = make_options(1);
  EXPECT_EQ(record(*t, o, "h", "/a.html?x=1"), "web/a.html");
  EXPECT_EQ(record(*t, o, "h", "/a.html?x=2"), "web/a-2.html");
  EXPECT_EQ(record(*t, o, "h", "/a.html?x=1"), "web/a.html");
  EXPECT_EQ(record(*t, o, "h", "/a.html?x=2"), "web/a-2.html");
  EXPECT_EQ(record(*t, o, "h", "/Read%20Me.html"), "web/read me.html");
  EXPECT_EQ(record(*t, o, "h", "/Read%20Me.html"), "web/read me.html");
  EXPECT_EQ(t->count, 3);
}

TEST(CollisionSearch, ShortNameSuffixesStayWithinEight) {
  auto t = create_table(100);
  ASSERT_NE(t, nullptr);
  const mirror_options o = make_options(1, true);
  std::vector<std::string> names;
  for (int i = 0; i < 11; ++i) {
    const std::string path = "/d" + std::to_string(i) + "/longfile.html";
    names.push_back(record(*t, o, "h", path.c_str()));
  }
  EXPECT_EQ(names[0], "web/longfile.htm");
  EXPECT_EQ(names[1], "web/longfi-2.htm");
  EXPECT_EQ(names[8], "web/longfi-9.htm");
  EXPECT_EQ(names[9], "web/longf-10.htm");
  EXPECT_EQ(names[10], "web/longf-11.htm");
}

TEST(CollisionSearch, CaseAndMirrorAndHiddenEntries) {
  auto t = create_table(100);
  ASSERT_NE(t, nullptr);
  const mirror_options o = make_options(0, false, "m/");
  EXPECT_EQ(record(*t, o, "h", "/A.html"), "m/h/A.html");
  // Layout 0 keeps the path's case, but names that differ only in case
  // still clash: a case-blind file system would merge them.
  EXPECT_EQ(record(*t, o, "h2", "/x"), "m/h2/x.none");
  EXPECT_EQ(derive("H", "/a.HTML", o, t.get()), "m/h/a.HTML");  // same document
  // An entry hidden while its name is recomputed never clashes.
  const mirror_options o1 = make_options(1, false, "m/");
  link_entry* other = append_entry(*t, "other", "/other", "m/web/a.html", nullptr);
  ASSERT_NE(other, nullptr);
  ++t->count;
  EXPECT_EQ(derive("h", "/a.html", o1, t.get()), "m/web/a-2.html");
  other->save_name_length = -1;
  EXPECT_EQ(derive("h", "/a.html", o1, t.get()), "m/web/a.html");
  other->save_name_length = 12;
  // Only entries below the given count take part.
  char out[save_name_size];
  ASSERT_EQ(derive_save_name("h", "/a.html", out, o1, t.get(), 2), 0);
  EXPECT_STREQ(out, "m/web/a.html");
  ASSERT_EQ(derive_save_name("h", "/a.html", out, o1, t.get(), 3), 0);
  EXPECT_STREQ(out, "m/web/a-2.html");
}

TEST(CollisionSearch, ShortAndLongNamesKeepSeparateMemos) {
  auto t = create_table(100);
  ASSERT_NE(t, nullptr);
  const mirror_options long_names = make_options(1);
  const mirror_options short_names = make_options(1, true);
  record(*t, long_names, "h", "/a/longfile.htm");
  record(*t, long_names, "h", "/b/longfile.htm");
  record(*t, long_names, "h", "/c/longfile.htm");
  EXPECT_EQ(derive("h", "/d/longfile.htm", short_names, t.get()), "web/longfi-2.htm");
  EXPECT_EQ(derive("h", "/d/longfile.htm", long_names, t.get()), "web/longfile-4.htm");
}

TEST(CollisionSearch, CancelledNamesAreReused) {
  auto t = create_table(1000);
  ASSERT_NE(t, nullptr);
  const mirror_options o = make_options(1);
  for (int i = 0; i < 6; ++i) {
    const std::string path = "/d" + std::to_string(i) + "/index.html";
    record(*t, o, "h", path.c_str());
  }
  cancel_entry(*t, 2);  // held "web/index-3.html"
  EXPECT_EQ(record(*t, o, "h", "/new/index.html"), "web/index-3.html");
  EXPECT_EQ(record(*t, o, "h", "/new2/index.html"), "web/index-7.html");
  // The same document still ends the search inside the jumped-over run.
  EXPECT_EQ(derive("h", "/d4/index.html", o, t.get()), "web/index-5.html");
}

// Resolves "." and ".." in the part after the mirror path, as the file
// system would; false when it climbs above the mirror directory or, with
// an empty mirror path, starts at the root.
bool stays_inside(const std::string& rest, bool mirror_empty) {
  if (mirror_empty && !rest.empty() && rest[0] == '/') return false;
  int depth = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rest.find('/', start);
    const std::string c = rest.substr(start, slash == std::string::npos ? slash : slash - start);
    if (c == "..") {
      if (--depth < 0) return false;
    } else if (!c.empty() && c != ".") {
      ++depth;
    }
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

TEST(DeriveSaveName, GeneratedHostilePathsStayUnderTheMirror) {
  const char* pieces[] = {"/",   "..",  ".",   "%2e%2e", "%2E.",  "%5C", "\\", "%2F",  "x",
                          "//",  "?",   "%00", "~",      ":",     "..\\", "%2e", "a.html", "%"};
  const char* addresses[] = {"h", "..", "$", "", ".", "www.", "h:80", "../.."};
  const int layouts[] = {0, 100, 1, 2, 3, 4, 5, 99, 101, 104, 199, 1003, 1100, 7};
  const char* mirrors[] = {"", "m/", "a/b/"};
  std::mt19937 rng(42);
  auto t = create_table(200000);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 20000; ++i) {
    std::string path = rng() % 4 == 0 ? "" : "/";
    const int n = 1 + static_cast<int>(rng() % 10);
    for (int k = 0; k < n; ++k) path += pieces[rng() % std::size(pieces)];
    const char* address = addresses[rng() % std::size(addresses)];
    const char* mirror = mirrors[rng() % std::size(mirrors)];
    const int layout = layouts[rng() % std::size(layouts)];
    const mirror_options o = make_options(layout, rng() % 3 == 0, mirror);
    const std::string name = record(*t, o, address, path.c_str());
    ASSERT_LE(name.size(), 1023u);
    ASSERT_EQ(name.compare(0, std::strlen(mirror), mirror), 0) << name;
    const std::string rest = name.substr(std::strlen(mirror));
    EXPECT_TRUE(stays_inside(rest, mirror[0] == '\0'))
        << "address '" << address << "' path '" << path << "' N=" << layout
        << " short=" << o.short_names << " gives '" << name << "'";
  }
}

// The collision search as designed: a scan from the newest entry back,
// restarted after every rename.  The indexed search must agree with it.
std::string scanned_name(const link_table& t, int count, const std::string& mirror,
                         const std::string& address, const std::string& path,
                         bool short_names, std::string x) {
  const std::string w = path.substr(0, path.find('?'));
  auto same = [](const char* a, const std::string& b) {
    return std::strlen(a) == b.size() && (b.empty() || equal_nocase(a, b) != 0);
  };
  for (int pass = 0; pass < 100000; ++pass) {
    const std::string full = mirror + x;
    int clash = -1;
    for (int i = count - 1; i >= 0; --i) {
      const link_entry* e = t.entries[static_cast<std::size_t>(i)];
      if (e->save_name_length == static_cast<int>(full.size()) && same(e->save_name, full)) {
        clash = i;
        break;
      }
    }
    if (clash < 0) return x;
    const link_entry* e = t.entries[static_cast<std::size_t>(clash)];
    if (same(e->address, address) && (same(e->path, w) || same(e->path, path))) return x;
    std::size_t dot = x.size();
    for (std::size_t i = x.size(); i > 0 && x[i - 1] != '/'; --i) {
      if (x[i - 1] == '.') {
        dot = i - 1;
        break;
      }
    }
    std::string base = x.substr(0, dot);
    const std::string ext = x.substr(dot);
    int n = 2;
    std::size_t j = base.size();
    while (j > 0 && base[j - 1] >= '0' && base[j - 1] <= '9') --j;
    if (j > 0 && base[j - 1] == '-') {
      if (j < base.size()) n = std::stoi(base.substr(j));
      base.erase(j - 1);
      ++n;
    }
    if (short_names) {
      const std::size_t comp = base.rfind('/') + 1;
      const std::size_t keep = 7 - std::to_string(n).size();
      if (base.size() - comp > keep) base.resize(comp + keep);
    }
    x = base + "-" + std::to_string(n) + ext;
  }
  ADD_FAILURE() << "scan did not end";
  return x;
}

TEST(CollisionSearch, AgreesWithTheDesignedScan) {
  const char* files[] = {"index.html", "INDEX.HTML", "a.html", "a-2.html", "a-.html",
                         "file2.gif",  "longfilename.html", "index-3.html", "x"};
  for (int round = 0; round < 4; ++round) {
    const bool short_names = round % 2 == 1;
    const char* mirror = round >= 2 ? "Mir/" : "";
    const mirror_options o = make_options(round == 3 ? 0 : 1, short_names, mirror);
    auto t = create_table(20000);
    ASSERT_NE(t, nullptr);
    std::mt19937 rng(static_cast<unsigned>(round + 1));
    for (int step = 0; step < 2500; ++step) {
      const std::string address = rng() % 8 == 0 ? "H" : "h";
      std::string path = "/d" + std::to_string(rng() % 40) + "/" + files[rng() % 9];
      if (rng() % 6 == 0) path += "?q=" + std::to_string(rng() % 3);
      char plain[save_name_size];
      ASSERT_EQ(derive_save_name(address.c_str(), path.c_str(), plain, o, nullptr, 0), 0);
      const std::string candidate = std::string(plain).substr(std::strlen(mirror));
      const int count = rng() % 10 == 0 ? static_cast<int>(rng() % (t->count + 1)) : t->count;
      char out[save_name_size];
      ASSERT_EQ(derive_save_name(address.c_str(), path.c_str(), out, o, t.get(), count), 0);
      const std::string expected =
          mirror + scanned_name(*t, count, mirror, address, path, short_names, candidate);
      ASSERT_EQ(std::string(out), expected)
          << "round " << round << " step " << step << " path '" << path << "' count " << count;
      if (count == t->count && find_by_save_name(*t, out) == nullptr) {
        link_entry* e = append_entry(*t, address.c_str(), path.c_str(), out, nullptr);
        ASSERT_NE(e, nullptr);
        ++t->count;
      }
      if (rng() % 50 == 0 && t->count > 0) cancel_entry(*t, static_cast<int>(rng() % t->count));
    }
  }
}

}  // namespace
}  // namespace corvane
