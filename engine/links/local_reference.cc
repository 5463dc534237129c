#include "engine/links/local_reference.h"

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

template <typename Test>
bool encode_with(char* out, std::size_t n, std::string_view text, Test needs_escape) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::size_t used = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const std::size_t need = needs_escape(c) ? 3 : 1;
    if (used + need + 1 > n) {
      if (n > 0) out[0] = '\0';
      return false;
    }
    if (need == 3) {
      out[used++] = '%';
      out[used++] = hex[c >> 4];
      out[used++] = hex[c & 0x0F];
    } else {
      out[used++] = ch;
    }
  }
  if (n == 0) return text.empty();
  out[used] = '\0';
  return true;
}

}  // namespace

bool encode_local_reference(char* out, std::size_t n, std::string_view text) {
  return encode_with(out, n, text, needs_reference_escape);
}

bool encode_web_reference(char* out, std::size_t n, std::string_view text) {
  return encode_with(out, n, text, breaks_markup);
}

}  // namespace corvane
