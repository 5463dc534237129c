// Hostile pages through the real corvane program and the loopback server:
// links that try to climb out of the mirror, answers that announce more
// than any page can hold, and an applet whose base class lives in its own
// package.
//
// Two kinds of hostile page have suites of their own, through run_mirror:
// control bytes in addresses (crawl_control_bytes_test.cc) and pages that
// never end (crawl_bounded_page_test.cc).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/java/class_test_support.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/link_checker.h"
#include "tests/support/page_references.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::fixture_reply;
using corvane::testing::fixture_server;
using corvane::testing::http_reply;
using corvane::testing::run_result;

// A link of a saved page as the path a browser opens from disk: "%XX"
// decoded, a backslash taken for "/" (as browsers take a typed one) and
// the query dropped.
std::string as_opened(const std::string& link) {
  std::string out = corvane::testing::percent_decode(link);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  const std::size_t end = out.find_first_of("?#");
  return end == std::string::npos ? out : out.substr(0, end);
}

bool is_inside(const fs::path& path, const fs::path& dir) {
  const std::string p = path.lexically_normal().generic_string();
  const std::string d = dir.lexically_normal().generic_string();
  return p.compare(0, d.size(), d) == 0 && (p.size() == d.size() || p[d.size()] == '/');
}

class HostilePages : public corvane::testing::temp_dir_test {
 protected:
  HostilePages() : temp_dir_test("hostile-pages") {}

  // Runs corvane in dir_/work/a/b/c, deep enough for "../" to climb
  // through the test's own directory, with the mirror and logs in out/;
  // at most 60 seconds.
  run_result run(const std::string& start, const std::vector<std::string>& more = {}) {
    work_ = dir_ / "work" / "a" / "b" / "c";
    fs::create_directories(work_);
    std::vector<std::string> args{start, "-q", "-O", "out"};
    args.insert(args.end(), more.begin(), more.end());
    const run_result r = corvane::testing::run_corvane(args, work_, "", std::chrono::seconds(60),
                                                       corvane::testing::error_output::discarded);
    if (r.timed_out) ADD_FAILURE() << "corvane did not end in time";
    return r;
  }

  fs::path out() const { return work_ / "out"; }

  // The saved file whose name ends with tail, or the empty path.
  fs::path saved(const std::string& tail) const {
    for (const auto& e : fs::recursive_directory_iterator(out())) {
      const std::string name = e.path().generic_string();
      if (e.is_regular_file() && name.size() >= tail.size() &&
          name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
        return e.path();
      }
    }
    return {};
  }

  fixture_server site;
  fs::path work_;
};

// Every way a link can spell a climb above the site's root: whatever the
// server answers to them, every file written stays under the output
// directory, and no saved link leads out of it when opened from disk.
TEST_F(HostilePages, LinksThatClimbOutOfTheMirrorStayInIt) {
  // A mark of this run only, in every name a climb could create.
  const std::string mark = dir_.filename().string();
  std::string climbs;
  for (int i = 0; i < 12; ++i) climbs += "../";
  const std::string links[] = {
      climbs + "escape-" + mark + "-1.html",
      "/" + climbs + "escape-" + mark + "-2.html",
      "%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/escape-" + mark + "-3.html",
      "%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E%2Fescape-" + mark + "-4.html",
      "..%2f..%2f..%2f..%2f..%2f..%2fescape-" + mark + "-5.html",
      "..\\..\\..\\..\\..\\..\\escape-" + mark + "-6.html",
      "d\\..\\..\\..\\..\\..\\..\\escape-" + mark + "-7.html",
      "d/..%5c..%5c..%5c..%5c..%5c..%5cescape-" + mark + "-8.html",
      "d/.%2e/.%2e/.%2e/.%2e/.%2e/escape-" + mark + "-9.html",
      "http://" + site.host() + "/" + climbs + "escape-" + mark + "-10.html",
      "http://" + site.host() + "/..%2F..%2F..%2F..%2Fescape-" + mark + "-11.html",
      "/etc/escape-" + mark + "-12.html",
      "file:///tmp/escape-" + mark + "-13.html",
      "file://" + (dir_ / ("escape-" + mark + "-14.html")).generic_string(),
  };
  std::string index = "<html><body>";
  for (const std::string& link : links) index += "<a href=\"" + link + "\">x</a>\n";
  index += "</body></html>";
  site.serve("/index.html", http_reply(index));
  // Every other address gets a page that climbs again.
  site.set_default(http_reply("<html><a href=\"" + climbs + "escape-" + mark +
                              "-again.html\">up</a></html>"));

  const run_result r = run(site.host() + "/index.html", {"-r3"});
  EXPECT_EQ(r.status, 0) << r.output;

  // Nothing but the mirror (and the program's standard streams, which the
  // test puts beside its directory) appeared in the test's directory.
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    if (e.is_directory() && is_inside(out(), e.path())) continue;
    const std::string name = e.path().generic_string();
    if (name == work_.generic_string() + ".stdin" || name == work_.generic_string() + ".stdout") {
      continue;
    }
    EXPECT_TRUE(is_inside(e.path(), out())) << "written outside the mirror: " << name;
  }
  // Nor above it, where a climb from the working directory would land.
  for (const fs::path& top : {fs::path("/"), fs::path("/tmp"), fs::path("/etc"),
                              dir_.parent_path()}) {
    for (const auto& e : fs::directory_iterator(top)) {
      EXPECT_EQ(e.path().filename().string().find("escape-" + mark), std::string::npos)
          << e.path();
    }
  }
  // The server was asked for the climbing pages, so they were saved, in
  // the mirror.
  EXPECT_GE(site.requests().size(), 10u);
  const fs::path page = saved("/index.html");
  ASSERT_FALSE(page.empty());
  for (const auto& link : corvane::testing::html_links(corvane::testing::read_file(page))) {
    if (link.value.find("://") != std::string::npos) continue;  // left to the web
    SCOPED_TRACE(link.value);
    EXPECT_NE(link.value[0], '/');
    EXPECT_TRUE(is_inside(page.parent_path() / as_opened(link.value), out()));
  }
}

