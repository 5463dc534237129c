/*
 * Runs chunked_decoder over a table of inputs and checks the final status, the decoded body, the
 * bytes consumed and the failure text. cases() supplies the rows, feed_in_pieces cuts one input
 * and feeds it to a fresh decoder, and expect_row compares the outcome. The same rows run whole,
 * cut in two and byte by byte, so a result that depends on where the input was cut shows up as a
 * failure. Two further tests cover a decoder that has already finished and the names of its
 * states.
 */
#include "engine/transfer/chunked.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Larger than any real input, so it cannot clash with a count written in a row.
constexpr std::size_t all = static_cast<std::size_t>(-1);

struct decoded {
  chunked_status status = chunked_status::need_more;
  std::string body;
  // Summed over all pieces, so it reads as an offset into the whole input.
  std::size_t consumed = 0;
  std::string reason;
};

// Feeds input in pieces of the sizes given (the last one takes what is
// left), as a connection would, and gathers what comes out.  Every body
// span must lie inside the bytes of the call that handed it out.
decoded feed_in_pieces(const std::string& input, const std::vector<std::size_t>& sizes) {
  chunked_decoder decoder;
  decoded out;
  std::size_t start = 0;
  // The <= lets an empty piece through once the input is used up, so the decoder also sees calls
  // with zero bytes.
  for (std::size_t i = 0; i < sizes.size() && start <= input.size(); ++i) {
    const std::size_t piece =
        i + 1 == sizes.size() ? input.size() - start : std::min(sizes[i], input.size() - start);
    const char* base = input.data() + start;
    std::size_t at = 0;
    // Each body result consumes at least one byte, so piece + 1 calls suffice.
    for (std::size_t calls = 0; calls <= piece + 1; ++calls) {
      // After a body result the rest of the piece is offered again; any other status ends the
      // piece.
      const chunked_piece got = decoder.feed(base + at, piece - at);
      EXPECT_LE(got.consumed, piece - at);
      if (got.status == chunked_status::body) {
        EXPECT_GE(got.data_size, 1u);
        EXPECT_GE(got.data, base + at);
        // The span must end within the bytes this call consumed, or the next call would be offered
        // the same data again.
        EXPECT_LE(got.data + got.data_size, base + at + got.consumed);
        out.body.append(got.data, got.data_size);
      } else {
        EXPECT_EQ(got.data, nullptr);
        EXPECT_EQ(got.data_size, 0u);
      }
      at += got.consumed;
      out.status = got.status;
      if (got.status != chunked_status::body) break;
    }
    out.consumed += at;
    // Moves past the whole piece even if the decoder took less. Bytes left behind at need_more are
    // not offered again, and the total then falls short of the row's count.
    start += piece;
    if (out.status == chunked_status::complete || out.status == chunked_status::failed) break;
  }
  out.reason = decoder.reason();
  return out;
}

// Turns a status into text so that a failed comparison prints a word.
std::string status_name(chunked_status s) {
  switch (s) {
    case chunked_status::need_more:
      return "need_more";
    case chunked_status::body:
      return "body";
    case chunked_status::complete:
      return "complete";
    case chunked_status::failed:
      return "failed";
  }
  return "?";
}

struct row {
  std::string name;
  std::string input;
  chunked_status status;
  // Includes data handed out before a failure: "data runs on" still expects "hello".
  std::string body;
  std::size_t consumed;  // all: the whole input
  std::string reason;
};

