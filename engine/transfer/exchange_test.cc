/*
 * Checks the exchange functions on fixed texts and generated bodies, with no network. Tables of
 * cases cover the request text, the end of the header and the frame read from it. The body tests
 * build a reader from a frame and pass input through feed_all, which cuts it into pieces of a
 * chosen size and checks the reader's promises on each call. Compressed input comes from
 * testing::compressed, so decoded output can be compared with the text it started from. The last
 * test joins the steps into several answers on one connection.
 */
#include "engine/transfer/exchange.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/transfer/outcomes.h"
#include "tests/support/compressed.h"

namespace corvane {
namespace {

constexpr std::size_t npos = std::string_view::npos;
// The largest size_t value. As a piece size it hands over the whole input in one call, because
// feed_all takes the smaller of it and what is left; as max_decoded it sets no practical bound.
constexpr std::size_t no_limit = static_cast<std::size_t>(-1);
// Window bits as zlib counts them: 15 is the largest window, adding 16 asks for the gzip wrapper,
// a plain 15 gives the zlib wrapper and a negative value gives raw deflate data with no wrapper.
constexpr int gzip_bits = 15 + 16;
constexpr int zlib_bits = 15;
constexpr int raw_bits = -15;

// Markup with repeats and bytes of every value, longer than one decoder
// output step.
std::string sample_text(std::size_t size) {
  std::string text;
  // The fixed start makes each run produce the same text, so a failure can be repeated. The
  // unsigned arithmetic wraps at 32 bits, which is well defined.
  std::uint32_t x = 2024;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    if (x % 3 == 0) {
      text += "<a href=\"/page.html\">A link to another page</a>\n";
    } else {
      // The top byte is used because the low bits of such a generator repeat after a short cycle.
      text += static_cast<char>(x >> 24);
    }
  }
  // The last piece of markup may run past size, so the text is cut back to the exact length.
  text.resize(size);
  return text;
}

// The chunked coding of body, in chunks of the sizes given in turn.
std::string chunk(std::string_view body, const std::vector<std::size_t>& sizes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  std::size_t at = 0;
  // The sizes are used round and round until the body is used up, so the list must not be empty.
  // Each size must be above zero, since a zero would write a chunk with no size digits and no
  // data.
  for (std::size_t i = 0; at < body.size(); ++i) {
    // The last chunk shrinks to what is left of the body.
    const std::size_t n = std::min(sizes[i % sizes.size()], body.size() - at);
    std::string hex;
    // Digits come out lowest first and are put in front: 300 gives c, then 2, then 1, which reads
    // "12c".
    for (std::size_t v = n; v > 0; v /= 16) hex.insert(hex.begin(), digits[v % 16]);
    out += hex + "\r\n";
    out += body.substr(at, n);
    out += "\r\n";
    at += n;
  }
  // The zero chunk and the empty line after it end the coding; an empty body consists of just
  // these.
  return out + "0\r\n\r\n";
}

// Makes a frame directly, without going through read_frame, so a body test does not depend on
// header parsing. keep_connection and bad_length keep their default of false.
response_frame frame_of(body_framing framing, long long length = 0, std::string coding = "") {
  response_frame f;
  f.framing = framing;
  f.length = length;
  f.coding = std::move(coding);
  return f;
}

struct read_result {
  body_status status = body_status::more;
  std::string out;
  std::size_t consumed = 0;  // bytes of the input the reader took
  std::string reason;
};

// Feeds input to reader in pieces of piece bytes until it stops asking for
// more; a reader that asks for more must have taken the whole piece.
// close: the connection ends after the input.
read_result feed_all(body_reader& reader, std::string_view input, std::size_t piece, bool close) {
  read_result r;
  // The constructor may already have settled the outcome, as for a length of 0. The loop then does
  // not run and consumed stays 0.
  r.status = reader.status();
  std::size_t at = 0;
  while (r.status == body_status::more && at < input.size()) {
    const std::size_t n = std::min(piece, input.size() - at);
    const body_reader::result got = reader.feed(input.data() + at, n, r.out);
    EXPECT_LE(got.consumed, n);
    // A reader that wants more has no reason to leave bytes behind; only a finished or failed one
    // may stop inside a piece.
    if (got.status == body_status::more) {
      EXPECT_EQ(got.consumed, n);
    }
    EXPECT_EQ(got.status, reader.status());
    // Moves on by what the reader took, not by what was offered, so that consumed ends up marking
    // the exact end of the body within the input.
    at += got.consumed;
    r.status = got.status;
  }
  // A body that is already complete or failed keeps its status; only an unfinished one learns that
  // the connection ended.
  if (close && r.status == body_status::more) r.status = reader.end_of_stream(r.out);
  r.consumed = at;
  // Copied into a string, so the tests compare the words of the reason and not its address.
  r.reason = reader.reason();
  return r;
}

// Runs a fresh reader over the input. Tests that question the reader afterwards, for received() or
// decoding(), build it themselves and call feed_all.
read_result read_body(const response_frame& frame, std::string_view input, std::size_t piece,
                      bool close, bool decode = true, std::size_t max_decoded = no_limit) {
  body_reader reader(frame, decode, max_decoded);
  return feed_all(reader, input, piece, close);
}

// ---------------------------------------------------------------- request_text

// The fields of a request_form; every text given, empty when not named.
struct form_fields {
  // The cases name only the fields they need and the rest take these defaults. Designated
  // initializers must follow the order of declaration, so moving a field here means reordering the
  // cases that use it.
  bool head = false;
  bool http11 = false;
  bool through_proxy = false;
  std::string_view host = {};
  std::string_view path = {};
  std::string_view user_agent = {};
  bool compression = false;
  std::string_view extra_headers = {};
};

// The views are copied, not the text behind them, so that text must live until request_text has
// returned. The string literals in the cases do.
request_form form_of(const form_fields& f) {
  request_form form;
  form.head = f.head;
  form.http11 = f.http11;
  form.through_proxy = f.through_proxy;
  form.host = f.host;
  form.path = f.path;
  form.user_agent = f.user_agent;
  form.compression = f.compression;
  form.extra_headers = f.extra_headers;
  return form;
}

struct request_case {
  const char* name;
  form_fields form;
  const char* expected;
};

TEST(RequestText, Http10FormKeepsTheSingleLineFeedRequest) {
  // Ends in its own line feed, as extra_headers asks; the blank line that closes the request is
  // added by request_text.
  const std::string_view ims = "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\n";
  // The cases also fix the order of the lines: Accept-Encoding comes before the extra lines. Where
  // the path is empty or lacks its slash, one slash is expected.
  const request_case cases[] = {
      {"plain get",
       {.host = "www.example.com", .path = "/index.html"},
       "GET /index.html HTTP/1.0\nHost: www.example.com\nAccept: */*\n\n"},
      {"head with agent and port",
       {.head = true, .host = "www.example.com:8080", .path = "/a/b?c=d", .user_agent = "Agent/1.0"},
       "HEAD /a/b?c=d HTTP/1.0\nHost: www.example.com:8080\nUser-Agent: Agent/1.0\n"
       "Accept: */*\n\n"},
      {"path without slash",
       {.host = "h.example", .path = "index.html"},
       "GET /index.html HTTP/1.0\nHost: h.example\nAccept: */*\n\n"},
      {"empty path",
       {.host = "h.example", .path = ""},
       "GET / HTTP/1.0\nHost: h.example\nAccept: */*\n\n"},
      {"through proxy",
       {.through_proxy = true, .host = "h.example:81", .path = "/x"},
       "GET http://h.example:81/x HTTP/1.0\nHost: h.example:81\nAccept: */*\n\n"},
      {"conditional",
       {.host = "h.example", .path = "/x", .extra_headers = ims},
       "GET /x HTTP/1.0\nHost: h.example\nAccept: */*\n"
       "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\n\n"},
      {"compression",
       {.host = "h.example", .path = "/x", .compression = true, .extra_headers = ims},
       "GET /x HTTP/1.0\nHost: h.example\nAccept: */*\nAccept-Encoding: gzip, deflate\n"
       "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\n\n"},
  };
  for (const request_case& c : cases) {
    EXPECT_EQ(request_text(form_of(c.form)), c.expected) << c.name;
  }
}

TEST(RequestText, Http11FormEndsLinesWithCrLfAndNamesTheSite) {
  const request_case cases[] = {
      {"tls address",
       {.http11 = true, .host = "https://secure.example", .path = "/p"},
       "GET /p HTTP/1.1\r\nHost: secure.example\r\nAccept: */*\r\n\r\n"},
      {"tls address with port, head, agent",
       {.head = true, .http11 = true, .host = "https://secure.example:8443", .path = "q",
        .user_agent = "Agent/2"},
       "HEAD /q HTTP/1.1\r\nHost: secure.example:8443\r\nUser-Agent: Agent/2\r\nAccept: */*\r\n\r\n"},
      {"plain address, compression",
       {.http11 = true, .host = "plain.example", .path = "/", .compression = true},
       "GET / HTTP/1.1\r\nHost: plain.example\r\nAccept: */*\r\n"
       "Accept-Encoding: gzip, deflate\r\n\r\n"},
      {"extra lines re-ended",
       {.http11 = true, .host = "plain.example", .path = "/",
        .extra_headers = "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\nX-A: 1\n"},
       "GET / HTTP/1.1\r\nHost: plain.example\r\nAccept: */*\r\n"
       "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\nX-A: 1\r\n\r\n"},
      {"extra lines already in CR LF are not doubled",
       {.http11 = true, .host = "plain.example", .path = "/", .extra_headers = "X-A: 1\r\n"},
       "GET / HTTP/1.1\r\nHost: plain.example\r\nAccept: */*\r\nX-A: 1\r\n\r\n"},
      {"proxy, plain address",
       {.http11 = true, .through_proxy = true, .host = "plain.example:8080", .path = "/x"},
       "GET http://plain.example:8080/x HTTP/1.1\r\nHost: plain.example:8080\r\nAccept: */*\r\n\r\n"},
      {"proxy, tls address",
       {.http11 = true, .through_proxy = true, .host = "https://secure.example", .path = "x"},
       "GET https://secure.example/x HTTP/1.1\r\nHost: secure.example\r\nAccept: */*\r\n\r\n"},
  };
  for (const request_case& c : cases) {
    EXPECT_EQ(request_text(form_of(c.form)), c.expected) << c.name;
  }
}

TEST(RequestText, ExtraTextCannotEndTheHeaderEarly) {
  // A blank line inside the extra text would end the request's header there
  // and turn the rest into a body; only the final empty line may end it.
  for (const bool http11 : {false, true}) {
    // The extra text holds two empty lines, one ended by a bare line feed and one by CR LF, since
    // either could close the header.
    const std::string text = request_text(form_of({.http11 = http11, .host = "h.example",
                                                   .path = "/",
                                                   .extra_headers = "X-A: 1\n\nX-B: 2\n\r\n"}));
    const std::string_view blank = http11 ? "\r\n\r\n" : "\n\n";
    // The first blank line found must be the last bytes of the request, which rules out an earlier
    // one.
    EXPECT_EQ(text.find(blank), text.size() - blank.size()) << text;
    // Dropping the empty lines must not drop what follows them.
    EXPECT_NE(text.find("X-B: 2"), npos) << text;
  }
}

// -------------------------------------------------------------- tunnel_request

TEST(ExchangeTunnelRequest, NamesTheSiteWithItsPort) {
  // An address with a port keeps it, and one without gets 443 even when it has no TLS marker. The
  // Host line repeats the same target, port included.
  const struct {
    const char* host;
    const char* expected;
  } cases[] = {
      {"https://secure.example",
       "CONNECT secure.example:443 HTTP/1.1\r\nHost: secure.example:443\r\n\r\n"},
      {"https://secure.example:8443",
       "CONNECT secure.example:8443 HTTP/1.1\r\nHost: secure.example:8443\r\n\r\n"},
      {"plain.example", "CONNECT plain.example:443 HTTP/1.1\r\nHost: plain.example:443\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(tunnel_request(c.host), c.expected) << c.host;
}

// ----------------------------------------------------------------- header_end

TEST(ExchangeHeaderEnd, FindsThePositionAfterTheBlankLine) {
  // The cases mix both kinds of line end, in the blank line as well as before it, and some start
  // with the tolerated empty line.
  const struct {
    const char* header;  // the header text, blank line included
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"},
      {"HTTP/1.0 200 OK\nContent-Length: 4\n\n"},
      {"HTTP/1.1 200 OK\nA: b\n\r\n"},
      {"HTTP/1.1 200 OK\r\nA: b\r\n\n"},
      {"HTTP/1.1 204 No Content\r\n\r\n"},
      {"\r\nHTTP/1.1 200 OK\r\nA: b\r\n\r\n"},  // tolerated empty line first
      {"\nHTTP/1.0 200 OK\n\n"},
  };
  for (const auto& c : cases) {
    const std::string header = c.header;
    // The bytes behind the header hold a blank line of their own, so a search that ran past the
    // first one would give a larger position.
    const std::string data = header + "body\r\n\r\nmore";
    EXPECT_EQ(header_end(data), header.size()) << header;
    // Until the blank line is all there, the end is not known.
    for (std::size_t n = 0; n < header.size(); ++n) {
      // Tries each shorter prefix, as if the header arrived byte by byte. This includes the cut
      // between the last carriage return and its line feed, where an early answer would leave the
      // feed to the body.
      EXPECT_EQ(header_end(std::string_view(data).substr(0, n)), npos) << header << " cut at " << n;
    }
  }
}

TEST(ExchangeHeaderEnd, IncompleteTextHasNoEnd) {
  // A lone empty line counts as the one tolerated before the status line, not as the end. Two
  // carriage returns without a line feed end no line at all.
  for (const char* data : {"", "\r\n", "\n", "HTTP/1.1 200 OK\r\nA: b\r\n",
                           "HTTP/1.1 200 OK\r\nA: b\r\n\r", "HTTP/1.1 200 OK\r\r"}) {
    EXPECT_EQ(header_end(data), npos) << data;
  }
}

// ----------------------------------------------------------------- read_frame

struct frame_case {
  // status is handed to read_frame on its own, because that function does not take the number from
  // the status line; the two must be kept in step by hand.
  const char* header;
  int status;
  bool head;
  body_framing framing;
  long long length;  // checked for by_length and none only
  bool keep;
  bool bad;
  const char* coding;
};

// Turns a framing into a word so that a failed comparison prints "chunked" and not a bare enum
// value.
const char* framing_name(body_framing f) {
  switch (f) {
    case body_framing::none: return "none";
    case body_framing::by_length: return "by_length";
    case body_framing::chunked: return "chunked";
    case body_framing::until_close: return "until_close";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "?";
}

TEST(ReadFrame, FramingAndConnectionFollowTheHeader) {
  using enum body_framing;
  // Each row gives header, status, head, framing, length, keep, bad and coding, in that order.
  // Rows come in pairs where a small change flips the result: "closed" keeps the connection and
  // "CLOSE" does not, equal lengths pass and unequal ones are bad. A length next to a transfer
  // coding leaves the framing chunked but gives up the connection.
  const frame_case cases[] = {
      // Connection use.
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 200, false, by_length, 10, true, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n", 200, false, by_length,
       10, false, false, ""},
      {"HTTP/1.1 200 OK\r\nconnection: Upgrade, CLOSE\r\nContent-Length: 10\r\n\r\n", 200, false,
       by_length, 10, false, false, ""},
      {"HTTP/1.1 200 OK\r\nConnection: closed\r\nContent-Length: 10\r\n\r\n", 200, false,
       by_length, 10, true, false, ""},
      {"HTTP/1.0 200 OK\nContent-Length: 10\n\n", 200, false, by_length, 10, false, false, ""},
      {"HTTP/1.0 200 OK\nConnection: Keep-Alive\nContent-Length: 10\n\n", 200, false, by_length, 10,
       true, false, ""},
      {"HTTP/1.0 200 OK\nConnection: keep-alive, close\nContent-Length: 10\n\n", 200, false,
       by_length, 10, false, false, ""},
      {"HTTP/1.0 200 OK\nConnection: keep-alive\nConnection: close\nContent-Length: 10\n\n", 200,
       false, by_length, 10, false, false, ""},
      {"HTTP/1.0 200 OK\nConnection: keep-alive\n\n", 200, false, until_close, 0, false, false, ""},
      {"HTTP/1.1 200 OK\r\n\r\n", 200, false, until_close, 0, false, false, ""},
      {"\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", 200, false, by_length, 3, true, false,
       ""},
      // Transfer codings.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 200, false, chunked, 0, true, false,
       ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", 200, false, chunked, 0, true,
       false, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 200, false,
       chunked, 0, false, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 200, false,
       chunked, 0, false, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: x\r\nTransfer-Encoding: chunked\r\n\r\n", 200, false,
       chunked, 0, false, false, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", 200, false, until_close, 0, false,
       false, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\nContent-Length: 9\r\n\r\n", 200,
       false, until_close, 0, false, false, ""},
      // Lengths.
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 200, false, until_close,
       0, false, true, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 200, false, by_length,
       5, true, false, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", 200, false, until_close, 0, false, true,
       ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 200, false, until_close, 0, false, true, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", 200, false, until_close, 0, false, true, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 200, false, until_close,
       0, false, true, ""},
      {"HTTP/1.1 200 OK\r\ncontent-length:   0  \r\n\r\n", 200, false, by_length, 0, true, false,
       ""},
      // Responses without a body.
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 200, true, none, 100, true, false, ""},
      {"HTTP/1.1 204 No Content\r\n\r\n", 204, false, none, 0, true, false, ""},
      {"HTTP/1.1 304 Not Modified\r\nContent-Length: 512\r\n\r\n", 304, false, none, 512, true,
       false, ""},
      {"HTTP/1.1 100 Continue\r\n\r\n", 100, false, none, 0, true, false, ""},
      {"HTTP/1.0 304 Not Modified\n\n", 304, false, none, 0, false, false, ""},
      // The framing of a body-less answer does not depend on its length.
      {"HTTP/1.1 200 OK\r\nContent-Length: oops\r\n\r\n", 200, true, none, 0, true, false, ""},
      {"HTTP/1.1 304 Not Modified\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 304, false,
       none, 0, true, false, ""},
      // Content coding.
      {"HTTP/1.1 200 OK\r\nContent-Encoding:  GZip \r\nContent-Length: 3\r\n\r\n", 200, false,
       by_length, 3, true, false, "gzip"},
      {"HTTP/1.1 200 OK\r\ncontent-encoding: Deflate\r\n\r\n", 200, false, until_close, 0, false,
       false, "deflate"},
      // Lines after the blank line belong to the body.
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nConnection: close\r\n", 200, false, by_length, 3,
       true, false, ""},
  };
  for (const frame_case& c : cases) {
    const response_frame f = read_frame(c.header, c.status, c.head);
    SCOPED_TRACE(c.header);
    EXPECT_STREQ(framing_name(f.framing), framing_name(c.framing));
    // Other rows give 0 and are not compared, since read_frame may leave a number there. The 304
    // with lengths 1 and 2 ends with 2 in the frame, though no body is framed by it.
    if (c.framing == body_framing::by_length || c.length > 0) {
      EXPECT_EQ(f.length, c.length);
    }
    EXPECT_EQ(f.keep_connection, c.keep);
    EXPECT_EQ(f.bad_length, c.bad);
    EXPECT_EQ(f.coding, c.coding);
  }
}

