// Whole crawls through moved pages: the moved page saved, the new
// address followed, wrong-case and self redirections, and redirections
// without a body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/links/pipeline.h"
#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture, its counters and helpers.
using namespace testing;

TEST_F(Crawl, MovedPageIsSavedWithItsExactBytes) {
  options.link_mode = link_form::as_written;  // links stay as written, so the page is as generated
  server.serve("/old.html", moved_reply("  http://" + server.host() + "/new.html>junk"));
  server.serve("/new.html", http_reply("<html>new</html>"));
  EXPECT_EQ(run(start("/old.html")), 1);
  const std::string target = "http://" + server.host() + "/new.html";
  char comment[2048];
  make_page_comment(comment, sizeof comment, server.host().c_str());
  const std::string expected =
      std::string("<HTML>\r\n") +
      "<!-- Created by Corvane/1.16 QK&ZB'98 -->\r\n" + comment +
      "<HEAD>\r\n<TITLE>Page has moved</TITLE>\r\n</HEAD>\r\n<BODY>\r\n"
      "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=" + target + "\">\r\n"
      "<A HREF=\"" + target + "\"><B>Clic here...</B></A>\r\n"
      "</BODY>\r\n"
      "<!-- Created by Corvane/1.16 QK&ZB'98 -->\r\n" + comment + "</HTML>\r\n";
  EXPECT_EQ(read_file(saved("old.html")), expected);
  EXPECT_NE(read_file(saved("new.html")).find("<html>new"), std::string::npos);
  EXPECT_EQ(server.request_count("/new.html"), 1);
}

TEST_F(Crawl, MovedPageIsFollowedWithBlockingFetches) {
  options.sockets = 0;
  server.serve("/old.html", moved_reply("http://" + server.host() + "/new.html", 301));
  server.serve("/new.html", http_reply("<html>new</html>"));
  EXPECT_EQ(run(start("/old.html")), 1);
  EXPECT_NE(read_file(saved("old.html")).find("<TITLE>Page has moved</TITLE>"), std::string::npos);
  EXPECT_EQ(server.request_count("/new.html"), 1);
}

TEST_F(Crawl, WrongCaseRedirectionRefetchesWithTheServersCase) {
  server.serve("/Dir.html", moved_reply("http://" + server.host() + "/dir.html"));
  server.serve("/dir.html", http_reply("<html>right case</html>"));
  EXPECT_EQ(run(start("/Dir.html")), 1);
  EXPECT_EQ(count_of(err, "Warning wrong case ignored at " + server.host() + " in file /Dir.html\r\n"), 1)
      << err;
  EXPECT_EQ(server.request_count("/Dir.html"), 1);
  EXPECT_EQ(server.request_count("/dir.html"), 1);
  EXPECT_NE(read_file(saved("dir.html")).find("right case"), std::string::npos);
}

TEST_F(Crawl, CrazyServerRedirectingToItself) {
  server.serve("/loop.html", moved_reply("http://" + server.host() + "/loop.html"));
  EXPECT_EQ(run(start("/loop.html")), 1);
  EXPECT_EQ(count_of(err, "Can not bear crazy server (Moved Temporarily) at " + server.host() +
                              " in file /loop.html\r\n"),
            1)
      << err;
  EXPECT_EQ(server.request_count("/loop.html"), 1);
  EXPECT_EQ(saved_names(), std::vector<std::string>{});
}

// A redirection that brings no body is followed like one with a body,
// whether the server announced an empty body or just closed the
// connection: the moved page is made and saved and its target fetched,
// and no error line is written.
TEST_F(Crawl, RedirectionWithoutBodyIsFollowed) {
  struct reply_case {
    const char* name;
    const char* status_line;
    const char* message;     // the status text the logs show
    const char* after_location;  // the rest of the reply after its Location line
    const char* moved;       // the redirected page
    const char* target;      // its target
  };
  const reply_case cases[] = {
      {"302 announced empty", "302 Found", "Moved Temporarily", "Content-Length: 0\r\n\r\n",
       "/a.html", "/a-new.html"},
      {"302 closed at once", "302 Found", "Moved Temporarily", "\r\n", "/b.html",
       "/b-new.html"},
      {"301 announced empty", "301 Moved Permanently", "Moved Permanently",
       "Content-Length: 0\r\n\r\n", "/c.html", "/c-new.html"},
      {"302 typed but empty", "302 Found", "Moved Temporarily",
       "Content-Type: text/plain\r\nContent-Length: 0\r\n\r\n", "/d.html", "/d-new.html"},
  };
  options.log_detail = detail_level::extra;
  const std::string h = server.host();
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string moved_path = c.moved;
    fixture_reply moved;
    moved.bytes = std::string("HTTP/1.0 ") + c.status_line + "\r\nLocation: http://" + h +
                  c.target + "\r\n" + c.after_location;
    const std::string start_path = "/start-" + moved_path.substr(1);
    server.serve(start_path,
                 http_reply("<html><a href=\"" + moved_path.substr(1) + "\">x</a></html>"));
    server.serve(moved_path, moved);
    server.serve(c.target, http_reply("<html>new page</html>"));
    std::fclose(err_);
    err_ = std::tmpfile();
    options.error_log = err_;
    ASSERT_EQ(run(start(start_path)), 1);
    EXPECT_EQ(count_of(err, "Error"), 0) << err;
    EXPECT_EQ(count_of(err, std::string("Warning ") + c.message + " at " + h + " in file " +
                                moved_path + "\r\n"),
              1)
        << err;
    EXPECT_EQ(server.request_count(c.target), 1);
    EXPECT_NE(read_file(saved(std::string(c.target).substr(1))).find("new page"),
              std::string::npos);
    const std::string page = read_file(saved(moved_path.substr(1)));
    EXPECT_NE(page.find("<TITLE>Page has moved</TITLE>"), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace corvane
