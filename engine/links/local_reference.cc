/*
 * Percent-encodes text through one loop, encode_with, led by a table that tells for each byte
 * value whether it is escaped. The two public functions differ only in the table they pass. Each
 * table is built on the first call that needs it and only read afterwards.
 */
#include "engine/links/local_reference.h"

#include <cstring>

namespace corvane {

bool needs_reference_escape(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '\'':
    case '<':
    case '>':
    case '`':
    case '%':
    case '#':
      return true;
    default:
      return false;
  }
}

namespace {

bool breaks_markup(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// The bytes each encoding escapes, one table per encoding, built once:
// every link written into a page copy passes here.
struct escape_table {
  bool escaped[256];
  template <typename Test>
  explicit escape_table(Test needs_escape) : escaped() {
    for (int c = 0; c < 256; ++c) escaped[c] = needs_escape(static_cast<unsigned char>(c));
  }
};

bool encode_with(char* out, std::size_t n, std::string_view text, const escape_table& table) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // The bytes kept as they are go over in one copy.
    std::size_t run = i;
    while (run < text.size() && !table.escaped[static_cast<unsigned char>(text[run])]) ++run;
    if (run > i) {
      // The extra 1 keeps room for the terminator: with n = 8 a run of seven bytes fits and one of
      // eight does not. Breaking off leaves i short of the end, which the test after the loop
      // takes as failure.
      if (used + (run - i) + 1 > n) break;
      std::memcpy(out + used, text.data() + i, run - i);
      used += run - i;
      i = run;
      continue;
    }
    if (used + 3 + 1 > n) break;
    const auto c = static_cast<unsigned char>(text[i++]);
    out[used++] = '%';
    // The high four bits come first, so 0xC3 gives "%C3"; c is unsigned, which keeps the index
    // within 0 to 15.
    out[used++] = hex[c >> 4];
    out[used++] = hex[c & 0x0F];
  }
  if (i < text.size()) {
    if (n > 0) out[0] = '\0';
    return false;
  }
  // Only an empty text gets here with no capacity; returning now keeps the terminator from being
  // written outside out.
  if (n == 0) return text.empty();
  out[used] = '\0';
  return true;
}

const escape_table& reference_escapes() {
  static const escape_table table(needs_reference_escape);
  return table;
}

const escape_table& markup_escapes() {
  static const escape_table table(breaks_markup);
  return table;
}

}  // namespace

bool encode_local_reference(char* out, std::size_t n, std::string_view text) {
  return encode_with(out, n, text, reference_escapes());
}

bool encode_web_reference(char* out, std::size_t n, std::string_view text) {
  return encode_with(out, n, text, markup_escapes());
}

}  // namespace corvane