// ----------------------------------------------------------------- body_reader

TEST(BodyReader, ByLengthStopsAtTheBodysEnd) {
  // These are 26 bytes. With pieces of 7 and the next answer behind them, the fourth piece holds 5
  // bytes of the body and 2 of that answer, and only the 5 may be taken.
  const std::string body = "<html>twenty-one b.</html>";
  const std::string next = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, no_limit}) {
    for (const bool extra : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "piece " << piece << " extra " << extra);
      const std::string input = body + (extra ? next : "");
      // Built here and not through read_body, because the reader is questioned again after the
      // body is complete.
      body_reader reader(frame_of(body_framing::by_length, static_cast<long long>(body.size())),
                         true, no_limit);
      const read_result r = feed_all(reader, input, piece, false);
      EXPECT_EQ(r.status, body_status::complete);
      EXPECT_EQ(r.out, body);
      EXPECT_EQ(r.consumed, body.size());
      // Bytes offered but not consumed must not be counted as received.
      EXPECT_EQ(reader.received(), static_cast<long long>(body.size()));
      // Complete: further bytes are the caller's, and a close changes nothing.
      std::string out;
      // Offers the next answer to a reader that is done. Taking any of it would lose the start of
      // that answer for the caller.
      const body_reader::result again = reader.feed(next.data(), next.size(), out);
      EXPECT_EQ(again.consumed, 0u);
      EXPECT_EQ(again.status, body_status::complete);
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(reader.end_of_stream(out), body_status::complete);
    }
  }
}

