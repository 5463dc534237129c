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

namespace {

bool is_absolute_dir(std::string_view dir) {
  return (!dir.empty() && dir.front() == '/') || (dir.size() >= 2 && dir[1] == ':');
}

// The names of a relative directory text, "." left out.
std::vector<std::string_view> dir_names(std::string_view dir) {
  std::vector<std::string_view> names;
  while (!dir.empty()) {
    const std::size_t slash = dir.find('/');
    const std::string_view name = dir.substr(0, slash);
    if (!name.empty() && name != ".") names.push_back(name);
    if (slash == std::string_view::npos) break;
    dir.remove_prefix(slash + 1);
  }
  return names;
}

}  // namespace

std::string relocated_dir(std::string_view mirror, std::string_view logs,
                          std::string_view found_in) {
  if (is_absolute_dir(mirror) || is_absolute_dir(logs)) return std::string(mirror);
  const std::vector<std::string_view> to = dir_names(mirror);
  const std::vector<std::string_view> from = dir_names(logs);
  std::size_t shared = 0;
  while (shared < to.size() && shared < from.size() && to[shared] == from[shared]) ++shared;
  std::string out(found_in);
  for (std::size_t i = shared; i < from.size(); ++i) {
    // The name of the directory above a ".." is not in the text.
    if (from[i] == "..") return std::string(mirror);
    out += "../";
  }
  for (std::size_t i = shared; i < to.size(); ++i) {
    out += to[i];
    out += '/';
  }
  return out;
}

}  // namespace corvane
