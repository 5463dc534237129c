#include "engine/common/paths.h"

#include <cstring>

#include "engine/common/text.h"

namespace corvane {

const char* join_path(const char* dir, const char* name) {
  static char buffers[8][path_text_size];
  static int next = 0;
  char* out = buffers[next];
  next = (next + 1) % 8;
  // A cut result names a different file, but only a directory near the
  // 1023-character limit can produce one; an overflow would be worse.
  (void)copy_text(out, path_text_size, dir ? dir : "");
  (void)append_text(out, path_text_size, name ? name : "");
  return out;
}

bool normalize_dir(char* dir, std::size_t n) {
  if (n == 0) return false;
  std::size_t len = strnlen(dir, n - 1);
  dir[len] = '\0';
  for (std::size_t i = 0; i < len; ++i) {
    if (dir[i] == '\\') dir[i] = '/';
  }
  if (len == 0 || dir[len - 1] == '/') return true;
  if (len + 1 >= n) return false;
  dir[len] = '/';
  dir[len + 1] = '\0';
  return true;
}

}  // namespace corvane