std::vector<row> cases() {
  const std::string done = "0\r\n\r\n";
  // Holds the zero chunk and the permitted number of trailer lines but no closing empty line, so
  // each row can end it or add one line more.
  std::string trailers_at_limit = "0\r\n";
  for (int i = 0; i < chunked_trailer_limit; ++i) trailers_at_limit += "X-T: v\r\n";
  const std::string long_ext(chunked_line_limit - 2, 'e');  // "5;" + long_ext: at the limit
  const std::string long_trailer(chunked_line_limit, 't');
  // One digit over the limit and no line end, so the length check must fire without waiting for a
  // line feed.
  const std::string zeros(chunked_line_limit + 1, '0');
  const std::string next = "HTTP/1.1 200 OK\r\n";
  const chunked_status ok = chunked_status::complete;
  const chunked_status more = chunked_status::need_more;
  const chunked_status bad = chunked_status::failed;
  // For failed rows the count includes the byte that revealed the fault. "5\r\nhelloX" gives 3 + 5
  // + 1 = 9, and an empty size line gives 2 because the fault shows at its line feed. Sizes must
  // fit in 63 bits: 7fffffffffffffff is taken, while 8000000000000000 fails on its 16th digit. The
  // line limits leave out the line end, so "5;" plus long_ext just fits. In "next response left"
  // the chunks take 3 + 4 + 5 = 12 bytes and the following response stays unread.
  return {
      {"one chunk", "5\r\nhello\r\n" + done, ok, "hello", all, ""},
      {"several chunks", "3\r\nabc\r\n1\r\nd\r\n4\r\nefgh\r\n" + done, ok, "abcdefgh", all, ""},
      {"hex sizes either case", "A\r\n0123456789\r\nb\r\nabcdefghijk\r\n" + done, ok,
       "0123456789abcdefghijk", all, ""},
      {"leading zeros", "0003\r\nabc\r\n000\r\n\r\n", ok, "abc", all, ""},
      {"zeros past twenty digits", "000000000000000000000001\r\nx\r\n" + done, ok, "x", all, ""},
      {"zero chunk only", done, ok, "", all, ""},
      {"data that looks like framing", "9\r\n0\r\n\r\n\r\n5\r\r\n" + done, ok, "0\r\n\r\n\r\n5\r",
       all, ""},
      {"binary data", std::string("4\r\n\0\r\xff\n\r\n", 9) + done, ok,
       std::string("\0\r\xff\n", 4), all, ""},
      {"extensions", "5;name=value\r\nhello\r\n2 ; a=\"q;x\" ;b\r\nhi\r\n0;last\r\n\r\n", ok,
       "hellohi", all, ""},
      {"spaces after the size", "5 \t\r\nhello\r\n0 \r\n\r\n", ok, "hello", all, ""},
      {"trailers", "2\r\nhi\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", ok, "hi", all, ""},
      {"trailers at the limit", trailers_at_limit + "\r\n", ok, "", all, ""},
      {"header line at the limit", "5;" + long_ext + "\r\nhello\r\n" + done, ok, "hello", all, ""},
      {"trailer line at the limit", "0\r\n" + long_trailer + "\r\n\r\n", ok, "", all, ""},
      {"lone line feeds", "5\nhello\n0\nX: y\n\n", ok, "hello", all, ""},
      {"mixed line ends", "5\r\nhello\n3\nabc\r\n0\n\r\n", ok, "helloabc", all, ""},
      {"largest size taken", "7fffffffffffffff\r\nabc", more, "abc", all, ""},
      {"next response left", "2\r\nhi\r\n" + done + next, ok, "hi", 12, ""},
      {"next response after lone LF", "2\nhi\n0\n\n" + next, ok, "hi", 8, ""},
      {"empty input", "", more, "", all, ""},
      {"inside a chunk", "5\r\nhel", more, "hel", all, ""},
      {"CR after the data", "5\r\nhello\r", more, "hello", all, ""},
      {"before the last line end", "5\r\nhello\r\n0\r\n\r", more, "hello", all, ""},
      {"inside a trailer", "0\r\nX-A: b", more, "", all, ""},
      {"not hex", "zz\r\n", bad, "", 1, "Bad chunk size"},
      {"hex prefix", "0x5\r\nhello\r\n" + done, bad, "", 2, "Bad chunk size"},
      {"negative", "-1\r\n", bad, "", 1, "Bad chunk size"},
      {"no digits", "\r\nhello", bad, "", 2, "Bad chunk size"},
      {"extension without size", ";x\r\n", bad, "", 1, "Bad chunk size"},
      {"space before the size", " 5\r\n", bad, "", 1, "Bad chunk size"},
      {"digit after a space", "5 5\r\n", bad, "", 3, "Bad chunk size"},
      {"twenty hex digits", "ffffffffffffffffffff\r\n", bad, "", 16, "Chunk size too large"},
      {"just past 63 bits", "8000000000000000\r\n", bad, "", 16, "Chunk size too large"},
      {"size line without end", zeros, bad, "", chunked_line_limit + 1, "Chunk header too long"},
      {"extension past the limit", "5;" + long_ext + "e\r\nhello", bad, "", chunked_line_limit + 1,
       "Chunk header too long"},
      {"trailer past the limit", "0\r\n" + long_trailer + "t\r\n\r\n", bad, "",
       3 + chunked_line_limit + 1, "Trailer line too long"},
      {"too many trailers", trailers_at_limit + "X-T: v\r\n\r\n", bad, "",
       trailers_at_limit.size() + 8, "Too many trailer lines"},
      {"data runs on", "5\r\nhelloX\r\n", bad, "hello", 9, "Missing CRLF after chunk data"},
      {"CR then no LF after data", "5\r\nhello\rX", bad, "hello", 10,
       "Missing CRLF after chunk data"},
      {"two CRs after data", "1\r\na\r\r\n", bad, "a", 6, "Missing CRLF after chunk data"},
      {"CR inside the size line", "5\rhello", bad, "", 3, "Bad line end"},
      {"two CRs in the size line", "5\r\r\n", bad, "", 3, "Bad line end"},
      {"CR inside an extension", "5;a\rb\r\n", bad, "", 5, "Bad line end"},
      {"CR inside a trailer", "0\r\nX: a\rb\r\n\r\n", bad, "", 9, "Bad line end"},
  };
}

