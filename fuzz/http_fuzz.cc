// Fuzzes the reading of response headers: a held header text through the
// header-text parser, each of its lines through parse_header_line, and the
// line splitter with small buffers.  Besides the sanitizers, the bounded
// fields must stay terminated inside their sizes whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/transfer/http.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_block(const corvane::response_block& block, const char* location) {
  check(std::memchr(block.message, '\0', sizeof block.message) != nullptr);
  check(std::memchr(block.content_type, '\0', sizeof block.content_type) != nullptr);
  check(std::memchr(location, '\0', corvane::location_capacity) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The header phase keeps at most 8191 characters and never a carriage
  // return; the parsers also see raw text here, so carriage returns stay.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* held = text.c_str();  // cut at the first zero byte, as the engine's text is

  char location[corvane::location_capacity] = {};
  corvane::response_block block{};
  block.status_code = -1;
  block.location = location;
  corvane::parse_header_text(block, held);
  check_block(block, location);

  corvane::response_block lines{};
  lines.location = location;
  char line[corvane::header_line_capacity];
  const char* at = held;
  for (int n = 0; *at && n < 100000; ++n) {
    const int used = corvane::next_line(at, line, sizeof line);
    check(used > 0);
    check(std::strlen(line) < sizeof line);
    corvane::parse_header_line(lines, line);
    corvane::parse_status_line(lines, line);
    at += used;
  }
  check_block(lines, location);

  char tiny[3];
  at = held;
  for (int n = 0; *at && n < 100000; ++n) {
    const int used = corvane::next_line(at, tiny, sizeof tiny);
    check(used > 0 && std::strlen(tiny) < sizeof tiny);
    at += used;
  }
  return 0;
}