TEST(BodyReader, BodilessFramesAreCompleteAtOnce) {
  const std::string next = "HTTP/1.1 200 OK\r\n";
  // The two gzip frames have a decoder but no data to give it. Having seen no stream at all must
  // count as complete here, not as a truncated one.
  for (const response_frame& frame :
       {frame_of(body_framing::by_length, 0), frame_of(body_framing::none),
        frame_of(body_framing::by_length, 0, "gzip"), frame_of(body_framing::none, 0, "gzip")}) {
    body_reader reader(frame, true, no_limit);
    // Asked before any feed, so the completion must come from the constructor.
    EXPECT_EQ(reader.status(), body_status::complete) << framing_name(frame.framing);
    std::string out;
    const body_reader::result r = reader.feed(next.data(), next.size(), out);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.status, body_status::complete);
    EXPECT_TRUE(out.empty());
  }
}

TEST(BodyReader, UntilCloseCompletesAtTheEndOfTheStream) {
  const std::string body = sample_text(5000);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, no_limit}) {
    body_reader reader(frame_of(body_framing::until_close), true, no_limit);
    const read_result open = feed_all(reader, body, piece, false);
    // With this framing, having all the bytes proves nothing; the reader goes on asking for more
    // until it is told that the connection ended.
    EXPECT_EQ(open.status, body_status::more);
    EXPECT_EQ(open.consumed, body.size());
    std::string out = open.out;
    EXPECT_EQ(reader.end_of_stream(out), body_status::complete);
    // Also shows that end_of_stream adds no bytes to what the pieces delivered.
    EXPECT_EQ(out, body);
    EXPECT_STREQ(reader.reason(), "");
  }
}

