// Fuzzes the decoding of compressed bodies: the input is decoded as "gzip"
// and as "deflate", once whole and once in pieces of varied sizes (one byte
// up to a few hundred), under a large limit and under a small one.
// Besides the sanitizers: the output never passes the limit, the counts
// add up, and the pieces give the same state, reason and output as the
// whole body (and, for a complete stream, the same counts), so the engine
// may feed a body as the sockets hand it over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/transfer/content_decoder.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct result {
  corvane::decode_state state;
  std::string reason;
  std::string out;
  std::size_t consumed;
  std::size_t trailing;
};

// Feeds body whole (seed 0) or in pieces whose sizes follow seed.
result decode(const char* coding, std::string_view body, std::size_t limit, std::uint32_t seed) {
  std::optional<corvane::content_decoder> d = corvane::content_decoder::make(coding, limit);
  check(d.has_value());
  std::string out;
  std::size_t at = 0;
  // Bounded: every pass takes at least one byte.
  while (at < body.size()) {
    std::size_t n = body.size() - at;
    if (seed != 0) {
      seed = seed * 1664525u + 1013904223u;
      n = std::min<std::size_t>(n, 1 + (seed >> 24) % ((seed >> 8) % 2 == 0 ? 4 : 300));
    }
    (void)d->feed(body.substr(at, n), out);
    check(out.size() <= limit);
    check(d->decoded() == out.size());
    at += n;
  }
  const corvane::decode_state state = d->finish();
  check(state != corvane::decode_state::need_more);
  check(out.size() <= limit);
  check(d->consumed() + d->trailing() <= body.size());
  if (state == corvane::decode_state::complete) {
    check(d->consumed() + d->trailing() == body.size());
    check(*d->reason() == '\0');
  } else {
    check(*d->reason() != '\0');
  }
  return {state, d->reason(), out, d->consumed(), d->trailing()};
}

// How far zlib had read when it failed depends on the pieces; all else
// may not.
bool same(const result& a, const result& b) {
  if (a.state != b.state || a.reason != b.reason || a.out != b.out) return false;
  return a.state != corvane::decode_state::complete || (a.consumed == b.consumed && a.trailing == b.trailing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::uint32_t seed = 0x9e3779b9u ^ static_cast<std::uint32_t>(size) ^
                             (size > 0 ? static_cast<std::uint32_t>(data[size - 1]) << 16 : 0u);
  const std::size_t small_limit = size > 0 ? data[0] * 17u : 0u;
  for (const char* coding : {"gzip", "deflate"}) {
    for (std::size_t limit : {std::size_t{8} << 20, small_limit}) {
      const result whole = decode(coding, body, limit, 0);
      const result pieces = decode(coding, body, limit, seed);
      check(same(whole, pieces));
    }
  }
  return 0;
}
