/*
 * Checks the body decoder against bodies compressed with zlib, in gzip, zlib and bare deflate
 * form. Many tests go through decode_cut, which makes a decoder, feeds it the body in pieces,
 * calls finish and gathers state, reason, output and counters into one result; decode_whole and
 * decode_bytewise only choose the cuts. Bodies are decoded under several cuts because the result
 * must not depend on where the pieces end. Tests of the state between pieces, of moves and of the
 * zip bomb drive a decoder directly and pass one output string to its feed calls.
 */
#include "engine/transfer/content_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/transfer/outcomes.h"
#include "tests/support/compressed.h"

namespace corvane {
namespace {

// zlib reads the format from the window bits: 15 is a 32 KiB window in the zlib format, 16 added
// to it selects gzip, and a negative value selects bare deflate data with no header and no check
// value.
constexpr int gzip_bits = 15 + 16;
constexpr int zlib_bits = 15;
constexpr int raw_bits = -15;
// The largest size_t, so that the limit plays no part in tests that are not about it.
constexpr std::size_t no_limit = static_cast<std::size_t>(-1);

// Text with long repeats and bytes of every value, longer than one output
// step so that the decoder's steps are crossed.
std::string sample_text(std::size_t size) {
  std::string text;
  // The fixed start gives the same text on each run, so a failure at some cut or size can be
  // repeated.
  std::uint32_t x = 12345;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    if (x % 3 == 0) {
      text += "<p>The quick brown fox jumps over the lazy dog.</p>\n";
    } else {
      // The top byte is used because the low bits of this kind of generator repeat after a short
      // period.
      text += static_cast<char>(x >> 24);
    }
  }
  // The last append can overshoot, since one sentence adds 52 bytes, so the text is cut to the
  // exact size.
  text.resize(size);
  return text;
}

// The outcome of one decoding run. The state starts as failed, so a run that got no decoder cannot
// pass for a complete one.
struct decoded {
  decode_state state = decode_state::failed;
  std::string reason;
  std::string out;
  std::size_t consumed = 0;
  std::size_t trailing = 0;
};

// Feeds body in the pieces cut at the given offsets, then finishes.
decoded decode_cut(std::string_view coding, std::string_view body, const std::vector<std::size_t>& cuts,
                   std::size_t limit = no_limit) {
  decoded r;
  std::optional<content_decoder> d = content_decoder::make(coding, limit);
  if (!d) {
    ADD_FAILURE() << "no decoder for " << coding;
    return r;
  }
  std::size_t at = 0;
  // The cuts must ascend and stay within the body. For a body of 20 bytes, cuts {7, 14} feed 7, 7
  // and 6 bytes; a cut at 0 or at the body's size feeds an empty piece at that end.
  for (std::size_t cut : cuts) {
    (void)d->feed(body.substr(at, cut - at), r.out);
    at = cut;
  }
  (void)d->feed(body.substr(at), r.out);
  // The states returned by feed are dropped above because finish returns the final one, including
  // a failure met earlier.
  r.state = d->finish();
  r.reason = d->reason();
  r.consumed = d->consumed();
  r.trailing = d->trailing();
  // Holds because r.out started empty and only this decoder appended to it.
  EXPECT_EQ(d->decoded(), r.out.size());
  return r;
}

decoded decode_whole(std::string_view coding, std::string_view body, std::size_t limit = no_limit) {
  return decode_cut(coding, body, {}, limit);
}

// A body of n bytes gets the cuts 1 to n - 1. A body of zero or one byte gets none and is fed as a
// single piece.
decoded decode_bytewise(std::string_view coding, std::string_view body) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < body.size(); ++i) cuts.push_back(i);
  return decode_cut(coding, body, cuts);
}

// A coding name paired with the zlib window bits that produce a body for it.
struct wrapper {
  const char* coding;
  int window_bits;
};
// "deflate" is listed twice because servers send two formats under that name, and the decoder must
// tell them apart from the first two bytes.
const wrapper wrappers[] = {
    {"gzip", gzip_bits}, {"x-gzip", gzip_bits}, {"deflate", zlib_bits}, {"deflate", raw_bits}};

