// The generated benchmark site, read as files: the same seed gives the same
// bytes, the index reaches every page, and the changed version changes,
// removes and adds what it says, with no link left to a removed page.
// The timing and interruption tests build on these properties.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/generated_site.h"
#include "tests/support/page_references.h"
#include "tests/support/site_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

constexpr int pages = 1200;  // five directories, the last one short

// Every file of the site reached from /index.html by the links of its
// pages and style sheets ("/"-rooted paths), and the links that lead to
// no file ("page -> link").
struct walk_result {
  std::set<std::string> reached;
  std::vector<std::string> dangling;
};

walk_result walk(const fs::path& root) {
  walk_result out;
  std::deque<std::string> queue{"/index.html"};
  out.reached.insert("/index.html");
  for (std::size_t steps = 0; !queue.empty() && steps < 100000; ++steps) {
    const std::string path = queue.front();
    queue.pop_front();
    const std::string bytes = read_file(root / path.substr(1));
    std::vector<std::string> values;
    if (path.ends_with(".html")) {
      for (const found_link& l : html_links(bytes)) values.push_back(l.value);
    } else if (path.ends_with(".css")) {
      for (const page_reference& r : css_references(bytes)) values.push_back(r.value);
    }
    for (const std::string& v : values) {
      const std::string target =
          (fs::path(path).parent_path() / v).lexically_normal().generic_string();
      if (!fs::is_regular_file(root / target.substr(1))) {
        out.dangling.push_back(path + " -> " + v);
      } else if (out.reached.insert(target).second) {
        queue.push_back(target);
      }
    }
  }
  return out;
}

// The page files of a site ("/sSSS/dDDDD/xNNNNNN.html"), indexes left out.
std::set<std::string> page_files(const fs::path& root) {
  std::set<std::string> out;
  for (const std::string& f : list_files(root, ""))
    if (f.starts_with("s") && f.ends_with(".html") && !f.ends_with("/index.html") &&
        f.find("/d") != std::string::npos)
      out.insert("/" + f);
  return out;
}

class GeneratedSite : public temp_dir_test {
 protected:
  GeneratedSite() : temp_dir_test("generated") {}
};

TEST_F(GeneratedSite, SameSeedSameBytesOtherSeedOtherPages) {
  ASSERT_TRUE(generate_site(dir_ / "one", pages, 5));
  ASSERT_TRUE(generate_site(dir_ / "two", pages, 5));
  ASSERT_TRUE(generate_site(dir_ / "other", pages, 6));
  const auto one = mirror_files(dir_ / "one", "");
  EXPECT_TRUE(tree_differences(one, mirror_files(dir_ / "two", "")).empty());
  const auto other = mirror_files(dir_ / "other", "");
  ASSERT_EQ(other.size(), one.size());
  const std::string page = "s000/d0001/p000300.html";
  ASSERT_EQ(one.count(page), 1u);
  EXPECT_NE(one.at(page), other.at(page));
  // Pages of a few KB, small real pictures.
  EXPECT_GT(one.at(page).size(), 2000u);
  EXPECT_LT(one.at(page).size(), 8000u);
  EXPECT_EQ(one.at("img/logo.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(one.at("img/dot.gif").substr(0, 6), "GIF89a");
}

TEST_F(GeneratedSite, IndexReachesEveryPageAndEveryLinkLeadsToAFile) {
  const fs::path root = dir_ / "site";
  ASSERT_TRUE(generate_site(root, pages, 5));
  const walk_result w = walk(root);
  EXPECT_TRUE(w.dangling.empty()) << first_lines(w.dangling);
  const std::set<std::string> all = page_files(root);
  EXPECT_EQ(all.size(), static_cast<std::size_t>(pages));
  std::vector<std::string> unreached;
  for (const std::string& p : all)
    if (w.reached.count(p) == 0) unreached.push_back(p);
  EXPECT_TRUE(unreached.empty()) << first_lines(unreached);
  // The style sheet's picture is reached through its url().
  EXPECT_EQ(w.reached.count("/img/back.png"), 1u);
}

TEST_F(GeneratedSite, ChangedVersionChangesRemovesAndAddsOverTheOriginal) {
  const fs::path root = dir_ / "site";
  ASSERT_TRUE(generate_site(root, pages, 5));
  const std::time_t old_time = 1000000000;
  set_all_times(root, old_time);
  const auto before = mirror_files(root, "");
  const std::set<std::string> before_pages = page_files(root);

  ASSERT_TRUE(generate_site(root, pages, 5, 5));
  const std::set<std::string> after_pages = page_files(root);
  std::vector<std::string> removed, added;
  for (const std::string& p : before_pages)
    if (after_pages.count(p) == 0) removed.push_back(p);
  for (const std::string& p : after_pages)
    if (before_pages.count(p) == 0) added.push_back(p);
  EXPECT_EQ(removed.size(), static_cast<std::size_t>(pages * 5 / 100));
  EXPECT_EQ(added.size(), removed.size());
  std::size_t revised = 0;
  for (const std::string& p : after_pages)
    if (read_file(root / p.substr(1)).find("(revised)") != std::string::npos) ++revised;
  EXPECT_EQ(revised, static_cast<std::size_t>(pages * 5 / 100));

  // Every added page is reachable, no link leads to a removed one.
  const walk_result w = walk(root);
  EXPECT_TRUE(w.dangling.empty()) << first_lines(w.dangling);
  std::vector<std::string> unreached;
  for (const std::string& p : after_pages)
    if (w.reached.count(p) == 0) unreached.push_back(p);
  EXPECT_TRUE(unreached.empty()) << first_lines(unreached);

  // Only the files whose bytes changed were written again, and the
  // result is the changed version generated afresh.
  const auto times = all_times(root);
  const auto after = mirror_files(root, "");
  std::vector<std::string> wrongly_dated;
  for (const auto& [name, bytes] : after) {
    const auto was = before.find(name);
    const bool same = was != before.end() && was->second == bytes;
    if (same != (times.at(name) == old_time)) wrongly_dated.push_back(name);
  }
  EXPECT_TRUE(wrongly_dated.empty()) << first_lines(wrongly_dated);
  ASSERT_TRUE(generate_site(dir_ / "fresh", pages, 5, 5));
  EXPECT_TRUE(tree_differences(after, mirror_files(dir_ / "fresh", "")).empty());
}

TEST_F(GeneratedSite, BadOptionsAreRefused) {
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--pages", "0"}, {"--pages", "12x"}, {"--change-percent", "34"},
        {"--seed", "-1"}, {"--colour", "red"}, {"--pages"}}) {
    std::vector<std::string> options{"--out", (dir_ / "bad").string()};
    options.insert(options.end(), bad.begin(), bad.end());
    EXPECT_EQ(run_generator(options), 2) << bad[0];
  }
  EXPECT_FALSE(fs::exists(dir_ / "bad"));
}

}  // namespace
