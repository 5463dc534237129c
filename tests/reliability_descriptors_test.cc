// A crawl under a low descriptor limit: more transfers asked for than the
// process may open files.  It must run as many as fit, keep the links it
// could not start for later instead of failing them, and copy every file.
// The real binary with RLIMIT_NOFILE lowered in the child, against a
// loopback site of some hundreds of documents.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::fixture_reply;
using corvane::testing::fixture_server;
using corvane::testing::http_reply;

constexpr int page_count = 300;
constexpr int picture_count = 100;

class Descriptors : public corvane::testing::temp_dir_test {
 protected:
  Descriptors() : temp_dir_test("descriptors") {}
};

TEST_F(Descriptors, LowLimitStillCopiesEveryFile) {
  fixture_server site;
  std::string index = "<html><body>";
  for (int i = 0; i < page_count; ++i) index += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
  // Pictures go straight to their files: a transfer then holds a socket
  // and a file at once.
  for (int i = 0; i < picture_count; ++i) {
    index += "<img src=\"i" + std::to_string(i) + ".gif\">";
  }
  site.serve("/", http_reply(index + "</body></html>"));
  for (int i = 0; i < picture_count; ++i) {
    fixture_reply picture = http_reply(std::string(2000, 'g'), "image/gif");
    // Answered a little late, so that many transfers are open at once.
    picture.delay_ms = 20;
    site.serve("/i" + std::to_string(i) + ".gif", picture);
  }
  fixture_reply page = http_reply("<html><body>a page</body></html>");
  page.delay_ms = 20;
  site.set_default(page);

  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  corvane::testing::child_setup setup;
  setup.open_file_limit = 40;
  const pid_t pid = corvane::testing::start_corvane({"-c60", site.host() + "/"}, work, setup);
  ASSERT_GT(pid, 0);
  const int status = corvane::testing::wait_corvane(pid, std::chrono::seconds(120));
  EXPECT_EQ(status, 0);

  const std::string errors = corvane::testing::read_file(work / "lkv-err.txt");
  EXPECT_EQ(errors.find("Unable to create a socket"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("Error"), std::string::npos) << errors;
  const fs::path saved = work / ("127.0.0.1_" + std::to_string(site.port()));
  int missing = 0;
  for (int i = 0; i < page_count; ++i) {
    missing += fs::exists(saved / ("p" + std::to_string(i) + ".html")) ? 0 : 1;
  }
  for (int i = 0; i < picture_count; ++i) {
    const fs::path picture = saved / ("i" + std::to_string(i) + ".gif");
    missing += fs::exists(picture) && fs::file_size(picture) == 2000 ? 0 : 1;
  }
  EXPECT_EQ(missing, 0);
  // Each document was asked for once: none failed and was tried again.
  EXPECT_EQ(site.request_count("/p7.html"), 1);
  EXPECT_EQ(site.request_count("/i7.gif"), 1);
  // The log says why fewer transfers ran than were asked for.
  const std::string log = corvane::testing::read_file(work / "lkv-log.txt");
  EXPECT_NE(log.find("connections at once (of 60 asked)"), std::string::npos) << log;
}

}  // namespace
