/*
 * Checks the parts of the HTTP exchange that work on text alone: status texts, the status line,
 * header lines, line splitting, conditional request lines and decimal numbers. The tests call
 * these functions directly with literal strings, so none of them needs a connection or a file.
 * Where a test runs through a table, each row starts from a fresh block or refilled buffer, so no
 * row can pass on what an earlier one left, and a failure names the row's input.
 */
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
  // Two kinds of row start with text in the message. 304 is in the table, so its text replaces the
  // "x"; 299 is not, so "Kept text" stays, and only an empty message turns into "Unknown error".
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
  // The server's own wording is never copied: "Everything fine" gives "OK" and "Odd" gives
  // "Unknown error". The code is read after the first space with further blanks skipped, and a
  // number too big for an int is clamped, not wrapped.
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
    // The field's default is 0, so starting from -1 shows that a line without a number leaves the
    // code as it was.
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
  // Leading blanks are skipped and the value ends at the next blank, so a parameter joined by ";"
  // stays and "trailing" goes. The "Location:" value below ends at its blank in the same way.
  parse_header_line(block, "Content-Type:   text/html;charset=x  trailing");
  EXPECT_STREQ(block.content_type, "text/html;charset=x");
  parse_header_line(block, "LOCATION: http://a/b c");
  EXPECT_STREQ(location, "http://a/b");
  parse_header_line(block, "Keep-Alive: 300");
  parse_header_line(block, "Connection: Keep-Alive");
  // A known name counts only at the start of the line. Were it matched further in, this line would
  // change the 77 to 5.
  parse_header_line(block, "X-Content-length: 5");
  EXPECT_EQ(block.content_length, 77);

  const std::string long_type = "Content-type: " + std::string(200, 't');
  parse_header_line(block, long_type.c_str());
  // One byte of each field is kept for the zero: 31 of the 32 in content_type and 1023 of the 1024
  // in the location buffer.
  EXPECT_EQ(std::strlen(block.content_type), 31u);
  const std::string long_location = "Location: " + std::string(5000, 'l');
  parse_header_line(block, long_location.c_str());
  EXPECT_EQ(std::strlen(location), 1023u);

  response_block no_buffer{};
  parse_header_line(no_buffer, "Location: /x");  // no buffer: nothing to write into
  EXPECT_EQ(no_buffer.location, nullptr);
}

TEST(ParseHeaderLine, ValidatorsAreKeptWholeOrNotAtAll) {
  // The etag field has 256 bytes, so 256 characters are one too many once the zero byte is
  // counted; the 255 left by substr(1) below are the longest tag that fits.
  const std::string long_tag(256, 't');
  const struct {
    const char* line;
    const char* last_modified;
    const char* etag;
  } rows[] = {
      {"Last-Modified: Sat, 26 Dec 2026 01:02:03 GMT", "Sat, 26 Dec 2026 01:02:03 GMT", ""},
      {"last-modified:\tSat, 26 Dec 2026 01:02:03 GMT \t", "Sat, 26 Dec 2026 01:02:03 GMT", ""},
      {"ETag: \"5f3a-1c8\"", "", "\"5f3a-1c8\""},
      {"etag:W/\"a b\"  ", "", "W/\"a b\""},
      {"ETag: ", "", ""},
      // Longer than the field: a cut validator would never match.
      {"Last-Modified: Saturday, 26-Dec-2026 01:02:03 GMT plus a long tail of words that goes on "
       "and on",
       "", ""},
      // Control bytes would end the request line they are sent back in.
      {"ETag: \"a\x1b[31m\"", "", ""},
      {"Last-Modified: Sat, 26 Dec\x01 2026", "", ""},
      {"X-Last-Modified: Sat, 26 Dec 2026 01:02:03 GMT", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    response_block block{};
    parse_header_line(block, row.line);
    EXPECT_STREQ(block.last_modified, row.last_modified);
    EXPECT_STREQ(block.etag, row.etag);
  }
  response_block block{};
  const std::string longest = "ETag: " + long_tag;
  parse_header_line(block, longest.c_str());
  EXPECT_STREQ(block.etag, "");
  const std::string fits = "ETag: " + long_tag.substr(1);
  parse_header_line(block, fits.c_str());
  EXPECT_EQ(block.etag, long_tag.substr(1));
}

TEST(ConditionalRequestLines, OwnValidatorsOrTheCrawlDate) {
  const char* const crawl = "Mon, 21 Dec 1998 14:05:09 GMT";
  const struct {
    const char* last_modified;
    const char* etag;
    const char* lines;
  } rows[] = {
      {"", "", "If-Modified-Since: Mon, 21 Dec 1998 14:05:09 GMT\n"},
      {"Sat, 26 Dec 2026 01:02:03 GMT", "", "If-Modified-Since: Sat, 26 Dec 2026 01:02:03 GMT\n"},
      {"", "\"5f3a\"",
       "If-Modified-Since: Mon, 21 Dec 1998 14:05:09 GMT\nIf-None-Match: \"5f3a\"\n"},
      {"Sat, 26 Dec 2026 01:02:03 GMT", "W/\"x\"",
       "If-Modified-Since: Sat, 26 Dec 2026 01:02:03 GMT\nIf-None-Match: W/\"x\"\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lines);
    char out[1028];
    ASSERT_TRUE(conditional_request_lines(row.last_modified, row.etag, crawl, out, sizeof out));
    EXPECT_STREQ(out, row.lines);
    // One byte short of the lines and their terminator: nothing at all.
    const std::size_t need = std::strlen(row.lines) + 1;
    char small[1028];
    // Filling the buffer first means that the empty string expected below can only come from the
    // function writing a zero byte. For the first row the lines have 49 characters and need is 50,
    // so a capacity of 49 must fail and 50 must do.
    std::memset(small, 'x', sizeof small);
    EXPECT_FALSE(conditional_request_lines(row.last_modified, row.etag, crawl, small, need - 1));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(conditional_request_lines(row.last_modified, row.etag, crawl, small, need));
  }
}

TEST(NextLine, CarriageReturnsDroppedAndLongLinesSplit) {
  char line[8];
  const char* text = "ab\r\ncd\nefghijklmn\n\n";
  // The return value counts consumed characters, not stored ones: "ab" takes 4, with the carriage
  // return and line feed. Adding up these values (4, 3, 7, 4 and 1) leads to the terminator at 19.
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
  // If the line feed were left behind, the next call would give an empty line, which a header
  // parser takes for the end of the headers.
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
  // In the third row the second empty line is taken for the status line, so the code stays -1 and
  // the real status line passes as an unknown header. The fourth shows that nothing after the
  // empty line is read, and the last that a final line without a line feed still counts.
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
    // 99 is no row's parsed result, so finding it afterwards proves that a failed read left the
    // value alone.
    int value = 99;
    EXPECT_EQ(read_decimal(r.text, value), r.ok) << r.text;
    EXPECT_EQ(value, r.value) << r.text;
  }
}

}  // namespace
}  // namespace corvane
