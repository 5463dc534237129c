#include "engine/common/files.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_set>

#include "engine/common/paths.h"
#include "engine/common/text.h"

namespace corvane {
namespace {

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

void made_directories::forget() {
  dirs_.clear();
  text_size_ = 0;
  last_dir_.clear();
}

void made_directories::make(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return;
  const std::string_view whole_dir = path.substr(0, slash + 1);
  if (whole_dir == last_dir_) return;
  last_dir_.clear();
  bool forgot = false;
  for (std::size_t i = 1; i < whole_dir.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string_view dir = path.substr(0, i + 1);
    if (dirs_.find(dir) != dirs_.end()) continue;
    make_one_directory(to_native_path(path.substr(0, i)).c_str());
    const std::size_t key_size = dir.size() + 2;  // with its two line feeds
    if (text_size_ + key_size > made_dirs_limit) {
      forget();
      forgot = true;
    }
    dirs_.emplace(dir);
    text_size_ += key_size;
  }
  // After a forgetting the directories checked before it are no longer
  // remembered, so the next path of this directory must look again.
  if (!forgot) last_dir_.assign(whole_dir);
}

std::FILE* open_for_write(made_directories& made, const char* path) {
  made.make(path);
  return std::fopen(to_native_path(path).c_str(), "wb");
}

int save_buffer(made_directories& made, const char* data, std::size_t size, const char* path) {
  unique_file out(open_for_write(made, path));
  if (!out) return -1;
  // The whole text is at hand: unbuffered, it goes to the file in one
  // write instead of a run of blocks and a rest copied through a buffer.
  (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
  const std::size_t written = size ? std::fwrite(data, 1, size, out.get()) : 0;
  if (std::fclose(out.release()) != 0) return -1;
  return written == size ? 0 : -1;
}

int save_new_buffer(made_directories& made, const char* data, std::size_t size, const char* path) {
  made.make(path);
  // "x": the file is created only when nothing is at the name, in the same
  // call that opens it.
  unique_file out(std::fopen(to_native_path(path).c_str(), "wbx"));
  if (!out) return 0;
  (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
  const std::size_t written = size ? std::fwrite(data, 1, size, out.get()) : 0;
  if (std::fclose(out.release()) != 0) return -1;
  return written == size ? 1 : -1;
}

long long file_size(const char* path) {
  unique_file in(std::fopen(to_native_path(path).c_str(), "rb"));
  if (!in) return -1;
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return -1;
  return static_cast<long long>(std::ftell(in.get()));
}

int file_exists(const char* path) {
  unique_file in(std::fopen(to_native_path(path).c_str(), "rb"));
  return in ? 1 : 0;
}

native_path::native_path(std::string_view path) {
  // Cut, as the engine's 1024-byte path texts never hold more.
  (void)copy_text(text_, path);
  const char sep = native_separator();
  if (sep != '/') std::replace(text_, text_ + std::strlen(text_), '/', sep);
}

}  // namespace corvane
