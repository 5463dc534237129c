/*
 * Copies text into bounded buffers, append_text handing copy_text the space left after the
 * existing text.
 */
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
  // Stopping at n - 1 keeps n - used at least 1, enough for the terminator.
  const std::size_t used = strnlen(dst, n - 1);
  return copy_text(dst + used, n - used, src);
}

void lower_ascii_in_place(char* text) {
  for (; *text; ++text) *text = to_lower_ascii(*text);
}

}  // namespace corvane
