#include "engine/common/paths.h"

#include <cstring>

#include "engine/common/text.h"

namespace corvane {

std::string join_path(const char* dir, const char* name) {
  std::string out = dir ? dir : "";
  out += name ? name : "";
  // A cut result names a different file, but only a directory near the
  // 1023-character limit can produce one.
  if (out.size() > path_text_size - 1) out.resize(path_text_size - 1);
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