TEST(BodyReader, BodyCutShortFailsAtTheEndOfTheStream) {
  // A gzip stream ends with an 8-byte trailer, the check value and then the length. Taking 6 bytes
  // off the end leaves the packed data whole but the trailer unfinished.
  const std::string gz = testing::compressed("a compressed body long enough to be cut", gzip_bits);
  // The expected reason tells who noticed the cut. A missing length or chunk end is msg_body_cut
  // from the framing; the gzip case is msg_truncated_body, because the framing accepts the close
  // and the decoder does not.
  const struct {
    const char* name;
    response_frame frame;
    std::string input;
    const char* reason;
  } cases[] = {
      {"by length", frame_of(body_framing::by_length, 10), "12345", msg_body_cut},
      {"by length, nothing", frame_of(body_framing::by_length, 10), "", msg_body_cut},
      {"chunked in data", frame_of(body_framing::chunked), "5\r\nab", msg_body_cut},
      {"chunked before the last chunk", frame_of(body_framing::chunked), "2\r\nab\r\n",
       msg_body_cut},
      {"chunked in the trailer", frame_of(body_framing::chunked), "2\r\nab\r\n0\r\nX: y\r\n",
       msg_body_cut},
      {"gzip until close", frame_of(body_framing::until_close, 0, "gzip"),
       gz.substr(0, gz.size() - 6), msg_truncated_body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const read_result r = read_body(c.frame, c.input, 2, true);
    EXPECT_EQ(r.status, body_status::failed);
    EXPECT_EQ(r.reason, c.reason);
    // The reader must have taken all the input before the close, so the failure is due to the
    // missing rest and not to the bytes given.
    EXPECT_EQ(r.consumed, c.input.size());
  }
}

TEST(BodyReader, ChunkedBodySplitAnywhere) {
  // Covers a chunk extension, a hexadecimal size written as a letter (E, 14 bytes), a blank line
  // inside chunk data and a trailer field after the last chunk.
  const std::string encoded = "4\r\nWiki\r\n5;name=value\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n"
                              "0\r\nExpires: never\r\n\r\n";
  const std::string body = "Wikipedia in\r\n\r\nchunks.";
  const std::string next = "HTTP/1.1 304 Not Modified\r\n\r\n";
  const std::string input = encoded + next;
  // Cuts the input at each position, from an empty first piece to one that holds everything. The
  // break thus falls inside sizes, extensions, data, line ends and the trailer in turn.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    SCOPED_TRACE(::testing::Message() << "cut at " << cut);
    body_reader reader(frame_of(body_framing::chunked), true, no_limit);
    std::string out;
    const body_reader::result first = reader.feed(input.data(), cut, out);
    // A cut beyond the coding leaves the first call with all of it, and the bytes of the next
    // answer stay unread.
    EXPECT_EQ(first.consumed, std::min(cut, encoded.size()));
    // Starts where the first call stopped. If the body was already complete, this call must take
    // nothing, which the sum below checks.
    const body_reader::result second =
        reader.feed(input.data() + first.consumed, input.size() - first.consumed, out);
    EXPECT_EQ(second.status, body_status::complete);
    EXPECT_EQ(first.consumed + second.consumed, encoded.size());
    EXPECT_EQ(out, body);
  }
  // One byte at a time puts a break at all of these positions in the same run.
  const read_result bytewise = read_body(frame_of(body_framing::chunked), input, 1, false);
  EXPECT_EQ(bytewise.status, body_status::complete);
  EXPECT_EQ(bytewise.out, body);
  EXPECT_EQ(bytewise.consumed, encoded.size());
}