// The 300000-byte text spans more than four output steps of 65536 bytes, so the decoder must
// resume with input still pending. Level Z_NO_COMPRESSION adds stored blocks to the compressed
// kinds.
TEST(ContentDecoder, RoundTripsWholeBytewiseAndInPieces) {
  const std::string contents[] = {"", "a", "hello, world\n", sample_text(3000), sample_text(300000)};
  for (const wrapper& w : wrappers) {
    for (const std::string& content : contents) {
      for (int level : {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_BEST_COMPRESSION}) {
        const std::string body = testing::compressed(content, w.window_bits, level);
        std::vector<std::size_t> sevens;
        for (std::size_t i = 7; i < body.size(); i += 7) sevens.push_back(i);
        // Bytewise runs are kept to contents under 5000 bytes; a larger one is decoded whole a
        // second time, which keeps the array at three runs.
        const decoded runs[] = {decode_whole(w.coding, body), decode_cut(w.coding, body, sevens),
                                content.size() < 5000 ? decode_bytewise(w.coding, body) : decode_whole(w.coding, body)};
        for (const decoded& r : runs) {
          SCOPED_TRACE(std::string(w.coding) + " bits " + std::to_string(w.window_bits) + " level " +
                       std::to_string(level) + " size " + std::to_string(content.size()));
          EXPECT_EQ(r.state, decode_state::complete) << r.reason;
          EXPECT_EQ(r.reason, "");
          // Compared inside EXPECT_TRUE so that a mismatch prints a length and not up to 300000
          // bytes of text.
          EXPECT_TRUE(r.out == content) << "decoded " << r.out.size() << " bytes";
          EXPECT_EQ(r.consumed, body.size());
          EXPECT_EQ(r.trailing, 0u);
        }
      }
    }
  }
}

// Puts one cut at each offset, and so also inside the header, between the two sniffed bytes and
// inside the check value at the end. Cuts at 0 and at body.size() add an empty first or last
// piece.
TEST(ContentDecoder, EverySplitPointOfASmallBody) {
  const std::string content = sample_text(400);
  for (const wrapper& w : wrappers) {
    const std::string body = testing::compressed(content, w.window_bits);
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
      const decoded r = decode_cut(w.coding, body, {cut});
      EXPECT_EQ(r.state, decode_state::complete) << w.coding << " bits " << w.window_bits << " cut " << cut;
      EXPECT_TRUE(r.out == content) << w.coding << " bits " << w.window_bits << " cut " << cut;
      EXPECT_EQ(r.consumed, body.size());
    }
  }
}

TEST(ContentDecoder, StateAfterEachPiece) {
  const std::string body = testing::compressed("some text", gzip_bits);
  std::optional<content_decoder> d = content_decoder::make("gzip", no_limit);
  ASSERT_TRUE(d);
  std::string out;
  // Five bytes end inside the gzip header, which is ten bytes long, so nothing can be decoded yet.
  EXPECT_EQ(d->feed(std::string_view(body).substr(0, 5), out), decode_state::need_more);
  EXPECT_EQ(d->state(), decode_state::need_more);
  EXPECT_EQ(d->feed(std::string_view(body).substr(5), out), decode_state::complete);
  EXPECT_EQ(out, "some text");
  // Bytes after the end are counted, not decoded.
  EXPECT_EQ(d->feed("xyz", out), decode_state::complete);
  // Finishing after trailing bytes keeps the stream complete: extra input is counted but is not an
  // error.
  EXPECT_EQ(d->finish(), decode_state::complete);
  EXPECT_EQ(out, "some text");
  EXPECT_EQ(d->consumed(), body.size());
  EXPECT_EQ(d->trailing(), 3u);
}

// A cut anywhere before the last byte must be reported as truncated, not as corrupt, even when all
// the text is already decoded and only part of the check value is missing.
TEST(ContentDecoder, EveryTruncationFails) {
  const std::string content = sample_text(2000);
  for (const wrapper& w : wrappers) {
    const std::string body = testing::compressed(content, w.window_bits);
    // Starts at 1 because a body of no bytes counts as empty and completes.
    for (std::size_t n = 1; n < body.size(); ++n) {
      const decoded r = decode_whole(w.coding, std::string_view(body).substr(0, n));
      EXPECT_EQ(r.state, decode_state::failed) << w.coding << " bits " << w.window_bits << " kept " << n;
      EXPECT_EQ(r.reason, msg_truncated_body) << w.coding << " bits " << w.window_bits << " kept " << n;
      EXPECT_LE(r.out.size(), content.size());
    }
  }
}

