// POSIX side of the platform layer: directories and the path separator.
#include <sys/stat.h>

#include <cerrno>

#include "engine/common/files.h"

namespace corvane {

char native_separator() { return '/'; }

bool make_one_directory(const char* native_path) {
  if (::mkdir(native_path, 0777) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  return ::stat(native_path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace corvane