TEST(BodyReader, HostileChunkHeadersFailWhileFed) {
  // Twenty hex digits stand for 80 bits, more than a 64-bit size can hold. The second input has no
  // line end, so only a limit on the line can stop it.
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"size of 20 hex digits", "FFFFFFFFFFFFFFFFFFFF\r\nabc\r\n0\r\n\r\n"},
      {"header line that never ends", "1;" + std::string(5000, 'x')},
      {"size that is no number", "zz\r\nabc\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fed both byte by byte and in one go, since the limit must hold when the line is spread over
    // many calls.
    for (const std::size_t piece : {std::size_t{1}, no_limit}) {
      // No close: the failure comes from the bytes, not from the connection.
      const read_result r = read_body(frame_of(body_framing::chunked), c.input, piece, false);
      EXPECT_EQ(r.status, body_status::failed);
      EXPECT_NE(r.reason, "");
      // A cut body would mean that the chunk header was accepted and the reader was merely waiting
      // for data.
      EXPECT_NE(r.reason, msg_body_cut);
      // Bounds how far the reader goes before giving up, so the endless header line is not read to
      // its end.
      EXPECT_LE(r.consumed, chunked_line_limit + 2);
      EXPECT_TRUE(r.out.empty());
    }
  }
}

TEST(BodyReader, CompressedBodiesDecodedOrPassedThrough) {
  const std::string text = sample_text(150 * 1024);
  // Servers use the name deflate both for the zlib wrapper and for raw deflate data, so both must
  // decode under that one name.
  const struct {
    const char* coding;
    int bits;
  } codings[] = {{"gzip", gzip_bits}, {"x-gzip", gzip_bits}, {"deflate", zlib_bits},
                 {"deflate", raw_bits}};
  for (const auto& c : codings) {
    const std::string packed = testing::compressed(text, c.bits);
    for (const bool decode : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.coding << " bits " << c.bits << " decode " << decode);
      body_reader reader(
          frame_of(body_framing::by_length, static_cast<long long>(packed.size()), c.coding), decode,
          no_limit);
      // With decode off the reader must not have a decoder, whatever coding the frame names.
      EXPECT_EQ(reader.decoding(), decode);
      // The four extra bytes belong to the next answer. The piece size of 4093 does not line up
      // with round buffer sizes.
      const read_result r = feed_all(reader, packed + "NEXT", 4093, false);
      EXPECT_EQ(r.status, body_status::complete);
      EXPECT_EQ(r.consumed, packed.size());
      // Received counts bytes as they came over the connection, so it is the packed size whether
      // or not they are decoded.
      EXPECT_EQ(reader.received(), static_cast<long long>(packed.size()));
      // Compared inside EXPECT_TRUE, so a mismatch prints a size and not 150 KiB of binary text.
      EXPECT_TRUE(r.out == (decode ? text : packed)) << "out of " << r.out.size() << " bytes";
    }
  }
}

