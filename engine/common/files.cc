#include "engine/common/files.h"

#include <ctime>
#include <string>

#include "engine/common/text.h"

namespace corvane {
namespace {

// Directories created during this run, each followed by a line feed, so
// that a later lookup cannot match a prefix of a longer name.
std::string& made_dirs() {
  static std::string dirs;
  return dirs;
}
constexpr std::size_t made_dirs_limit = 65000;

}  // namespace

void log_stamp(std::FILE* stream) {
  if (!stream) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  if (std::strftime(text, sizeof text, "%H:%M:%S ", &local) > 0) std::fputs(text, stream);
}

void forget_made_dirs() { made_dirs().clear(); }

void make_dirs(std::string_view path) {
  std::string& dirs = made_dirs();
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string dir(path.substr(0, i + 1));
    std::string key = "\n" + dir + "\n";
    if (dirs.find(key) != std::string::npos) continue;
    std::string without_slash(path.substr(0, i));
    make_one_directory(to_native_path(without_slash.c_str()));
    if (dirs.size() + key.size() > made_dirs_limit) dirs.clear();
    dirs += key;
  }
}

std::FILE* open_for_write(const char* path) {
  make_dirs(path);
  return std::fopen(to_native_path(path), "wb");
}

int save_buffer(const char* data, std::size_t size, const char* path) {
  unique_file out(open_for_write(path));
  if (!out) return -1;
  // The whole text is at hand: unbuffered, it goes to the file in one
  // write instead of a run of blocks and a rest copied through a buffer.
  (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
  const std::size_t written = size ? std::fwrite(data, 1, size, out.get()) : 0;
  if (std::fclose(out.release()) != 0) return -1;
  return written == size ? 0 : -1;
}

long long file_size(const char* path) {
  unique_file in(std::fopen(to_native_path(path), "rb"));
  if (!in) return -1;
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return -1;
  return static_cast<long long>(std::ftell(in.get()));
}

int file_exists(const char* path) {
  unique_file in(std::fopen(to_native_path(path), "rb"));
  return in ? 1 : 0;
}

const char* to_native_path(const char* path) {
  static char native[1024];
  copy_text(native, path);
  const char sep = native_separator();
  if (sep != '/') {
    for (char* p = native; *p; ++p) {
      if (*p == '/') *p = sep;
    }
  }
  return native;
}

}  // namespace corvane
