// Two faults of the crawl found on cppreference, each shown by a small
// site under tests/data/.
//
// name-prefix-site: the page cpp/a.html links "../c/b.html".  The relative
// link from the saved cpp/a.html to the saved c/b.html must be
// "../c/b.html", not "../b.html": the common part of the two names must
// end on a "/" of both, not inside "cpp".
//
// tilde-name-site: the page links "d/~page.html".  The user-directory rule
// ("/~user" becomes "/~user/") must not turn a file name that begins with
// "~" into a directory (cppreference names its destructor pages so).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/link_checker.h"
#include "tests/support/site_run.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

link_report mirror_and_check(const std::string& site) {
  temp_dir dir("corvane-fault");
  const fs::path root = fs::path(CORVANE_SOURCE_DIR "/tests/data") / site;
  nginx_site server(root, dir.path() / "nginx");
  EXPECT_TRUE(server.running());
  const fs::path into = dir.path() / "copy";
  fs::create_directories(into);
  const run_result r =
      run_corvane({server.host() + "/index.html", "-O", into.string()}, into, "");
  EXPECT_EQ(r.status, 0) << r.output;
  return check_mirror(into.string(), root.string(), {server.host(), "/index.html", {}, {}});
}

TEST(SiteFaults, RelativeLinkBetweenDirectoriesSharingANamePrefix) {
  const link_report r = mirror_and_check("name-prefix-site");
  EXPECT_EQ(r.reachable_files, 3u) << r.summary();
  EXPECT_TRUE(r.complete()) << r.summary();
}

TEST(SiteFaults, FileNameBeginningWithTilde) {
  const link_report r = mirror_and_check("tilde-name-site");
  EXPECT_EQ(r.reachable_files, 2u) << r.summary();
  EXPECT_TRUE(r.complete()) << r.summary();
}

}  // namespace