TEST(BodyReader, UnknownCodingPassesThrough) {
  for (const char* coding : {"br", "identity", "compress"}) {
    const std::string bytes = "\x0b\x02\x80hello\x03";
    body_reader reader(frame_of(body_framing::until_close, 0, coding), true, no_limit);
    // The constructor skips "identity" itself; for the other two names content_decoder::make
    // supplies no decoder. In each case the bytes must arrive unchanged.
    EXPECT_FALSE(reader.decoding()) << coding;
    const read_result r = feed_all(reader, bytes, 3, true);
    EXPECT_EQ(r.status, body_status::complete) << coding;
    EXPECT_EQ(r.out, bytes) << coding;
  }
}

TEST(BodyReader, GzipInsideChunked) {
  const std::string text = sample_text(80 * 1024);
  // The first chunk carries a single byte, so the 10-byte gzip header is split between two chunks
  // and the decoder must carry its state across them.
  const std::string encoded = chunk(testing::compressed(text, gzip_bits), {1, 17, 4096, 300});
  for (const std::size_t piece : {std::size_t{7}, std::size_t{5000}, no_limit}) {
    const read_result r =
        read_body(frame_of(body_framing::chunked, 0, "gzip"), encoded + "HTTP/1.1", piece, false);
    EXPECT_EQ(r.status, body_status::complete) << piece;
    // The "HTTP/1.1" behind the last chunk must stay unread, even when it arrives in the same
    // piece as the end of the body.
    EXPECT_EQ(r.consumed, encoded.size()) << piece;
    EXPECT_TRUE(r.out == text) << piece;
  }
}