// Flips one bit in each part of the three formats. Without compression the text lies in the body
// as it is, so a changed text byte still inflates and only the checksum can reveal it.
TEST(ContentDecoder, CorruptBodiesFail) {
  const std::string content = "stored without compression, so a flipped byte is only caught by the check";
  struct row {
    const char* name;
    const char* coding;
    int window_bits;
    std::ptrdiff_t offset;  // from the start, or from the end when negative
  };
  // With a 10-byte gzip header and a 5-byte stored-block header the text starts at offset 15, so
  // 20 hits its sixth byte; with the 2-byte zlib header it starts at 7, and 12 does the same. The
  // gzip trailer is four bytes of CRC, then four of length. In bare deflate, offset 1 is the block
  // length, which then disagrees with its complement.
  const row rows[] = {
      {"gzip magic", "gzip", gzip_bits, 0},
      {"gzip method", "gzip", gzip_bits, 2},
      {"gzip stored data", "gzip", gzip_bits, 20},
      {"gzip crc", "gzip", gzip_bits, -8},
      {"gzip length", "gzip", gzip_bits, -2},
      {"zlib stored data", "deflate", zlib_bits, 12},
      {"zlib adler", "deflate", zlib_bits, -1},
      {"raw block length", "deflate", raw_bits, 1},
  };
  for (const row& r : rows) {
    std::string body = testing::compressed(content, r.window_bits, Z_NO_COMPRESSION);
    const std::size_t at = r.offset >= 0 ? static_cast<std::size_t>(r.offset) : body.size() - static_cast<std::size_t>(-r.offset);
    body[at] = static_cast<char>(body[at] ^ 0x20);
    for (const decoded& d : {decode_whole(r.coding, body), decode_bytewise(r.coding, body)}) {
      EXPECT_EQ(d.state, decode_state::failed) << r.name;
      EXPECT_EQ(d.reason, msg_corrupt_body) << r.name;
    }
  }
}

// The stream is well formed and its header passes the zlib test, so the refusal has to come when
// zlib asks for the dictionary.
TEST(ContentDecoder, PresetDictionaryIsRefused) {
  z_stream s{};
  ASSERT_EQ(deflateInit(&s, Z_BEST_COMPRESSION), Z_OK);
  const char dictionary[] = "common words";
  // The dictionary must be set after the init and before the first deflate call; the - 1 leaves
  // out the terminating null.
  ASSERT_EQ(deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary), sizeof dictionary - 1), Z_OK);
  std::string in = "common words again", body(256, '\0');
  s.next_in = reinterpret_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = reinterpret_cast<Bytef*>(body.data());
  s.avail_out = static_cast<uInt>(body.size());
  // Z_STREAM_END from a single call also proves that the 256-byte buffer held the whole stream.
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  body.resize(s.total_out);
  deflateEnd(&s);
  const decoded r = decode_whole("deflate", body);
  EXPECT_EQ(r.state, decode_state::failed);
  EXPECT_EQ(r.reason, msg_corrupt_body);
}

