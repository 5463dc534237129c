// File and directory helpers shared by the engine.
//
// Paths inside the engine always use "/"; the platform's separator is put in
// only when a file is opened (to_native_path).  Streams are plain FILE*
// because the option record and the cache hold them as handles; owning
// code wraps them in unique_file so that every path closes them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/common/paths.h"

namespace corvane {

struct file_closer {
  void operator()(std::FILE* f) const noexcept {
    if (f) std::fclose(f);
  }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

// Writes the local time as "%H:%M:%S " to stream (nothing when null).
void log_stamp(std::FILE* stream);

// The directories created during a run, by their path with the final "/",
// so that each is created once.  The memory is bounded as if the names
// were kept in one text, each between two line feeds: at most 65000
// characters, and everything is forgotten when it would grow past that
// (such directories are created again, which is harmless).  The run owns
// it and forgets it at its start.
class made_directories {
 public:
  made_directories() = default;
  made_directories(const made_directories&) = delete;
  made_directories& operator=(const made_directories&) = delete;

  // Creates every directory named by a prefix of path that ends in "/",
  // unless it is remembered.  Always succeeds (failures show up when the
  // file is opened).
  void make(std::string_view path);

  // Forgets every remembered directory.
  void forget();

 private:
  struct text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_set<std::string, text_hash, std::equal_to<>> dirs_;
  std::size_t text_size_ = 0;
  // The directory part of the last path whose every directory was
  // remembered when make returned (empty: none).  Files of one directory
  // come in runs, and for them nothing needs looking up.
  std::string last_dir_;
};

// made.make(path).
inline void make_dirs(made_directories& made, std::string_view path) { made.make(path); }

// make_dirs on path, then opens it for binary writing.  Null on failure;
// the caller owns the stream.
std::FILE* open_for_write(made_directories& made, const char* path);

// open_for_write, write size bytes, close.  Returns 0 on success, -1 when
// the file cannot be opened or fewer bytes were written than given.
[[nodiscard]] int save_buffer(made_directories& made, const char* data, std::size_t size,
                              const char* path);

// save_buffer for a file that does not exist yet: creates it (directories
// as make_dirs) only when nothing is at path, and writes size bytes to it.
// 1 when it was created and written in full; -1 when it was created but
// the write fell short; 0 when it could not be created, because something
// is there already or for any other reason: then nothing was touched.
[[nodiscard]] int save_new_buffer(made_directories& made, const char* data, std::size_t size,
                                  const char* path);

// Size in bytes of the file at path (engine "/" form), -1 when it cannot
// be opened for reading.
long long file_size(const char* path);

// 1 when the file can be opened for reading, else 0.
int file_exists(const char* path);

// A path in the platform's form, held by value in a fixed buffer: it is
// made for every file the engine opens, so it costs no allocation.
class native_path {
 public:
  // The path with every "/" replaced by the platform's separator.  Paths
  // longer than 1023 characters are cut, like every path text of the
  // engine.
  explicit native_path(std::string_view path);
  [[nodiscard]] const char* c_str() const { return text_; }

 private:
  char text_[path_text_size];
};

// native_path(path), for use at the call that opens the file.
[[nodiscard]] inline native_path to_native_path(std::string_view path) { return native_path(path); }

// The platform's path separator.
char native_separator();

// Creates one directory; true when it exists afterwards.  Platform layer.
bool make_one_directory(const char* native_path);

}  // namespace corvane
