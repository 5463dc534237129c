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

// A redirection that brings no body is a failure like any other, whether
// the server announced an empty body or just closed the connection: no
// moved page is made and the final error line is written.
TEST_F(Crawl, RedirectionWithoutBodyIsAFailure) {
  struct reply_case {
    const char* name;
    const char* after_location;  // the rest of the reply after its Location line
  };
  const reply_case cases[] = {
      {"announced empty", "Content-Length: 0\r\n\r\n"},
      {"closed at once", "\r\n"},
  };
  options.log_detail = detail_level::extra;
  const std::string h = server.host();
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture_reply moved;
    moved.bytes = "HTTP/1.0 302 Found\r\nLocation: http://" + h + "/new.html\r\n" +
                  c.after_location;
    server.serve("/index.html", http_reply("<html><a href=\"old.html\">x</a></html>"));
    server.serve("/old.html", moved);
    server.serve("/new.html", http_reply("<html>new</html>"));
    const int new_requests = server.request_count("/new.html");
    std::fclose(err_);
    err_ = std::tmpfile();
    options.error_log = err_;
    ASSERT_EQ(run(start("/index.html")), 1);
    EXPECT_EQ(count_of(err, "Error: \"Moved Temporarily\" at " + h + " in file /old.html\r\n"), 1)
        << err;
    EXPECT_EQ(count_of(err, "Error 302 (Moved Temporarily) in link " + h + "/old.html (from " + h +
                                "/index.html)\r\n"),
              1)
        << err;
    EXPECT_EQ(count_of(err, "Warning Moved Temporarily at "), 0) << err;
    EXPECT_EQ(server.request_count("/new.html"), new_requests);
    EXPECT_EQ(saved("old.html"), fs::path());
  }
}

}  // namespace
}  // namespace corvane