TEST(BodyReader, BrokenCompressedBodiesFail) {
  const std::string gz = testing::compressed(sample_text(20000), gzip_bits);
  std::string bad_block = gz;
  // Relies on a gzip header of exactly 10 bytes, without optional fields, so that index 10 is the
  // first byte of the packed data.
  bad_block[10] = '\xff';  // a final block of the reserved type
  std::string bad_check = gz;
  // The trailer's 8 bytes begin with the check value. Flipping bits by exclusive or is certain to
  // change the byte, which writing a fixed value would not be.
  bad_check[gz.size() - 8] = static_cast<char>(bad_check[gz.size() - 8] ^ 0x55);  // the CRC
  const std::string short_gz = gz.substr(0, gz.size() / 2);
  const struct {
    const char* name;
    response_frame frame;
    std::string input;
    bool close;
    const char* reason;
  } cases[] = {
      {"reserved block type", frame_of(body_framing::by_length, 0, "gzip"), bad_block, false,
       msg_corrupt_body},
      {"wrong check", frame_of(body_framing::until_close, 0, "gzip"), bad_check, true,
       msg_corrupt_body},
      {"not gzip at all", frame_of(body_framing::until_close, 0, "gzip"), "<html>plain</html>",
       true, msg_corrupt_body},
      // The length says the body is all there, but the stream has not ended.
      {"length ends inside the stream", frame_of(body_framing::by_length, 0, "gzip"), short_gz,
       false, msg_truncated_body},
      {"chunked ends inside the stream", frame_of(body_framing::chunked, 0, "gzip"),
       chunk(short_gz, {999}), false, msg_truncated_body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    response_frame frame = c.frame;
    // The table leaves these lengths at 0 and the real one is filled in here. With 0 the reader
    // would be complete at once and would not look at the input.
    if (frame.framing == body_framing::by_length) frame.length = static_cast<long long>(c.input.size());
    const read_result r = read_body(frame, c.input, 1000, c.close);
    EXPECT_EQ(r.status, body_status::failed);
    EXPECT_EQ(r.reason, c.reason);
  }
}

TEST(BodyReader, DecompressionBombStopsAtTheLimit) {
  const std::string bomb = testing::compressed(std::string(20 * 1024 * 1024, '\0'), gzip_bits);
  // Stops the test if the zeros did not pack tightly, for then the input would not show a small
  // body growing large.
  ASSERT_LT(bomb.size(), 64u * 1024);
  // A twentieth of what the body decodes to, so the limit is met long before the stream ends.
  constexpr std::size_t limit = 1024 * 1024;
  for (const body_framing framing : {body_framing::by_length, body_framing::until_close}) {
    const read_result r =
        read_body(frame_of(framing, static_cast<long long>(bomb.size()), "gzip"), bomb, 4096, true,
                  true, limit);
    EXPECT_EQ(r.status, body_status::failed) << framing_name(framing);
    EXPECT_EQ(r.reason, msg_decoded_too_large) << framing_name(framing);
    // What was delivered before the failure stays with the caller, and it too must keep within the
    // limit.
    EXPECT_LE(r.out.size(), limit) << framing_name(framing);
  }
  // The same body passes raw when it is not decoded.
  const read_result raw =
      read_body(frame_of(body_framing::until_close, 0, "gzip"), bomb, 4096, true, false, limit);
  // The limit applies to decoding alone. Here there is no decoder, so the packed bytes pass and
  // the body ends with the connection.
  EXPECT_EQ(raw.status, body_status::complete);
  EXPECT_EQ(raw.out, bomb);
}

TEST(BodyReader, BadLengthFailsAtOnce) {
  const response_frame frame =
      read_frame("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", 200, false);
  // The rest only makes sense for a frame marked bad, so the test stops here if read_frame did not
  // mark it.
  ASSERT_TRUE(frame.bad_length);
  body_reader reader(frame, true, no_limit);
  EXPECT_EQ(reader.status(), body_status::failed);
  EXPECT_STREQ(reader.reason(), msg_bad_length);
  std::string out;
  const body_reader::result r = reader.feed("abcd", 4, out);
  EXPECT_EQ(r.status, body_status::failed);
  // The connection's bytes cannot be assigned to a body of unknown length, so none are taken.
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(reader.end_of_stream(out), body_status::failed);
  // The close that follows must not replace the first reason with msg_body_cut.
  EXPECT_STREQ(reader.reason(), msg_bad_length);
}

// Two answers on one kept connection, read as a client would: the header
// text up to its end, the frame it names, the body through the reader, and
// the next answer from the bytes the reader left.
TEST(ExchangeOnKeptConnection, AnswersFollowEachOther) {
  const std::string text = sample_text(3000);
  const std::string gz = testing::compressed(text, gzip_bits);
  // The 304 announces 77 bytes that do not follow. A reader that waited for them would swallow the
  // start of the third answer. The last answer has no length, so only the close ends it.
  const std::string stream =
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"
      "HTTP/1.1 304 Not Modified\r\nContent-Length: 77\r\n\r\n"
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" +
      chunk(gz, {100}) +
      "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\ntail bytes";
  const struct {
    int status;
    std::string body;
    bool keep;
  } expected[] = {{200, "hello", true}, {304, "", true}, {200, text, true}, {200, "tail bytes", false}};
  // A view into stream that moves forward answer by answer; stream must stay alive and unchanged
  // meanwhile.
  std::string_view rest = stream;
  for (const auto& e : expected) {
    const std::size_t end = header_end(rest);
    ASSERT_NE(end, npos);
    const response_frame frame = read_frame(rest.substr(0, end), e.status, false);
    rest.remove_prefix(end);
    EXPECT_EQ(frame.keep_connection, e.keep);
    body_reader reader(frame, true, no_limit);
    // Pieces of 64 bytes reach over the end of a short body into the next answer. The close is
    // signalled only for the answer that gives up the connection.
    const read_result r = feed_all(reader, rest, 64, !frame.keep_connection);
    EXPECT_EQ(r.status, body_status::complete);
    EXPECT_TRUE(r.out == e.body) << r.out.size() << " bytes";
    // Drops exactly what the reader took, so the next round must start on a status line; a
    // miscount of one byte would upset the following answer.
    rest.remove_prefix(r.consumed);
  }
  // Nothing may be left over once the last body has run to the close.
  EXPECT_TRUE(rest.empty());
}

}  // namespace
}  // namespace corvane
