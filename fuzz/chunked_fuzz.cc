// Fuzzes the chunked body decoder: the first four bytes give a pattern of
// piece sizes (0 to 31, used in turn), the rest is the received stream.
// The stream is decoded whole and again in pieces, each piece copied into
// a buffer of its own exact size so that a read past it is caught.  Both
// ways must agree; the body never outgrows the bytes consumed, no span
// leaves its call's bytes, and the verdict never depends on a byte after
// the last one consumed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/transfer/chunked.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct outcome {
  corvane::chunked_status status = corvane::chunked_status::need_more;
  std::string body;
  std::size_t consumed = 0;
  std::string reason;
};

// Feeds one piece until the decoder has used it or is finished; returns
// the bytes consumed.
std::size_t feed_piece(corvane::chunked_decoder& decoder, const char* piece, std::size_t size,
                       outcome& out) {
  std::size_t at = 0;
  // A body result uses at least one byte, so size + 1 calls suffice.
  for (std::size_t calls = 0; calls <= size + 1; ++calls) {
    const corvane::chunked_piece got = decoder.feed(piece + at, size - at);
    check(got.consumed <= size - at);
    if (got.status == corvane::chunked_status::body) {
      check(got.data_size >= 1);
      check(got.data >= piece + at && got.data + got.data_size <= piece + at + got.consumed);
      out.body.append(got.data, got.data_size);
    } else {
      check(got.data == nullptr && got.data_size == 0);
    }
    at += got.consumed;
    out.status = got.status;
    if (got.status != corvane::chunked_status::body) return at;
  }
  check(false);  // the decoder kept handing out body without using bytes
  return at;
}

void finish(const corvane::chunked_decoder& decoder, outcome& out) {
  out.reason = decoder.reason();
  check(out.body.size() <= out.consumed);
  check((out.status == corvane::chunked_status::failed) == !out.reason.empty());
}

outcome decode_whole(const char* stream, std::size_t size) {
  corvane::chunked_decoder decoder;
  outcome out;
  auto copy = std::make_unique<char[]>(size + 1);
  if (size > 0) std::memcpy(copy.get(), stream, size);
  out.consumed = feed_piece(decoder, copy.get(), size, out);
  finish(decoder, out);
  return out;
}

outcome decode_in_pieces(const char* stream, std::size_t size, const std::size_t (&pattern)[4]) {
  corvane::chunked_decoder decoder;
  outcome out;
  std::size_t start = 0;
  // Every four pieces take at least one byte, so this many pieces reach
  // the end of the stream.
  for (std::size_t i = 0; i < 4 * (size + 1) && start < size; ++i) {
    const std::size_t piece = std::min(pattern[i % 4], size - start);
    auto copy = std::make_unique<char[]>(piece);
    if (piece > 0) std::memcpy(copy.get(), stream + start, piece);
    const std::size_t used = feed_piece(decoder, copy.get(), piece, out);
    out.consumed += used;
    start += piece;
    if (out.status != corvane::chunked_status::need_more) break;
    check(used == piece);
  }
  check(out.status != corvane::chunked_status::need_more || start == size);
  finish(decoder, out);
  return out;
}

void check_same(const outcome& a, const outcome& b) {
  check(a.status == b.status);
  check(a.body == b.body);
  check(a.consumed == b.consumed);
  check(a.reason == b.reason);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::size_t pattern[4];
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    pattern[i] = data[i] % 32;
    any = any || pattern[i] != 0;
  }
  if (!any) pattern[0] = 1;
  const char* stream = reinterpret_cast<const char*>(data + 4);
  const std::size_t stream_size = size - 4;

  const outcome whole = decode_whole(stream, stream_size);
  check(whole.consumed <= stream_size);
  if (whole.status == corvane::chunked_status::need_more) check(whole.consumed == stream_size);
  check_same(whole, decode_in_pieces(stream, stream_size, pattern));

  // The bytes up to the last one consumed decide alone: cut there, the
  // stream gives the same verdict, so nothing after it was looked at.
  if (whole.consumed < stream_size) check_same(whole, decode_whole(stream, whole.consumed));
  return 0;
}