// how names the way the input was cut, so a failure message identifies both the row and the split.
void expect_row(const row& r, const decoded& got, const std::string& how) {
  const std::size_t consumed = r.consumed == all ? r.input.size() : r.consumed;
  EXPECT_EQ(status_name(got.status), status_name(r.status)) << r.name << ", " << how;
  EXPECT_EQ(got.body, r.body) << r.name << ", " << how;
  EXPECT_EQ(got.consumed, consumed) << r.name << ", " << how;
  EXPECT_EQ(got.reason, r.reason) << r.name << ", " << how;
}

TEST(ChunkedDecoder, WholeInput) {
  // A single size is also the last one, so the piece is the whole input; the empty row still gets
  // one call.
  for (const row& r : cases()) expect_row(r, feed_in_pieces(r.input, {r.input.size()}), "whole");
}

TEST(ChunkedDecoder, EverySplitInTwoPieces) {
  for (const row& r : cases()) {
    // The long rows would only repeat the same steps thousands of times.
    if (r.input.size() > 200) continue;
    // Both ends count as cuts, giving an empty first or last piece: the 5 bytes of the zero chunk
    // alone are cut in 6 ways.
    for (std::size_t cut = 0; cut <= r.input.size(); ++cut) {
      expect_row(r, feed_in_pieces(r.input, {cut, r.input.size() - cut}),
                 "split at " + std::to_string(cut));
    }
  }
}

TEST(ChunkedDecoder, OneByteAtATime) {
  for (const row& r : cases()) {
    // The extra size makes the last piece empty, so an unfinished row must still report need_more
    // after a call that brings nothing.
    expect_row(r, feed_in_pieces(r.input, std::vector<std::size_t>(r.input.size() + 1, 1)),
               "byte by byte");
  }
}

TEST(ChunkedDecoder, StaysFinishedOnceCompleteOrFailed) {
  struct end_row {
    const char* input;
    chunked_status status;
    chunked_state state;
  };
  const end_row rows[] = {
      {"1\r\na\r\n0\r\n\r\n", chunked_status::complete, chunked_state::done},
      {"q\r\n", chunked_status::failed, chunked_state::failed},
  };
  for (const end_row& r : rows) {
    chunked_decoder decoder;
    const std::string input = r.input;
    std::size_t at = 0;
    chunked_piece got;
    // Ten calls are ample for these short inputs and stop a decoder that keeps returning body.
    for (int calls = 0; calls < 10; ++calls) {
      got = decoder.feed(input.data() + at, input.size() - at);
      at += got.consumed;
      if (got.status != chunked_status::body) break;
    }
    // Ends the test here, since the checks below mean nothing if the decoder has not finished.
    ASSERT_EQ(status_name(got.status), status_name(r.status)) << r.input;
    // A well-formed chunk, which a decoder that had started afresh would accept and hand out as
    // "hello".
    const std::string more = "5\r\nhello\r\n";
    const chunked_piece again = decoder.feed(more.data(), more.size());
    EXPECT_EQ(status_name(again.status), status_name(r.status)) << r.input;
    EXPECT_EQ(again.consumed, 0u) << r.input;
    EXPECT_EQ(again.data, nullptr) << r.input;
    EXPECT_STREQ(chunked_state_name(decoder.state()), chunked_state_name(r.state)) << r.input;
    // A failed decoder is finished too, but must not report itself complete.
    EXPECT_EQ(decoder.is_complete(), r.state == chunked_state::done) << r.input;
  }
}

TEST(ChunkedDecoder, StateNamesAreDistinct) {
  // Listed by hand, so a state added to the enum has to be added here to be checked.
  const chunked_state states[] = {chunked_state::size_line, chunked_state::extension,
                                  chunked_state::data,      chunked_state::data_end,
                                  chunked_state::trailer,   chunked_state::done,
                                  chunked_state::failed};
  std::vector<std::string> seen;
  for (chunked_state s : states) {
    const std::string name = chunked_state_name(s);
    EXPECT_NE(name, "unknown");
    // Compares with the earlier names only, which still covers every pair: 21 for the 7 states.
    for (const std::string& earlier : seen) EXPECT_NE(name, earlier);
    seen.push_back(name);
  }
}

}  // namespace
}  // namespace corvane
