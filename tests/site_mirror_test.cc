// Real sites end to end: nginx serves a document tree on 127.0.0.1, the
// corvane program mirrors it with its default settings, and the tests' own
// link checker judges the copy.  Then the life cycle of a mirror: a run
// killed halfway, continued by a run without arguments, and updated by a
// later one with conditional requests.
//
// The Python documentation (Debian package python3.11-doc, installed by
// scripts/setup.sh) is the real site: about a thousand pages and files,
// 51 MB reachable.  Its tests run in the normal build only; under the
// sanitizers the same crawls take several times as long and prove nothing
// more than the crawl tests and the demo site already do there.
#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/link_checker.h"
#include "tests/support/site_run.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

const char* const python_docs = "/usr/share/doc/python3.11/html";
const char* const cppreference = "/usr/share/cppreference/doc/html";
const char* const demo_site = CORVANE_SOURCE_DIR "/tests/data/demo-site";
const char* const demo_conf = CORVANE_SOURCE_DIR "/tests/data/demo-site.nginx.conf";

class SiteMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
  }

  // A mirror directory of its own, which is also the working directory,
  // so that a later run without arguments finds its logs and cache.
  fs::path mirror_dir(const std::string& name) {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p);
    return p;
  }

  // Mirrors start_path of the server into `mirror` with default settings.
  run_result mirror(const nginx_site& server, const std::string& start_path, const fs::path& into,
                    const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{server.host() + start_path, "-O", into.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_corvane(args, into, "");
  }

  temp_dir dir_{"corvane-site"};
};

TEST_F(SiteMirror, DemoSiteIsCompleteAndItsLinksWork) {
  nginx_site server(demo_site, dir_.path() / "nginx", demo_conf);
  ASSERT_TRUE(server.running());
  const fs::path into = mirror_dir("copy");
  const run_result r = mirror(server, "/index.html", into);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Done.\n"), std::string::npos) << r.output;

  site_scope scope{server.host(), "/index.html", {}, {{"/old-page.html", "/news/latest.html"}}};
  const link_report report = check_mirror(into.string(), demo_site, scope);
  EXPECT_TRUE(report.complete()) << report.summary();
  // Every page, picture and the text file of the demo site, the moved
  // page's new place included.
  EXPECT_EQ(report.reachable_files, 13u) << report.summary();
  EXPECT_TRUE(fs::exists(into / "index.html")) << "no local index";
  EXPECT_EQ(read_file(site_dir(into, server) / "docs/readme.txt"),
            read_file(fs::path(demo_site) / "docs/readme.txt"));
}

TEST_F(SiteMirror, PythonDocumentationIsCompleteAndItsLinksWork) {
  if (sanitized()) GTEST_SKIP() << "real-site crawls run in the normal build only";
  ASSERT_TRUE(fs::exists(fs::path(python_docs) / "index.html"))
      << "python3.11-doc is not installed (scripts/setup.sh installs it)";
  nginx_site server(python_docs, dir_.path() / "nginx");
  ASSERT_TRUE(server.running());
  const fs::path into = mirror_dir("copy");
  const run_result r = mirror(server, "/index.html", into);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Done.\n"), std::string::npos) << r.output;

  const link_report report =
      check_mirror(into.string(), python_docs, {server.host(), "/index.html", {}, {}});
  EXPECT_TRUE(report.complete()) << report.summary();
  // Pages, sources, style sheets and pictures; the checker must have
  // walked the real tree, not stopped at the start page.
  // (538 in the Debian package of 3.11; its sources are not linked.)
  EXPECT_GT(report.reachable_files, 500u) << report.summary();
  EXPECT_GT(report.local_links, 100000u) << report.summary();
  // Files other than pages arrive byte for byte.
  const fs::path copy = site_dir(into, server);
  for (const char* f : {"_static/pygments.css", "_images/logging_flow.png",
                        "_downloads/6dc1f3f4f0e6ca13cb42ddf4d6cbc8af/tzinfo_examples.py"}) {
    const std::string saved = read_file(copy / f);
    EXPECT_FALSE(saved.empty()) << f;
    EXPECT_TRUE(saved == read_file(fs::path(python_docs) / f)) << f;
  }
}

// cppreference (Debian package cppreference-doc-en-html, 4,400 pages and
// 160 MB; scripts/setup.sh installs it): the copy the benchmark times.
TEST_F(SiteMirror, CppreferenceIsCompleteAndItsLinksWork) {
  if (sanitized()) GTEST_SKIP() << "real-site crawls run in the normal build only";
  if (!fs::exists(fs::path(cppreference) / "en/index.html"))
    GTEST_SKIP() << "cppreference-doc-en-html is not installed";
  nginx_site server(cppreference, dir_.path() / "nginx");
  ASSERT_TRUE(server.running());
  const fs::path into = mirror_dir("copy");
  // Its style sheets and pictures lie in /common/, beside the start
  // page's directory.
  const run_result r = mirror(server, "/en/index.html", into, {'+' + server.host() + "/common/*"});
  ASSERT_EQ(r.status, 0) << r.output;
  const link_report report = check_mirror(into.string(), cppreference,
                                          {server.host(), "/en/index.html", {"/common/*"}, {}});
  EXPECT_TRUE(report.complete()) << report.summary();
  EXPECT_GT(report.reachable_files, 4000u) << report.summary();
}

