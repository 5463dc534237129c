// The collision search of derive_save_name: "-n" suffixes for names that
// other documents hold, the same document keeping its name, cancelled and
// hidden entries, and the search's agreement with a scan of the table.
#include "engine/naming/name_clash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/text.h"
#include "engine/naming/naming_test_support.h"
#include "engine/naming/save_name.h"

namespace corvane {
namespace {

using testing::derive;
using testing::make_options;
using testing::record;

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

TEST(CollisionSearch, HttpAndHttpsOfOneSiteArePartedBySuffixes) {
  auto t = create_table(1000);
  ASSERT_NE(t, nullptr);
  for (const int structure : {0, 1}) {
    const mirror_options o = make_options(structure);
    const std::string plain = record(*t, o, "h", "/d/a.html");
    const std::string secure = record(*t, o, "https://h", "/d/a.html");
    EXPECT_EQ(plain, structure == 0 ? "h/d/a.html" : "web/a.html");
    EXPECT_EQ(secure, structure == 0 ? "h/d/a-2.html" : "web/a-2.html");
    // Each document keeps its own name when met again.
    EXPECT_EQ(record(*t, o, "https://h", "/d/a.html"), secure);
    EXPECT_EQ(record(*t, o, "h", "/d/a.html"), plain);
  }
  // Taken first, the https document has the plain name.
  auto u = create_table(1000);
  ASSERT_NE(u, nullptr);
  const mirror_options o = make_options(0);
  EXPECT_EQ(record(*u, o, "https://h", "/x.gif"), "h/x.gif");
  EXPECT_EQ(record(*u, o, "h", "/x.gif"), "h/x-2.gif");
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

// With adjusted extensions, links that differ only in "." segments are
// one document whichever is met first, and queries part their documents
// with suffixes in front of ".html".
TEST(CollisionSearch, AdjustedNamesOfDirectoriesAndQueries) {
  struct row {
    const char* path;
    const char* expected;
  };
  const std::vector<std::vector<row>> crawls = {
      {{"/d/", "h/d/index.html"}, {"/d/.", "h/d/index.html"}, {"/d/./", "h/d/index.html"}},
      {{"/d/.", "h/d/index.html"}, {"/d/", "h/d/index.html"}, {"/d/./", "h/d/index.html"}},
      {{"/a/./b", "h/a/b.html"}, {"/a/b", "h/a/b.html"}},
      {{"/d/index.html", "h/d/index.html"},
       {"/d/.", "h/d/index-2.html"},
       {"/d/", "h/d/index-2.html"}},
      {{"/s?q=1", "h/s.html"}, {"/s?q=2", "h/s-2.html"}, {"/s?q=1", "h/s.html"},
       {"/s", "h/s-3.html"}},
  };
  mirror_options o = make_options(0);
  o.adjust_extension = true;
  for (const std::vector<row>& crawl : crawls) {
    auto t = create_table(100);
    ASSERT_NE(t, nullptr);
    std::string trace;
    for (const row& r : crawl) {
      trace += std::string(" ") + r.path;
      EXPECT_EQ(record(*t, o, "h", r.path), r.expected) << "links" << trace;
    }
  }
}

// Without the option the "." segments name files of their own.
TEST(CollisionSearch, DotSegmentsStaySeparateByDesign) {
  auto t = create_table(100);
  ASSERT_NE(t, nullptr);
  const mirror_options o = make_options(0);
  EXPECT_EQ(record(*t, o, "h", "/d/."), "h/d/_.");
  EXPECT_EQ(record(*t, o, "h", "/d/"), "h/d/index.html");
  EXPECT_EQ(t->count, 2);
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

// Distinct documents that share a candidate take "-2", "-3" and so on,
// in the order they come, however long the run; with short names the
// base is cut so that base and suffix keep within 8 characters.
TEST(CollisionSearch, SuffixesCountUpInOrder) {
  for (const bool short_names : {false, true}) {
    auto t = create_table(3000);
    ASSERT_NE(t, nullptr);
    const mirror_options o = make_options(1, short_names, "m/");
    for (int i = 1; i <= 1200; ++i) {
      // Another candidate in between, and the same documents met again.
      record(*t, o, "h", ("/p" + std::to_string(i) + "/other.gif").c_str());
      const std::string path = "/d" + std::to_string(i) + "/longfile.html";
      const std::string name = record(*t, o, "h", path.c_str());
      std::string expected;
      if (!short_names) {
        expected = i == 1 ? "m/web/longfile.html" : "m/web/longfile-" + std::to_string(i) + ".html";
      } else if (i == 1) {
        expected = "m/web/longfile.htm";
      } else {
        const std::string n = std::to_string(i);
        expected = "m/web/" + std::string("longfile").substr(0, 7 - n.size()) + "-" + n + ".htm";
      }
      ASSERT_EQ(name, expected) << i;
      if (i % 97 == 0) {
        const std::string first = "/d" + std::to_string(i / 2) + "/longfile.html";
        EXPECT_EQ(record(*t, o, "H", first.c_str()), derive("h", first.c_str(), o, t.get()));
      }
    }
  }
}

// The same document is the same address and the same path, letter case
// ignored, the path as given or its decoded part before "?" (test paths
// hold no "%": that part is the path up to "?").
bool same_document(const link_entry& e, const std::string& address, const std::string& path) {
  const std::string working = path.substr(0, path.find('?'));
  const auto same = [](const char* a, const std::string& b) {
    return std::strlen(a) == b.size() && (b.empty() || equal_nocase(a, b) != 0);
  };
  return same(e.address, address) && (same(e.path, path) || same(e.path, working));
}

// The entries below count that hold name, newest first, by a look at every
// entry.
std::vector<int> holders(const link_table& t, int count, const std::string& name) {
  std::vector<int> found;
  for (int i = count - 1; i >= 0; --i) {
    const link_entry* e = t.entries[static_cast<std::size_t>(i)];
    if (e->save_name_length == static_cast<int>(name.size()) &&
        equal_nocase(e->save_name, name) != 0) {
      found.push_back(i);
    }
  }
  return found;
}

// A table that holds only the visible entries of t below count, in their
// order, made afresh: none of t's memory of earlier searches.
std::unique_ptr<link_table> fresh_copy(const link_table& t, int count) {
  auto copy = create_table(t.capacity);
  for (int i = 0; copy && i < count; ++i) {
    const link_entry* e = t.entries[static_cast<std::size_t>(i)];
    if (e->save_name_length < 0) continue;
    if (append_entry(*copy, e->address, e->path, e->save_name, nullptr) == nullptr) return nullptr;
    ++copy->count;
  }
  return copy;
}

// What happens to entries during a generated crawl.
enum class removals {
  none,       // every document keeps its name to the end
  cancelled,  // some entries are cancelled
  hidden,     // some are also hidden by writing save_name_length
};

// Crawls of links from a small pool, with letter-case variants and
// queries, so that names clash, repeat and take suffixes; some names are
// asked for with only the older part of the table.  Every name must be
// held by no other document.  Unless entries were hidden by writing the
// field (which the search's memory of long suffix runs does not hear of,
// so that a name freed that way may stay unused), every name must also be
// the name a fresh table of the same visible entries gives.
void run_crawl(std::mt19937& rng, const mirror_options& o, int steps, removals removal) {
  auto t = create_table(steps + 40);
  ASSERT_NE(t, nullptr);
  static const char* const files[] = {"index.html", "Index.HTML", "a.html", "a-2.html",
                                      "a-.html", "file2.gif", "longfilename.html", "x",
                                      "index-3.html", "a-9.html", "a-10.html", "e.x.t"};
  std::vector<std::pair<std::string, std::string>> pool;
  const int pool_size = 4 + static_cast<int>(rng() % 40);
  for (int i = 0; i < pool_size; ++i) {
    std::string path = "/d" + std::to_string(rng() % 6) + "/" + files[rng() % std::size(files)];
    // A query makes "the same document" one-sided (a path without it is
    // the document of an entry with it, not the other way round), so that
    // a document may take a second name: only crawls with removals have
    // queries.
    if (removal != removals::none && rng() % 5 == 0) path += "?v=" + std::to_string(rng() % 3);
    pool.emplace_back(rng() % 5 == 0 ? "other.host" : "h", path);
  }
  for (int step = 0; step < steps; ++step) {
    auto [address, path] = pool[rng() % pool.size()];
    if (rng() % 5 == 0) {
      for (char& c : path) {
        if (rng() % 3 == 0) c = to_upper_ascii(c);
      }
    }
    const int count = rng() % 8 == 0 ? static_cast<int>(rng() % (t->count + 1)) : t->count;
    char out[save_name_size];
    ASSERT_EQ(derive_save_name(address.c_str(), path.c_str(), out, o, t.get(), count), 0);
    const std::string name = out;
    const std::string where = "step " + std::to_string(step) + " '" + address + "' '" + path +
                              "' count " + std::to_string(count) + ": " + name;
    const std::vector<int> held = holders(*t, count, name);
    if (!held.empty()) {
      EXPECT_TRUE(same_document(*t->entries[static_cast<std::size_t>(held[0])], address, path))
          << where << " is held by entry " << held[0];
    }
    if (removal != removals::hidden) {
      auto fresh = fresh_copy(*t, count);
      ASSERT_NE(fresh, nullptr);
      EXPECT_EQ(derive(address.c_str(), path.c_str(), o, fresh.get()), name) << where;
    }
    if (count == t->count && find_by_save_name(*t, out) == nullptr) {
      ASSERT_NE(append_entry(*t, address.c_str(), path.c_str(), out, nullptr), nullptr);
      ++t->count;
    }
    if (removal == removals::none || t->count == 0) continue;
    const unsigned action = rng() % 12;
    const int victim = static_cast<int>(rng() % static_cast<unsigned>(t->count));
    if (action == 0) {
      cancel_entry(*t, victim);
    } else if (action == 1 && removal == removals::hidden) {
      t->entries[static_cast<std::size_t>(victim)]->save_name_length = -1;
    }
  }
  if (removal != removals::none) return;
  // Without removals and queries every document keeps its name.
  for (int i = 0; i < t->count; ++i) {
    const link_entry* e = t->entries[static_cast<std::size_t>(i)];
    EXPECT_EQ(derive(e->address, e->path, o, t.get()), e->save_name) << "entry " << i;
  }
}

TEST(CollisionSearch, GeneratedCrawlsGiveEveryDocumentItsOwnName) {
  std::mt19937 rng(7);
  const int layouts[] = {0, 1, 1, 3, 99, 1003};
  for (int scenario = 0; scenario < 120; ++scenario) {
    const bool short_names = scenario % 4 == 3;
    const char* mirror = scenario % 3 == 0 ? "" : scenario % 3 == 1 ? "m/" : "Mir Dir/";
    const mirror_options o = make_options(layouts[scenario % std::size(layouts)], short_names, mirror);
    const removals removal = scenario % 3 == 0   ? removals::none
                             : scenario % 3 == 1 ? removals::cancelled
                                                 : removals::hidden;
    run_crawl(rng, o, 250, removal);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
}  // namespace corvane