// A limit equal to the content size must still complete, although the output is full before the
// end of the stream has been read. One byte less must fail.
TEST(ContentDecoder, SizeLimit) {
  const std::string content = sample_text(200000);
  struct row {
    std::size_t limit;
    bool fits;
  };
  // The limits at and just above decode_step check that the bound holds both on a step's edge and
  // one byte into the next step.
  const row rows[] = {
      {content.size(), true}, {content.size() + 1, true}, {content.size() - 1, false},
      {decode_step, false},   {decode_step + 1, false},  {0, false},
  };
  for (const wrapper& w : wrappers) {
    const std::string body = testing::compressed(content, w.window_bits);
    for (const row& r : rows) {
      for (const decoded& d : {decode_whole(w.coding, body, r.limit), decode_cut(w.coding, body, {body.size() / 2}, r.limit)}) {
        if (r.fits) {
          EXPECT_EQ(d.state, decode_state::complete) << w.coding << " limit " << r.limit;
          EXPECT_TRUE(d.out == content) << w.coding << " limit " << r.limit;
        } else {
          EXPECT_EQ(d.state, decode_state::failed) << w.coding << " limit " << r.limit;
          EXPECT_EQ(d.reason, msg_decoded_too_large) << w.coding << " limit " << r.limit;
          // On failure the output is exactly the first limit bytes: nothing past the limit and
          // nothing missing before it.
          EXPECT_TRUE(d.out == content.substr(0, r.limit)) << w.coding << " limit " << r.limit;
        }
      }
    }
  }
  // A body of no content fits a limit of nothing.
  EXPECT_EQ(decode_whole("gzip", testing::compressed("", gzip_bits), 0).state, decode_state::complete);
}

TEST(ContentDecoder, ZipBombStopsAtTheLimit) {
  // One gibibyte of zeros, deflated a mebibyte at a time as runs (the
  // quickest way zlib has): about a mebibyte.
  z_stream s{};
  ASSERT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, gzip_bits, 9, Z_RLE), Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string bomb, chunk(1 << 16, '\0');
  for (int i = 0; i < 1024; ++i) {
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    s.avail_in = static_cast<uInt>(zeros.size());
    // Only the last of the 1024 rounds ends the stream; the earlier ones let zlib hold back output
    // for better packing.
    const int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    // A full chunk means that more output may be waiting, so deflate is called again. Space left
    // over means that this round's input is used up.
    do {
      s.next_out = reinterpret_cast<Bytef*>(chunk.data());
      s.avail_out = static_cast<uInt>(chunk.size());
      rc = deflate(&s, flush);
      bomb.append(chunk.data(), chunk.size() - s.avail_out);
    } while (s.avail_out == 0 && rc != Z_STREAM_END);
  }
  deflateEnd(&s);
  ASSERT_LT(bomb.size(), std::size_t{2} << 20);

  // One mebibyte, a 1024th of what the bomb expands to.
  const std::size_t limit = std::size_t{1} << 20;
  std::optional<content_decoder> d = content_decoder::make("gzip", limit);
  ASSERT_TRUE(d);
  std::string out;
  EXPECT_EQ(d->feed(bomb, out), decode_state::failed);
  EXPECT_EQ(std::string(d->reason()), msg_decoded_too_large);
  EXPECT_EQ(out.size(), limit);
  EXPECT_EQ(d->decoded(), limit);
  // It stopped soon after the limit: far from all of the bomb was read.
  EXPECT_LT(d->consumed(), bomb.size() / 100);
}

// An empty piece must not count as the start of a stream, or finish would report a truncated body.
TEST(ContentDecoder, EmptyBodies) {
  for (const char* coding : {"gzip", "x-gzip", "deflate"}) {
    std::optional<content_decoder> d = content_decoder::make(coding, no_limit);
    ASSERT_TRUE(d);
    std::string out;
    EXPECT_EQ(d->feed("", out), decode_state::need_more) << coding;
    EXPECT_EQ(d->finish(), decode_state::complete) << coding;
    EXPECT_EQ(out, "") << coding;
    EXPECT_EQ(d->consumed(), 0u) << coding;
  }
}

