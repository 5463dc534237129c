/*
 * Checks make_relative_link against literal links and against long links that the tests build
 * themselves. Every case goes through link, which hands the function a used buffer and returns the
 * text as a string. The fixed rows cover shared directories, letter case, empty components and
 * missing names; the generated ones cover the cut at the buffer's size. The tests share no state,
 * so their order does not matter.
 */
#include "engine/naming/relative_link.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

std::string link(const char* target, const char* origin) {
  // Starts non-empty, so that a call that leaves out untouched shows up as "junk", above all where
  // "" is expected.
  char out[relative_link_size] = "junk";
  EXPECT_EQ(make_relative_link(out, target, origin), 0);
  return out;
}

// In the row 'm/site/cpp/a.html' to 'm/site/c/b.html' the first eight bytes, "m/site/c", are
// equal, so the eight-byte step stops inside "cpp". The walk back to the "/" at index 6 then gives
// one "../" and "c/b.html".
TEST(MakeRelativeLink, Table) {
  const struct {
    const char* origin;
    const char* target;
    const char* expected;
  } rows[] = {
      {"m/web/a.html", "m/web/b.html", "b.html"},
      {"m/web/a.html", "m/web/images/x.gif", "images/x.gif"},
      {"m/web/html/a.html", "m/web/images/x.gif", "../images/x.gif"},
      {"m/web/abc/x.html", "m/web/abd/y.html", "../abd/y.html"},
      {"m/site/a/b/c.html", "m/site/index.html", "../../index.html"},
      {"m/web/A/x.html", "m/web/a/y.html", "y.html"},
      {"m/index.html", "m/site/Docs/page.html", "site/Docs/page.html"},
      {"x/a.html", "y/b.html", "../y/b.html"},
      // A directory whose name begins another's is not shared with it.
      {"m/site/cpp/a.html", "m/site/c/b.html", "../c/b.html"},
      {"m/site/c/a.html", "m/site/cpp/b.html", "../cpp/b.html"},
      {"m/ab/x.html", "m/abc", "../abc"},
      {"m/site/cpp/x/a.html", "m/site/c/b.html", "../../c/b.html"},
      {"m/cpp/", "m/c/b.html", "../c/b.html"},
      // Equal names give the last component.
      {"m/web/a.html", "m/web/a.html", "a.html"},
      {"m/web/A.HTML", "m/web/a.html", "a.html"},
      // Both with a leading "/" (layout 100 with an empty mirror path).
      {"/m/web/html/a.html", "/m/web/images/x.gif", "../images/x.gif"},
      {"/Docs/a.html", "/Docs/b.html", "b.html"},
      // An origin that is a directory counts every "/" after the common part.
      {"m/a/b/", "m/x.html", "../../x.html"},
      {"m/a/", "m/a/x.html", "x.html"},
      // An origin without "/" is its own directory.
      {"abc", "xyz/page.html", "xyz/page.html"},
      {"a.html", "b.html", "b.html"},
      {"", "m/x.html", "m/x.html"},
      {"m/web/a.html", "m/web", "../web"},
      {"m/web/a.html", "", "../../"},
  };
  for (const auto& r : rows) {
    // The rows list the origin first, but link takes the target first.
    EXPECT_EQ(link(r.target, r.origin), r.expected)
        << "origin '" << r.origin << "' target '" << r.target << "'";
  }
}

TEST(MakeRelativeLink, MissingNamesAreEmpty) {
  EXPECT_EQ(link(nullptr, "m/web/a.html"), "../../");
  EXPECT_EQ(link("m/x.html", nullptr), "m/x.html");
  EXPECT_EQ(link(nullptr, nullptr), "");
}

// One "/" is skipped at the front of each name and one after the common part; a second one counts
// as an empty component.
TEST(MakeRelativeLink, EmptyComponentsAndLeadingSlashes) {
  const struct {
    const char* origin;
    const char* target;
    const char* expected;
  } rows[] = {
      {"m/a", "m//x", "/x"},
      {"m//a.html", "x", "../../x"},
      {"m//a.html", "m//b.html", "b.html"},
      {"/m/a.html", "m/b.html", "b.html"},
      {"m/a.html", "/m/b.html", "b.html"},
      {"//m/a.html", "/m/b.html", "../m/b.html"},
      {"m/a/", "m/A/B/", "B/"},
      {"m/a/b.html", "m/a/", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(link(r.target, r.origin), r.expected)
        << "origin '" << r.origin << "' target '" << r.target << "'";
  }
}

TEST(MakeRelativeLink, LongLinksAreCut) {
  std::string origin;
  for (int i = 0; i < 500; ++i) origin += "d/";
  origin += "x.html";
  // The whole link would be 500 * 3 + 12 = 1512 characters.
  const std::string result = link("other/y.html", origin.c_str());
  EXPECT_EQ(result.size(), 1023u);
  EXPECT_EQ(result.substr(0, 6), "../../");
}

// The cut keeps the first 1023 characters of the whole link, wherever it
// falls: inside the target's tail or inside a "../".
TEST(MakeRelativeLink, CutFallsAnywhere) {
  // With 1023 = 341 * 3, depth 338 leaves 9 characters for the tail ("other/y.h"), 340 leaves 3,
  // and 341 and 342 leave none.
  for (int depth : {338, 340, 341, 342}) {
    std::string origin;
    for (int i = 0; i < depth; ++i) origin += "d/";
    origin += "x.html";
    std::string whole;
    for (int i = 0; i < depth; ++i) whole += "../";
    whole += "other/y.html";
    EXPECT_EQ(link("other/y.html", origin.c_str()), whole.substr(0, 1023)) << depth;
  }
  std::string deep = "a/";
  for (int i = 0; i < 600; ++i) deep += "bb/";
  // Here the origin's directory "/a/" is wholly shared, so no "../" is written and the tail alone
  // overruns the buffer.
  EXPECT_EQ(link(("/" + deep + "z.gif").c_str(), "/a/x.html"),
            (deep.substr(2) + "z.gif").substr(0, 1023));
}

}  // namespace
}  // namespace corvane
