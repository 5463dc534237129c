// Fuzzes the reading of an HTTP/1.1 answer: the input is a header text
// and the bytes after it.  Its frame is read (with decoding of compressed
// bodies on), and the body is read once whole and once in pieces of the
// sizes the first byte picks, each piece copied into a buffer of its own
// exact size so that a read past it is caught.  Both ways must agree on
// the outcome, the body and the bytes consumed; no more bytes are consumed
// than given, and a body read by length never outgrows its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/transfer/exchange.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct outcome {
  corvane::body_status status = corvane::body_status::more;
  std::string body;
  std::size_t consumed = 0;
};

constexpr std::size_t max_decoded = 1 << 20;

outcome read_whole(const corvane::response_frame& frame, std::string_view bytes, bool closed) {
  corvane::body_reader reader(frame, true, max_decoded);
  outcome out;
  const corvane::body_reader::result r = reader.feed(bytes.data(), bytes.size(), out.body);
  check(r.consumed <= bytes.size());
  out.consumed = r.consumed;
  out.status = r.status;
  if (closed && out.status == corvane::body_status::more) out.status = reader.end_of_stream(out.body);
  return out;
}

outcome read_in_pieces(const corvane::response_frame& frame, std::string_view bytes,
                       unsigned pattern, bool closed) {
  corvane::body_reader reader(frame, true, max_decoded);
  outcome out;
  out.status = reader.status();
  std::size_t at = 0;
  unsigned step = 0;
  while (at < bytes.size() && out.status == corvane::body_status::more) {
    const std::size_t size = std::min<std::size_t>(1 + ((pattern >> (step++ % 8)) & 15),
                                                   bytes.size() - at);
    std::unique_ptr<char[]> piece(new char[size]);
    std::memcpy(piece.get(), bytes.data() + at, size);
    const corvane::body_reader::result r = reader.feed(piece.get(), size, out.body);
    check(r.consumed <= size);
    out.consumed += r.consumed;
    out.status = r.status;
    // A piece is used whole unless the body ended inside it.
    check(r.consumed == size || r.status != corvane::body_status::more);
    at += size;
  }
  if (closed && out.status == corvane::body_status::more) out.status = reader.end_of_stream(out.body);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned pattern = data[0];
  const bool closed = (data[1] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t end = corvane::header_end(text);
  if (end == std::string_view::npos) return 0;
  check(end <= text.size());
  const std::string_view header = text.substr(0, end);
  const std::string_view body = text.substr(end);
  int status = 200;
  const std::size_t space = header.find(' ');
  if (space != std::string_view::npos && space + 4 <= header.size()) {
    status = std::atoi(std::string(header.substr(space + 1, 3)).c_str());
  }
  const corvane::response_frame frame = corvane::read_frame(header, status, false);
  const outcome whole = read_whole(frame, body, closed);
  const outcome pieces = read_in_pieces(frame, body, pattern, closed);
  check(whole.status == pieces.status);
  if (whole.status != corvane::body_status::failed) {
    check(whole.body == pieces.body);
    check(whole.consumed == pieces.consumed);
  }
  if (frame.framing == corvane::body_framing::by_length && frame.coding.empty()) {
    check(static_cast<long long>(whole.body.size()) <= frame.length);
  }
  return 0;
}