// Case is ignored, but the name must match as a whole: a trailing space, a missing letter or an
// added ending gives no decoder.
TEST(ContentDecoder, CodingNames) {
  struct row {
    const char* name;
    bool known;
  };
  const row rows[] = {
      {"gzip", true},      {"GZIP", true},      {"x-gzip", true},   {"X-Gzip", true},
      {"deflate", true},   {"Deflate", true},   {"identity", false}, {"br", false},
      {"compress", false}, {"x-compress", false}, {"", false},      {"gzip ", false},
      {"gzi", false},      {"deflater", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(content_decoder::make(r.name, no_limit).has_value(), r.known) << "'" << r.name << "'";
  }
}

TEST(ContentDecoder, GzipMembersAndTrailingBytes) {
  const std::string first = testing::compressed("first member, ", gzip_bits);
  const std::string second = testing::compressed("second member", gzip_bits);
  struct row {
    const char* name;
    std::string body;
    decode_state state;
    std::string out;
    std::size_t consumed;
    std::size_t trailing;
  };
  // After a member, a lone 0x1f may be the start of another magic, so it has to be held back. If
  // the body ends there, or another byte than the second magic byte follows, it counts as
  // trailing. In the last row the ten bytes kept are just the second member's header, so they are
  // consumed but add no text.
  const row rows[] = {
      {"two members", first + second, decode_state::complete, "first member, second member",
       first.size() + second.size(), 0},
      {"garbage after", first + "<html>", decode_state::complete, "first member, ", first.size(), 6},
      {"zeros after", first + std::string(4, '\0'), decode_state::complete, "first member, ", first.size(), 4},
      {"a lone magic byte after", first + "\x1f", decode_state::complete, "first member, ", first.size(), 1},
      {"half a magic after", first + "\x1f" "x", decode_state::complete, "first member, ", first.size(), 2},
      {"member, garbage, member", first + "!" + second, decode_state::complete, "first member, ", first.size(),
       1 + second.size()},
      {"a second member cut short", first + second.substr(0, 10), decode_state::failed, "first member, ",
       first.size() + 10, 0},
  };
  for (const row& r : rows) {
    std::vector<decoded> runs = {decode_whole("gzip", r.body), decode_bytewise("gzip", r.body)};
    // Two-piece runs over each cut also split the magic of the second member between pieces.
    for (std::size_t cut = 0; cut <= r.body.size(); ++cut) runs.push_back(decode_cut("gzip", r.body, {cut}));
    for (const decoded& d : runs) {
      EXPECT_EQ(d.state, r.state) << r.name;
      EXPECT_EQ(d.out, r.out) << r.name;
      EXPECT_EQ(d.consumed, r.consumed) << r.name;
      EXPECT_EQ(d.trailing, r.trailing) << r.name;
    }
  }
}

// Unlike gzip, a second deflate stream is not joined to the first: all of its bytes count as
// trailing.
TEST(ContentDecoder, DeflateEndsAtItsStream) {
  for (int bits : {zlib_bits, raw_bits}) {
    const std::string one = testing::compressed("only one stream", bits);
    const decoded d = decode_bytewise("deflate", one + one);
    EXPECT_EQ(d.state, decode_state::complete) << bits;
    EXPECT_EQ(d.out, "only one stream") << bits;
    EXPECT_EQ(d.consumed, one.size()) << bits;
    EXPECT_EQ(d.trailing, one.size()) << bits;
  }
}

// The first bytes are not the gzip magic, so the first feed fails. A valid body fed afterwards
// must change neither the output, the reason nor the consumed count.
TEST(ContentDecoder, FailedDecoderIgnoresMoreInput) {
  std::optional<content_decoder> d = content_decoder::make("gzip", no_limit);
  ASSERT_TRUE(d);
  std::string out;
  EXPECT_EQ(d->feed("not gzip at all", out), decode_state::failed);
  const std::size_t consumed = d->consumed();
  EXPECT_EQ(d->feed(testing::compressed("late", gzip_bits), out), decode_state::failed);
  EXPECT_EQ(d->finish(), decode_state::failed);
  EXPECT_EQ(std::string(d->reason()), msg_corrupt_body);
  EXPECT_EQ(d->consumed(), consumed);
  EXPECT_EQ(out, "");
}

TEST(ContentDecoder, MovedDecoderCarriesOn) {
  const std::string content = sample_text(5000);
  const std::string body = testing::compressed(content, zlib_bits);
  std::optional<content_decoder> a = content_decoder::make("deflate", no_limit);
  ASSERT_TRUE(a);
  std::string out;
  EXPECT_EQ(a->feed(std::string_view(body).substr(0, body.size() / 2), out), decode_state::need_more);
  content_decoder b = std::move(*a);
  // Destroys the moved-from decoder before b goes on, to show that this does not release the zlib
  // state that b now owns.
  a.reset();
  EXPECT_EQ(b.feed(std::string_view(body).substr(body.size() / 2), out), decode_state::complete);
  EXPECT_TRUE(out == content);
}

}  // namespace
}  // namespace corvane
