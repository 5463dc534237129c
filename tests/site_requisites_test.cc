// Copies made with --page-requisites --adjust-extension, judged as a
// browser loads them from disk: nginx serves a site on 127.0.0.1, the
// corvane program mirrors it, and the tests' own link checker (judging as
// a browser) and headless Chromium look at the copy.
//
// The fixture site tests/data/requisites-site has every kind of reference
// a page needs: style sheets outside the start directory with an @import
// chain, a face and background images, a script, srcset candidates, a
// video poster, a style attribute, character references in links, a page
// and a style sheet without extension, and directory links (./, ., and
// /docs/guide, which nginx redirects to /docs/guide/).  Its page
// common/probe.js writes into the page what reached the browser.
//
// The real sites (the Python documentation, cppreference and a MkDocs
// site, each when installed) run in the normal build only, as in
// site_mirror_test.cc.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/browser.h"
#include "tests/support/link_checker.h"
#include "tests/support/site_run.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

const char* const fixture_site = CORVANE_SOURCE_DIR "/tests/data/requisites-site";
const char* const fixture_conf = CORVANE_SOURCE_DIR "/tests/data/requisites-site.nginx.conf";
const char* const python_docs = "/usr/share/doc/python3.11/html";
const char* const cppreference = "/usr/share/cppreference/doc/html";
const char* const mkdocs_site = "/usr/share/doc/python3-djangorestframework/html";

const std::vector<std::string> requisite_options{"--page-requisites", "--adjust-extension"};

std::vector<std::string> none_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const std::string& f : list_files(dir))
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".none") == 0) out.push_back(f);
  return out;
}

// A saved file that holds the served one's bytes.
bool same_bytes(const fs::path& saved, const fs::path& served) {
  return fs::is_regular_file(saved) && read_file(saved) == read_file(served);
}

class SiteRequisites : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Mirrors start_path of the server into a fresh directory, which is
  // also the working directory.
  fs::path mirror(const nginx_site& server, const std::string& start_path,
                  const std::vector<std::string>& options, const std::string& name = "copy") {
    const fs::path into = dir_.path() / name;
    fs::create_directories(into);
    std::vector<std::string> args{server.host() + start_path, "-O", into.string()};
    args.insert(args.end(), options.begin(), options.end());
    // Requisites are taken on any host; the pages of real sites name some
    // on the web, which a test must never ask: everything but the
    // loopback server is refused.
    if (!options.empty()) {
      args.push_back("-*");
      args.push_back("+" + server.host() + "/*");
    }
    const run_result r = run_corvane(args, into, "");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Done.\n"), std::string::npos) << r.output;
    return into;
  }

  temp_dir dir_{"corvane-requisites"};
};

TEST_F(SiteRequisites, FixtureCopyHoldsEverythingItsPagesNeed) {
  nginx_site server(fixture_site, dir_.path() / "nginx", fixture_conf);
  ASSERT_TRUE(server.running());
  const fs::path into = mirror(server, "/docs/index.html", requisite_options);

  const site_scope scope{server.host(), "/docs/index.html", {}, {}, judged_as::browser};
  const link_report report = check_mirror(into.string(), fixture_site, scope);
  EXPECT_TRUE(report.complete()) << report.summary();
  // Every file of the site is needed by some page, the style sheets and
  // pictures of common/ outside the start directory included.
  EXPECT_EQ(report.reachable_files, list_files(fixture_site).size()) << report.summary();
  EXPECT_EQ(report.saved_style_sheets, 4u) << report.summary();
  EXPECT_TRUE(none_files(into).empty()) << first_lines(none_files(into));
  const fs::path site = site_dir(into, server);
  for (const char* f : {"docs/notes.html", "common/theme.css", "common/fonts/probe.woff",
                        "common/fonts/probe.ttf", "docs/img/large.png", "docs/img/narrow.png",
                        "docs/guide/index.html", "docs/topics/one.html"})
    EXPECT_TRUE(fs::is_regular_file(site / f)) << f;
  // Files other than pages and style sheets arrive byte for byte.
  for (const char* f : {"common/fonts/probe.woff", "docs/js/app.js", "common/probe.js"})
    EXPECT_TRUE(same_bytes(site / f, fs::path(fixture_site) / f)) << f;
}

