// Whole crawls with Java classes: the files a saved class names, classes
// and images of an applet's code base, and classes in priority mode 7.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/java/class_test_support.h"
#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture, its counters and helpers.
using namespace testing;

TEST_F(Crawl, SavedClassFilesAreScannedForTheFilesTheyName) {
  corvane::testing_support::class_builder b;
  const int name = b.text("Viewer");
  const int self = b.class_ref(name);
  const int super_name = b.text("java/applet/Applet");
  const int super_class = b.class_ref(super_name);
  b.string_ref(b.text("pic.gif"));
  const auto bytes = b.build(self, super_class);
  server.serve("/index.html", http_reply("<html><applet code=\"Viewer.class\"></applet></html>"));
  server.serve("/Viewer.class",
               http_reply(std::string(bytes.begin(), bytes.end()), "application/octet-stream"));
  server.serve("/pic.gif", http_reply("GIF", "image/gif"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(server.request_count("/Viewer.class"), 1);
  EXPECT_EQ(server.request_count("/pic.gif"), 1);
  EXPECT_EQ(read_file(saved("pic.gif")), "GIF");
}

// An applet with a code base: the class it names and the image its code
// loads are fetched from the code base directory, not the page's.
TEST_F(Crawl, AppletClassesAndImagesComeFromTheCodeBase) {
  corvane::testing_support::class_builder viewer;
  const int self = viewer.class_ref(viewer.text("Viewer"));
  const int super_class = viewer.class_ref(viewer.text("java/applet/Applet"));
  viewer.class_ref(viewer.text("pkg/Util"));
  viewer.string_ref(viewer.text("images/logo.gif"));
  const auto viewer_bytes = viewer.build(self, super_class);
  corvane::testing_support::class_builder util;
  const int util_self = util.class_ref(util.text("pkg/Util"));
  const int util_super = util.class_ref(util.text("java/lang/Object"));
  const auto util_bytes = util.build(util_self, util_super);

  server.serve("/index.html",
               http_reply("<html><applet codebase=\"classes/\" code=\"Viewer.class\"></applet></html>"));
  server.serve("/classes/Viewer.class", http_reply(std::string(viewer_bytes.begin(), viewer_bytes.end()),
                                                   "application/octet-stream"));
  server.serve("/classes/pkg/Util.class", http_reply(std::string(util_bytes.begin(), util_bytes.end()),
                                                     "application/octet-stream"));
  server.serve("/classes/images/logo.gif", http_reply("GIF89a-logo", "image/gif"));
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(server.request_count("/classes/Viewer.class"), 1);
  EXPECT_EQ(server.request_count("/classes/pkg/Util.class"), 1);
  EXPECT_EQ(server.request_count("/classes/images/logo.gif"), 1);
  EXPECT_EQ(server.request_count("/images/logo.gif"), 0);
  EXPECT_EQ(server.request_count("/java/applet/Applet.class"), 0);
  EXPECT_EQ(server.request_count("/classes/java/applet/Applet.class"), 0);
  EXPECT_EQ(read_file(saved("logo.gif")), "GIF89a-logo");
  EXPECT_NE(saved("logo.gif").generic_string().find("/classes/images/"), std::string::npos);
  EXPECT_EQ(read_file(saved("Util.class")), std::string(util_bytes.begin(), util_bytes.end()));
  EXPECT_NE(saved("Util.class").generic_string().find("/classes/pkg/"), std::string::npos);
}

// In priority mode 7 the class is a file of the second pass; the image its
// code names must be fetched in that pass too.
TEST_F(Crawl, PriorityModeSevenFetchesWhatAClassNames) {
  corvane::testing_support::class_builder b;
  const int self = b.class_ref(b.text("Viewer"));
  const int super_class = b.class_ref(b.text("java/applet/Applet"));
  b.string_ref(b.text("pic.gif"));
  const auto bytes = b.build(self, super_class);
  server.serve("/index.html", http_reply("<html><applet code=\"Viewer.class\"></applet></html>"));
  server.serve("/Viewer.class",
               http_reply(std::string(bytes.begin(), bytes.end()), "application/octet-stream"));
  server.serve("/pic.gif", http_reply("GIF", "image/gif"));
  options.priority = {.html = true, .other = true, .html_first = true};
  EXPECT_EQ(run(start("/index.html")), 1);
  EXPECT_EQ(server.request_count("/Viewer.class"), 1);
  EXPECT_EQ(server.request_count("/pic.gif"), 1);
  EXPECT_EQ(read_file(saved("pic.gif")), "GIF");
}

}  // namespace
}  // namespace corvane
