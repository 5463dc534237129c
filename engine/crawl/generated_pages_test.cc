// The moved page of adjusted extensions: its bytes, its refresh line in
// the head, targets whose bytes would break the markup, and room too
// small for it.
#include "engine/crawl/generated_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

std::string refreshing_page(const std::string& written_target) {
  return "<HTML>\r\n"
         "<!-- Created by Corvane/1.16 QK&ZB'98 -->\r\n"
         "<HEAD>\r\n<meta http-equiv=\"refresh\" content=\"0; url=" +
         written_target +
         "\">\r\n"
         "<TITLE>Page has moved</TITLE>\r\n</HEAD>\r\n<BODY>\r\n"
         "<A HREF=\"" +
         written_target +
         "\"><B>Clic here...</B></A>\r\n"
         "</BODY>\r\n"
         "<!-- Created by Corvane/1.16 QK&ZB'98 -->\r\n"
         "</HTML>\r\n";
}

TEST(RefreshingMovedPage, BytesAndTargets) {
  struct row {
    const char* target;   // as received
    const char* written;  // as the page holds it
  };
  const row rows[] = {
      {"http://b.com/api-guide/serializers/", "http://b.com/api-guide/serializers/"},
      {"/new/?q=1&r=%41#top", "/new/?q=1&r=%41#top"},
      {"x\"onmouseover=\"alert(1)", "x%22onmouseover=%22alert(1)"},
      {"a'<script>`", "a%27%3Cscript%3E%60"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"", ""},
  };
  for (const row& r : rows) {
    char out[moved_page_size];
    const int length = write_refreshing_moved_page(out, sizeof out, r.target);
    const std::string expected = refreshing_page(r.written);
    EXPECT_EQ(std::string(out), expected) << "target '" << r.target << "'";
    EXPECT_EQ(length, static_cast<int>(expected.size())) << "target '" << r.target << "'";
  }
}

TEST(RefreshingMovedPage, TooSmallRoomGivesNothing) {
  char small[64];
  EXPECT_EQ(write_refreshing_moved_page(small, sizeof small, "http://b.com/"), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(write_refreshing_moved_page(small, 0, "http://b.com/"), -1);
  // The longest location, every byte encoded, still fits the moved page's room.
  char big[moved_page_size];
  EXPECT_GT(write_refreshing_moved_page(big, sizeof big, std::string(1023, '"')), 6 * 1023);
}

}  // namespace
}  // namespace corvane