TEST_F(SiteRequisites, WithoutTheOptionsTheCopyIsMadeAsBefore) {
  nginx_site server(fixture_site, dir_.path() / "nginx", fixture_conf);
  ASSERT_TRUE(server.running());
  const fs::path into = mirror(server, "/docs/index.html", {});

  // The links the default crawl follows are all there, the directory
  // without its "/" as a moved page under its own name.
  const site_scope followed{server.host(), "/docs/index.html", {}, {{"/docs/guide", "/docs/guide/"}}};
  const link_report report = check_mirror(into.string(), fixture_site, followed);
  EXPECT_TRUE(report.complete()) << report.summary();
  const fs::path site = site_dir(into, server);
  for (const char* f : {"docs/index.html", "docs/page.html", "docs/guide/index.html",
                        "docs/guide.none", "docs/notes.none", "docs/img/small.png",
                        "docs/img/fallback.png", "docs/media/captions.vtt"})
    EXPECT_TRUE(fs::is_regular_file(site / f)) << f;
  EXPECT_NE(read_file(site / "docs/guide.none").find("Page has moved"), std::string::npos);
  // What only a browser loads is not fetched: the script, srcset, the
  // poster, style attributes and blocks, anything outside the start
  // directory; names keep ".none".
  for (const char* f : {"docs/js/app.js", "docs/img/large.png", "docs/img/wide.png",
                        "docs/img/poster.png", "docs/img/stripe.png", "docs/img/dot.png",
                        "common", "docs/notes.html", "docs/guide.html"})
    EXPECT_FALSE(fs::exists(site / f)) << f;
  // So a browser would miss those, and the browser's judging says so.
  const site_scope as_browser{server.host(), "/docs/index.html", {}, {}, judged_as::browser};
  const link_report browser = check_mirror(into.string(), fixture_site, as_browser);
  const std::string script = site.filename().string() + "/docs/index.html -> js/app.js (script src)";
  EXPECT_NE(std::find(browser.broken_requisites.begin(), browser.broken_requisites.end(), script),
            browser.broken_requisites.end())
      << browser.summary();
}

// The probe's lines from a dumped DOM, checked to be its own output.
std::string probe_result(const browser_view& view) {
  const std::string text = element_text(view.dom, "probe");
  return text == "probe not run" ? std::string() : text;
}

