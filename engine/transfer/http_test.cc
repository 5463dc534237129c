#include "engine/transfer/http.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/common/text.h"

namespace corvane {
namespace {

TEST(StatusText, TableAndUnknownCodes) {
  struct row {
    int code;
    const char* before;
    const char* expected;
  };
  const row rows[] = {
      {100, "", "Continue"},         {203, "", "Non-Authoritative Information"},
      {302, "", "Moved Temporarily"}, {304, "x", "Not Modified"},
      {407, "", "Proxy Authentication Required"}, {408, "", "Request Time-out"},
      {414, "", "Request-URI Too Large"}, {504, "", "Gateway Time-out"},
      {299, "Kept text", "Kept text"}, {299, "", "Unknown error"},
      {-1, "", "Unknown error"},
  };
  for (const row& r : rows) {
    char message[64];
    copy_text(message, r.before);
    status_text(message, r.code);
    EXPECT_STREQ(message, r.expected) << "code " << r.code << " before '" << r.before << "'";
  }
}

TEST(ParseStatusLine, CodeAfterFirstSpace) {
  struct row {
    const char* line;
    int code;
    const char* message;
  };
  const row rows[] = {
      {"HTTP/1.0 200 Everything fine", 200, "OK"},
      {"HTTP/1.1    404", 404, "Not Found"},
      {"HTTP/1.0 299 Odd", 299, "Unknown error"},
      {"HTTP/1.0", -1, "Unknown error"},
      {"HTTP/1.0 abc", -1, "Unknown error"},
      {"", -1, "Unknown error"},
      {"HTTP/1.0 99999999999999999999", 2147483647, "Unknown error"},
  };
  for (const row& r : rows) {
    response_block block{};
    block.status_code = -1;
    parse_status_line(block, r.line);
    EXPECT_EQ(block.status_code, r.code) << r.line;
    EXPECT_STREQ(block.message, r.message) << r.line;
  }
}

TEST(ParseHeaderLine, NamesIgnoreCaseAndValuesAreBounded) {
  char location[location_capacity] = {};
  response_block block{};
  block.location = location;
  parse_header_line(block, "content-LENGTH: 120");
  EXPECT_EQ(block.content_length, 120);
  parse_header_line(block, "Content-Length:77");
  EXPECT_EQ(block.content_length, 77);
  parse_header_line(block, "Content-Type:   text/html;charset=x  trailing");
  EXPECT_STREQ(block.content_type, "text/html;charset=x");
  parse_header_line(block, "LOCATION: http://a/b c");
  EXPECT_STREQ(location, "http://a/b");
  parse_header_line(block, "Keep-Alive: 300");
  parse_header_line(block, "Connection: Keep-Alive");
  parse_header_line(block, "X-Content-length: 5");
  EXPECT_EQ(block.content_length, 77);

  const std::string long_type = "Content-type: " + std::string(200, 't');
  parse_header_line(block, long_type.c_str());
  EXPECT_EQ(std::strlen(block.content_type), 31u);
  const std::string long_location = "Location: " + std::string(5000, 'l');
  parse_header_line(block, long_location.c_str());
  EXPECT_EQ(std::strlen(location), 1023u);

  response_block no_buffer{};
  parse_header_line(no_buffer, "Location: /x");  // no buffer: nothing to write into
  EXPECT_EQ(no_buffer.location, nullptr);
}

TEST(NextLine, CarriageReturnsDroppedAndLongLinesSplit) {
  char line[8];
  const char* text = "ab\r\ncd\nefghijklmn\n\n";
  int at = next_line(text, line, sizeof line);
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(at, 4);
  at += next_line(text + at, line, sizeof line);
  EXPECT_STREQ(line, "cd");
  at += next_line(text + at, line, sizeof line);
  EXPECT_STREQ(line, "efghijk");  // capacity - 1 characters
  at += next_line(text + at, line, sizeof line);
  EXPECT_STREQ(line, "lmn");
  at += next_line(text + at, line, sizeof line);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(text[at], '\0');

  // A line of exactly capacity - 1 characters consumes its line feed.
  const char* exact = "1234567\nx";
  EXPECT_EQ(next_line(exact, line, sizeof line), 8);
  EXPECT_STREQ(line, "1234567");
}

TEST(ParseHeaderText, LeadingEmptyLines) {
  struct row {
    const char* text;
    int code;
    int length;
    const char* type;
  };
  const row rows[] = {
      {"HTTP/1.0 200 OK\nContent-length: 5\nContent-type: text/plain\n\nbody", 200, 5, "text/plain"},
      {"\nHTTP/1.0 404 Nope\nContent-length: 9\n\n", 404, 9, ""},
      {"\n\nHTTP/1.0 200 OK\nContent-length: 9\n\n", -1, 9, ""},  // status unread
      {"HTTP/1.0 301 Moved\n\nContent-length: 9\n", 301, 0, ""},
      {"HTTP/1.0 200 OK\nContent-length: 3", 200, 3, ""},
  };
  for (const row& r : rows) {
    response_block block{};
    block.status_code = -1;
    parse_header_text(block, r.text);
    EXPECT_EQ(block.status_code, r.code) << r.text;
    EXPECT_EQ(block.content_length, r.length) << r.text;
    EXPECT_STREQ(block.content_type, r.type) << r.text;
  }
}

TEST(ReadDecimal, SignsSpacesAndClamping) {
  struct row {
    const char* text;
    bool ok;
    int value;
  };
  const row rows[] = {
      {" 42x", true, 42}, {"\t-7", true, -7}, {"+3", true, 3}, {"", false, 99},
      {"x1", false, 99}, {"2147483648", true, 2147483647}, {"-99999999999", true, -2147483647 - 1},
  };
  for (const row& r : rows) {
    int value = 99;
    EXPECT_EQ(read_decimal(r.text, value), r.ok) << r.text;
    EXPECT_EQ(value, r.value) << r.text;
  }
}

}  // namespace
}  // namespace corvane
