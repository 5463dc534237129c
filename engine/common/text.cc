#include "engine/common/text.h"

namespace corvane {

bool copy_text(char* dst, std::size_t n, std::string_view src) {
  if (n == 0) return src.empty();
  const std::size_t len = src.size() < n - 1 ? src.size() : n - 1;
  if (len > 0) std::memmove(dst, src.data(), len);
  dst[len] = '\0';
  return len == src.size();
}

bool append_text(char* dst, std::size_t n, std::string_view src) {
  if (n == 0) return src.empty();
  const std::size_t used = strnlen(dst, n - 1);
  return copy_text(dst + used, n - used, src);
}

std::size_t starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (prefix.empty() || text.size() < prefix.size()) return 0;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (to_lower_ascii(text[i]) != to_lower_ascii(prefix[i])) return 0;
  }
  return prefix.size();
}

std::size_t equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return 0;
  return starts_with_nocase(a, b);
}

void lower_ascii_in_place(char* text) {
  for (; *text; ++text) *text = to_lower_ascii(*text);
}

}  // namespace corvane