TEST_F(SiteRequisites, FixtureCopyLooksInABrowserFromDiskAsItDoesServed) {
  if (!has_chromium()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  const fs::path out = test_output_dir();
  std::optional<nginx_site> server;
  server.emplace(fixture_site, dir_.path() / "nginx", fixture_conf);
  ASSERT_TRUE(server->running());
  const fs::path into = mirror(*server, "/docs/index.html", requisite_options);
  const fs::path page = site_dir(into, *server) / "docs/index.html";

  const browser_view served = open_in_browser(server->base_url() + "docs/index.html",
                                              out / "served.png", dir_.path(),
                                              browser_network::loopback);
  ASSERT_TRUE(served.ok) << served.errors;
  // Offline for real: the server is gone and the network cut.
  server.reset();
  const browser_view disk = open_in_browser("file://" + page.string(), out / "disk.png",
                                            dir_.path(), browser_network::cut);
  ASSERT_TRUE(disk.ok) << disk.errors;
  write_file(out / "served.dom.html", served.dom);
  write_file(out / "disk.dom.html", disk.dom);
  const rgb_image served_shot = read_png(out / "served.png");
  const rgb_image disk_shot = read_png(out / "disk.png");
  write_png(out / "served-and-disk.png", side_by_side(served_shot, disk_shot));

  // The probe ran in both and found everything, the same way.
  const std::string expected = probe_result(served);
  ASSERT_FALSE(expected.empty()) << served.dom;
  EXPECT_EQ(expected.find("FAILED"), std::string::npos) << expected;
  EXPECT_NE(expected.find("font Probe: ok"), std::string::npos) << expected;
  EXPECT_EQ(probe_result(disk), expected);
  // And the two look alike, pixel for pixel but for a little
  // anti-aliasing; the served view is a real rendering, not a blank one.
  ASSERT_FALSE(served_shot.empty());
  EXPECT_GT(distinct_colours(served_shot), 10u);
  EXPECT_LT(pixel_difference(served_shot, disk_shot), 0.002) << "see " << out;
}

TEST_F(SiteRequisites, TheServedTreeItselfFailsInABrowserFromDisk) {
  // The probe can fail: the site's own files, opened from disk as they
  // are, have a style sheet without extension that a browser refuses.
  if (!has_chromium()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
  const fs::path out = test_output_dir();
  const browser_view view =
      open_in_browser("file://" + std::string(fixture_site) + "/docs/index.html",
                      out / "tree.png", dir_.path(), browser_network::cut);
  ASSERT_TRUE(view.ok) << view.errors;
  const std::string result = probe_result(view);
  EXPECT_NE(result.find("style sheet without extension: FAILED"), std::string::npos) << result;
  EXPECT_NE(result.find("script app.js: ok"), std::string::npos) << result;
}

TEST_F(SiteRequisites, PythonDocumentationCopyHasNoBrokenReference) {
  if (sanitized()) GTEST_SKIP() << "real-site crawls run in the normal build only";
  ASSERT_TRUE(fs::exists(fs::path(python_docs) / "index.html"))
      << "python3.11-doc is not installed (scripts/setup.sh installs it)";
  std::optional<nginx_site> server;
  server.emplace(python_docs, dir_.path() / "nginx");
  ASSERT_TRUE(server->running());
  const fs::path into = mirror(*server, "/index.html", requisite_options);
  const link_report report = check_mirror(
      into.string(), python_docs, {server->host(), "/index.html", {}, {}, judged_as::browser});
  EXPECT_TRUE(report.complete()) << report.summary();
  EXPECT_GT(report.reachable_files, 500u) << report.summary();
  EXPECT_GT(report.local_links, 100000u) << report.summary();
  // The one file the Debian package leaves out, linked from many pages.
  EXPECT_EQ(report.lacking, std::set<std::string>{"/whatsnew/changelog.html"}) << report.summary();
  EXPECT_TRUE(none_files(into).empty()) << first_lines(none_files(into));
  const fs::path site = site_dir(into, *server);
  for (const char* f : {"_static/pygments.css", "_static/basic.css", "_static/doctools.js",
                        "_static/py.svg"})
    EXPECT_TRUE(same_bytes(site / f, fs::path(python_docs) / f)) << f;

  // One page in a browser, served and from disk: alike.
  if (!has_chromium()) return;
  const fs::path out = test_output_dir();
  const browser_view served = open_in_browser(server->base_url() + "tutorial/index.html",
                                              out / "served.png", dir_.path(),
                                              browser_network::loopback);
  ASSERT_TRUE(served.ok) << served.errors;
  server.reset();
  const browser_view disk =
      open_in_browser("file://" + (site / "tutorial/index.html").string(), out / "disk.png",
                      dir_.path(), browser_network::cut);
  ASSERT_TRUE(disk.ok) << disk.errors;
  const rgb_image a = read_png(out / "served.png"), b = read_png(out / "disk.png");
  write_png(out / "served-and-disk.png", side_by_side(a, b));
  EXPECT_GT(distinct_colours(a), 10u);
  EXPECT_LT(pixel_difference(a, b), 0.01) << "see " << out;
}

// cppreference (Debian package cppreference-doc-en-html; scripts/setup.sh
// installs it).  Its style sheets, scripts and pictures live in /common/,
// beside the start page's directory.
TEST_F(SiteRequisites, CppreferenceCopyHasItsCommonFilesLocal) {
  if (sanitized()) GTEST_SKIP() << "real-site crawls run in the normal build only";
  if (!fs::exists(fs::path(cppreference) / "en/index.html"))
    GTEST_SKIP() << "cppreference-doc-en-html is not installed";
  nginx_site server(cppreference, dir_.path() / "nginx");
  ASSERT_TRUE(server.running());
  // No filter for /common/: requisites are taken wherever they live.
  const fs::path into = mirror(server, "/en/index.html", requisite_options);
  const link_report report = check_mirror(
      into.string(), cppreference, {server.host(), "/en/index.html", {}, {}, judged_as::browser});
  // The one requisite allowed to stay broken is the icon the package
  // lacks: its pages named "~x.html" are saved as "_x.html", under which
  // the checker cannot find the served page that holds the same link.
  ASSERT_FALSE(fs::exists(fs::path(cppreference) / "favicon.ico"));
  EXPECT_TRUE(report.missing_requisites.empty()) << report.summary();
  for (const std::string& broken : report.broken_requisites) {
    EXPECT_NE(broken.find("/_"), std::string::npos) << broken;
    EXPECT_NE(broken.find("/favicon.ico (link icon)"), std::string::npos) << broken;
  }
  EXPECT_GT(report.reachable_files, 4000u) << report.summary();
  EXPECT_GE(report.saved_style_sheets, 2u) << report.summary();
  const fs::path common = site_dir(into, server) / "common";
  for (const char* f : {"ext.css", "site_modules.css", "site_scripts.js", "skin_scripts.js",
                        "startup_scripts.js"})
    EXPECT_TRUE(fs::is_regular_file(common / f)) << f;
  // The pictures its style sheets name; the faces they name
  // (DejaVuSans.ttf and others) are not in the Debian package.
  for (const char* f : {"skins/cppreference2/images/navbar-tab.png",
                        "skins/vector/images/external-link-ltr-icon.png"})
    EXPECT_TRUE(fs::is_regular_file(common / f)) << f;
}

// A MkDocs site (Debian package python-djangorestframework-doc): every
// page is a directory's index.html, linked as "dir/".
TEST_F(SiteRequisites, MkDocsCopyHasNoNoneFileAndNoBrokenRequisite) {
  if (sanitized()) GTEST_SKIP() << "real-site crawls run in the normal build only";
  if (!fs::exists(fs::path(mkdocs_site) / "index.html"))
    GTEST_SKIP() << "python-djangorestframework-doc is not installed (scripts/setup.sh installs it)";
  nginx_site server(mkdocs_site, dir_.path() / "nginx");
  ASSERT_TRUE(server.running());
  const fs::path into = mirror(server, "/index.html", requisite_options);
  const link_report report = check_mirror(
      into.string(), mkdocs_site, {server.host(), "/index.html", {}, {}, judged_as::browser});
  EXPECT_TRUE(report.requisites_complete()) << report.summary();
  EXPECT_GT(report.reachable_files, 100u) << report.summary();
  EXPECT_TRUE(none_files(into).empty()) << first_lines(none_files(into));
  const fs::path site = site_dir(into, server);
  for (const char* f : {"css/bootstrap.css", "js/jquery-1.8.1-min.js", "img/favicon.ico",
                        "tutorial/quickstart/index.html"})
    EXPECT_TRUE(fs::is_regular_file(site / f)) << f;
}

}  // namespace