TEST_F(SiteMirror, KilledMirrorIsContinuedThenUpdatedWithConditionalRequests) {
  if (sanitized()) GTEST_SKIP() << "real-site crawls run in the normal build only";
  ASSERT_TRUE(fs::exists(fs::path(python_docs) / "index.html"))
      << "python3.11-doc is not installed (scripts/setup.sh installs it)";
  // A copy of the documentation that the test may change, served slowly
  // enough (4 MB/s per connection) that the crawl can be killed halfway.
  // An update sends each file's own Last-Modified back, to which nginx's
  // default (exact dates only) answers 304.
  const fs::path root = dir_.path() / "root";
  fs::copy(python_docs, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path conf = dir_.path() / "slow.conf";
  std::ofstream(conf) << "limit_rate 4m;\n";
  nginx_site server(root, dir_.path() / "nginx", conf.string());
  ASSERT_TRUE(server.running());

  // The reference: a clean mirror in one run.
  const fs::path clean = mirror_dir("clean");
  const run_result c = mirror(server, "/index.html", clean);
  ASSERT_EQ(c.status, 0) << c.output;
  const std::size_t total = list_files(clean).size();
  ASSERT_GT(total, 500u);

  // The killed run: SIGKILL once a third of the files exist.
  const fs::path copy = mirror_dir("copy");
  const pid_t pid = start_corvane({server.host() + "/index.html", "-O", copy.string()}, copy);
  ASSERT_GT(pid, 0);
  const fs::path site = site_dir(copy, server);
  bool killed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (count_files(site) >= total / 3) {
      killed = kill(pid, SIGKILL) == 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int killed_status = wait_corvane(pid, std::chrono::seconds(30));
  ASSERT_TRUE(killed) << "the crawl was not seen halfway";
  ASSERT_EQ(killed_status, -1) << "the crawl ended before it was killed";
  const std::size_t partial = list_files(copy).size();
  ASSERT_LT(partial, total) << "the killed run had already saved everything";
  ASSERT_TRUE(fs::exists(copy / "lkv-in_progress.lock"));

  // Continue: no arguments, the question answered on standard input.
  const run_result cont = run_corvane({}, copy, "y\n");
  ASSERT_EQ(cont.status, 0) << cont.output;
  const std::string continue_question = corvane::testing::golden("question-continue.txt");
  EXPECT_NE(cont.output.find(continue_question), std::string::npos) << cont.output.substr(0, 2000);
  EXPECT_NE(cont.output.find("Done.\n"), std::string::npos) << cont.output.substr(0, 2000);
  EXPECT_FALSE(fs::exists(copy / "lkv-in_progress.lock"));
  const auto clean_tree = mirror_files(clean);
  const auto continued_tree = mirror_files(copy);
  EXPECT_TRUE(tree_differences(clean_tree, continued_tree).empty())
      << first_lines(tree_differences(clean_tree, continued_tree));

  // Update, with one page changed on the server since.
  const std::time_t old_time = 1000000000;  // 2001: any rewrite shows
  set_all_times(copy, old_time);
  const fs::path changed = root / "about.html";
  std::string page = read_file(changed);
  const std::string marker = "<p>Changed for the update.</p>";
  page.insert(page.find("</body>"), marker);
  std::ofstream(changed, std::ios::binary | std::ios::trunc) << page;
  const std::time_t later = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + 60;
  const utimbuf t{later, later};
  ASSERT_EQ(utime(changed.c_str(), &t), 0);
  const std::map<int, int> before = server.status_counts();

  const run_result upd = run_corvane({}, copy, "y\n");
  ASSERT_EQ(upd.status, 0) << upd.output;
  const std::string update_question = corvane::testing::golden("question-update.txt");
  EXPECT_NE(upd.output.find(update_question), std::string::npos) << upd.output.substr(0, 2000);
  std::map<int, int> during = server.status_counts();
  for (const auto& [code, n] : before) during[code] -= n;
  // Every file was asked for with a condition; only the changed page came
  // back whole.
  EXPECT_GE(during[304], static_cast<int>(total) - 50) << "304s: " << during[304];
  EXPECT_EQ(during[200], 1) << "200s: " << during[200];

  // The changed page is saved again, nothing else; the local index, which
  // every run makes anew (with the same bytes), aside.
  std::vector<std::string> rewritten;
  for (const auto& [name, when] : all_times(copy))
    if (when != old_time && name != "index.html") rewritten.push_back(name);
  const std::string changed_name = site.filename().string() + "/about.html";
  EXPECT_EQ(rewritten, (std::vector<std::string>{changed_name})) << first_lines(rewritten);
  EXPECT_NE(read_file(copy / changed_name).find(marker), std::string::npos);
  const auto updated_tree = mirror_files(copy);
  EXPECT_EQ(tree_differences(continued_tree, updated_tree),
            (std::vector<std::string>{changed_name + " (differs)"}));
}

}  // namespace