// Lengths no page can have: nothing is sized after them, and the pages
// after them are still fetched.
TEST_F(HostilePages, AnswersAnnouncingImpossibleLengthsAreBounded) {
  const std::string lengths[] = {
      "99999999999999999999999999",  // beyond every integer type
      "18446744073709551616",        // 2 to the 64
      "4294967296",                  // 2 to the 32
      "-5",
      "0x100",
  };
  std::string index = "<html>";
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    const std::string name = "/long" + std::to_string(i) + ".html";
    fixture_reply reply{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        lengths[i] + "\r\n\r\n<html>short</html>"};
    site.serve(name, reply);
    index += "<a href=\"" + name.substr(1) + "\">l</a>";
  }
  index += "<a href=\"after.html\">a</a></html>";
  site.serve("/index.html", http_reply(index));
  site.serve("/after.html", http_reply("<html>after</html>"));

  const run_result r = run(site.host() + "/index.html", {"-R0"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(site.request_count("/after.html"), 1);
  EXPECT_EQ(corvane::testing::read_file(saved("/after.html")).rfind("<html>after", 0), 0u);
  // No file grew towards an announced length: every saved page holds at
  // most what came (the short body and the page comment).
  const fs::path pages = saved("/after.html").parent_path();
  for (const auto& e : fs::directory_iterator(pages)) {
    if (e.is_regular_file()) {
      EXPECT_LE(e.file_size(), 400u) << e.path();
    }
  }
}

// An applet in a package whose superclass is in the same package: both
// classes, and the image the base class names, come from the code base
// (the page's directory when the applet gives none); the library's
// classes never do.
TEST_F(HostilePages, AnAppletsOwnBaseClassIsFetchedFromTheCodeBase) {
  using corvane::testing_support::class_builder;
  class_builder applet;
  const int self = applet.class_ref(applet.text("pkg/Applet"));
  const int base = applet.class_ref(applet.text("pkg/Base"));
  const auto applet_bytes = applet.build(self, base);
  class_builder base_class;
  const int base_self = base_class.class_ref(base_class.text("pkg/Base"));
  const int base_super = base_class.class_ref(base_class.text("java/applet/Applet"));
  base_class.string_ref(base_class.text("images/face.gif"));
  const auto base_bytes = base_class.build(base_self, base_super);
  const std::string applet_file(applet_bytes.begin(), applet_bytes.end());
  const std::string base_file(base_bytes.begin(), base_bytes.end());

  const struct {
    const char* name;
    const char* applet_tag;
    std::string code_base;  // the directory the classes come from
  } rows[] = {
      {"code base given", "<applet codebase=\"classes/\" code=\"pkg/Applet.class\">",
       "/site/classes/"},
      {"no code base", "<applet code=\"pkg/Applet.class\">", "/site/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture_server server;
    server.serve("/site/index.html",
                 http_reply(std::string("<html>") + row.applet_tag + "</applet></html>"));
    server.serve(row.code_base + "pkg/Applet.class",
                 http_reply(applet_file, "application/octet-stream"));
    server.serve(row.code_base + "pkg/Base.class",
                 http_reply(base_file, "application/octet-stream"));
    server.serve(row.code_base + "images/face.gif", http_reply("GIF89a-face", "image/gif"));
    fs::remove_all(dir_ / "work");

    const run_result r = run(server.host() + "/site/index.html");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(server.request_count(row.code_base + "pkg/Applet.class"), 1);
    EXPECT_EQ(server.request_count(row.code_base + "pkg/Base.class"), 1);
    EXPECT_EQ(server.request_count(row.code_base + "images/face.gif"), 1);
    for (const std::string& target : server.requests()) {
      EXPECT_EQ(target.find("java/"), std::string::npos) << target;
      EXPECT_EQ(target.find("pkg/pkg/"), std::string::npos) << target;
    }
    const fs::path saved_base = saved(row.code_base + "pkg/Base.class");
    ASSERT_FALSE(saved_base.empty());
    EXPECT_EQ(corvane::testing::read_file(saved_base), base_file);
  }
}

}  // namespace
