#include "engine/common/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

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

void descriptor::reset(int fd) {
  if (fd_ >= 0) {
    int error = 0;
    // Only directories and files whose writes were checked come here.
    (void)close_descriptor(fd_, error);
  }
  fd_ = fd;
}

std::string file_failure::text() const { return "can not write " + path + ": " + reason; }

void made_directories::forget_remembered() {
  dirs_.clear();
  text_size_ = 0;
  last_dir_.clear();
}

void made_directories::forget() {
  forget_remembered();
  for (std::string& root : roots_) root.clear();
  root_count_ = 0;
  close_directory();
  failure_ = file_failure{};
}

void made_directories::set_roots(std::string_view mirror_dir, std::string_view log_dir) {
  roots_[0].assign(mirror_dir);
  roots_[1].assign(log_dir);
  root_count_ = 2;
  close_directory();
}

void made_directories::copy_roots(const made_directories& other) {
  roots_[0] = other.roots_[0];
  roots_[1] = other.roots_[1];
  root_count_ = other.root_count_;
  close_directory();
}

void made_directories::note(const file_failure& failure) {
  if (failure_.path.empty() && !failure.path.empty()) failure_ = failure;
}

const std::string* made_directories::root_of(std::string_view path) const {
  const std::string* best = nullptr;
  for (int i = 0; i < root_count_; ++i) {
    const std::string& root = roots_[i];
    // The empty root is the current directory: it holds relative paths.
    const bool holds = root.empty() ? (!path.empty() && path.front() != '/')
                                    : path.substr(0, root.size()) == root;
    if (holds && (!best || root.size() > best->size())) best = &root;
  }
  return best;
}

void made_directories::note_failure(std::string_view path, int error, bool always) {
  if (!failure_.path.empty()) return;
  const bool stops = always || error == ENOSPC || error == EDQUOT || error == EROFS ||
                     error == EFBIG || error == EIO || error == EACCES || error == EPERM;
  if (!stops) return;
  failure_.path.assign(path);
  failure_.reason = std::strerror(error != 0 ? error : EIO);
}

void made_directories::note_link(std::string_view path, std::string_view link) {
  if (!failure_.path.empty()) return;
  failure_.path.assign(path);
  failure_.reason.assign(link);
  failure_.reason += " is a symbolic link";
}

void made_directories::make(std::string_view path) {
  if (root_of(path)) {
    (void)directory_of(path);
  } else {
    make_plain(path);
  }
}

void made_directories::make_plain(std::string_view path) {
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
      forget_remembered();
      forgot = true;
    }
    dirs_.emplace(dir);
    text_size_ += key_size;
  }
  // After a forgetting the directories checked before it are no longer
  // remembered, so the next path of this directory must look again.
  if (!forgot) last_dir_.assign(whole_dir);
}

int made_directories::kept_directory_of(std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return current_directory_fd();
  if (open_fd_.is_open() && path.substr(0, slash + 1) == open_dir_) return open_fd_.get();
  return -1;
}

int made_directories::directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return current_directory_fd();
  const std::string_view dir = path.substr(0, slash + 1);
  if (open_fd_.is_open() && dir == open_dir_) return open_fd_.get();
  close_directory();
  int error = 0;
  const std::string* root = root_of(path);
  if (!root) {
    make_plain(path);
    descriptor fd(open_directory(to_native_path(dir).c_str(), error));
    if (!fd.is_open()) {
      note_failure(path, error);
      return -1;
    }
    open_fd_ = std::move(fd);
    open_dir_.assign(dir);
    return open_fd_.get();
  }
  // The root is the user's: made and opened as named, links and all.
  descriptor fd;
  if (root->empty()) {
    fd.reset(open_directory(".", error));
  } else {
    make_plain(*root);
    fd.reset(open_directory(to_native_path(*root).c_str(), error));
  }
  if (!fd.is_open()) {
    // Nothing of the run can be written when its own directory cannot be
    // opened (a file at its name, a place that cannot be reached).
    note_failure(*root, error, true);
    return -1;
  }
  std::size_t at = root->size();
  while (at < dir.size()) {
    const std::size_t end = dir.find('/', at);
    const std::string name(dir.substr(at, end - at));
    at = end + 1;
    if (name.empty() || name == ".") continue;
    bool link = false;
    descriptor below(open_below(fd.get(), name.c_str(), open_kind::directory, error, link));
    if (!below.is_open()) {
      if (link) {
        note_link(path, dir.substr(0, end));
      } else {
        note_failure(path, error);
      }
      return -1;
    }
    fd = std::move(below);
  }
  open_fd_ = std::move(fd);
  open_dir_.assign(dir);
  return open_fd_.get();
}

namespace {

// The last name of path.
const char* leaf_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The temporary name beside the last name leaf: leaf ".lkv-part", or,
// when that would pass the longest name a directory entry takes, a short
// name made from the leaf's hash.
std::string temporary_leaf(std::string_view leaf) {
  constexpr std::size_t longest_name = 255;
  constexpr std::string_view suffix = ".lkv-part";
  std::string name(leaf);
  if (name.size() + suffix.size() <= longest_name) return name += suffix;
  char text[40];
  const int n = std::snprintf(text, sizeof text, ".lkv-part-%016llx",
                              static_cast<unsigned long long>(std::hash<std::string_view>{}(leaf)));
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Opens path's temporary file exclusively; one left by an interrupted run
// (or anything else planted at that name) is removed first.
int open_temporary(made_directories& made, const char* path, std::string& temp) {
  // No name, no file (a body kept in memory has an empty save name).
  if (leaf_of(path)[0] == '\0') return -1;
  const int dir_fd = made.directory_of(path);
  if (dir_fd == -1) return -1;
  const char* leaf = leaf_of(path);
  const std::string temp_leaf = temporary_leaf(leaf);
  temp.assign(path, static_cast<std::size_t>(leaf - path));
  temp += temp_leaf;
  int error = 0;
  bool link = false;
  int fd = open_below(dir_fd, temp_leaf.c_str(), open_kind::exclusive, error, link);
  if (fd < 0 && error == EEXIST) {
    remove_below(dir_fd, temp_leaf.c_str());
    fd = open_below(dir_fd, temp_leaf.c_str(), open_kind::exclusive, error, link);
  }
  if (fd < 0) made.note_failure(path, error);
  return fd;
}

// The temporary file temp takes path's name.  1 done, 0 (only_new)
// something at path, -2 failed (kept in made).  temp is gone afterwards.
int take_final_name(made_directories& made, const std::string& temp, const char* path,
                    bool only_new) {
  int error = 0;
  bool link = false;
  // The directory is still open when the file was written right before
  // (the usual case): the names then go relative to it, which spares the
  // kernel the walk down both whole paths.  Else both paths are whole.
  const int dir_fd = made.kept_directory_of(path);
  const bool near = dir_fd != -1;
  const int moved =
      near ? move_into_place(dir_fd, leaf_of(temp.c_str()), leaf_of(path), only_new, error, link)
           : move_into_place(current_directory_fd(), to_native_path(temp).c_str(),
                             to_native_path(path).c_str(), only_new, error, link);
  if (moved == 0) return 1;
  if (near) {
    remove_below(dir_fd, leaf_of(temp.c_str()));
  } else {
    remove_file(temp.c_str());
  }
  if (moved > 0) return 0;
  if (link) {
    made.note_link(path, path);
  } else {
    made.note_failure(path, error);
  }
  return -2;
}

// Writes size bytes to path through its temporary file.  1: saved; 0:
// nothing changed at path (the temporary file could not be made, or the
// new file could not take the name, or, with only_new, something is
// there); -1: the bytes did not all reach the file.  Failures are kept
// in made.
int save_through_temporary(made_directories& made, const char* data, std::size_t size,
                           const char* path, bool only_new) {
  std::string temp;
  const int fd = open_temporary(made, path, temp);
  if (fd < 0) return 0;
  int error = 0;
  const bool written = write_all(fd, data, size, error);
  int close_error = 0;
  const bool closed = close_descriptor(fd, close_error);
  if (!written || !closed) {
    made.note_failure(path, written ? close_error : error, true);
    remove_file(temp.c_str());
    return -1;
  }
  return take_final_name(made, temp, path, only_new) == 1 ? 1 : 0;
}

}  // namespace

std::FILE* open_for_write(made_directories& made, const char* path) {
  if (leaf_of(path)[0] == '\0') return nullptr;
  const int dir_fd = made.directory_of(path);
  if (dir_fd == -1) return nullptr;
  int error = 0;
  bool link = false;
  const int fd = open_below(dir_fd, leaf_of(path), open_kind::truncate, error, link);
  if (fd < 0) {
    if (link) {
      made.note_link(path, path);
    } else {
      made.note_failure(path, error);
    }
    return nullptr;
  }
  return write_stream(fd);
}

staged_file::staged_file(staged_file&& other) noexcept
    : made_(other.made_),
      file_(std::exchange(other.file_, nullptr)),
      failed_(other.failed_),
      error_(other.error_),
      path_(std::move(other.path_)),
      temp_(std::move(other.temp_)) {
  other.temp_.clear();
}

staged_file& staged_file::operator=(staged_file&& other) noexcept {
  if (this != &other) {
    discard();
    made_ = other.made_;
    file_ = std::exchange(other.file_, nullptr);
    failed_ = other.failed_;
    error_ = other.error_;
    path_ = std::move(other.path_);
    temp_ = std::move(other.temp_);
    other.temp_.clear();
  }
  return *this;
}

bool staged_file::open(made_directories& made, const char* path) {
  discard();
  made_ = &made;
  failed_ = false;
  error_ = 0;
  path_ = path;
  const int fd = open_temporary(made, path, temp_);
  if (fd < 0) {
    temp_.clear();
    return false;
  }
  file_ = write_stream(fd);
  if (!file_) {
    remove_file(temp_.c_str());
    temp_.clear();
    return false;
  }
  return true;
}

bool staged_file::write(const char* data, std::size_t size) {
  if (!file_) return false;
  if (size == 0 || std::fwrite(data, 1, size, file_) == size) return true;
  if (error_ == 0) error_ = errno;
  return false;
}

bool staged_file::close() {
  if (!file_) return !failed_;
  // A write that fell short left its mark on the stream; the flush and the
  // close may still fail on the bytes held back.
  bool ok = std::ferror(file_) == 0;
  int error = error_;
  if (std::fflush(file_) != 0) {
    ok = false;
    error = errno;
  }
  if (std::fclose(std::exchange(file_, nullptr)) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  if (!ok) {
    failed_ = true;
    if (made_) made_->note_failure(path_, error != 0 ? error : EIO, true);
  }
  return ok;
}

int staged_file::commit(bool only_new) {
  if (temp_.empty()) return -1;
  if (!close()) {
    discard();
    return -1;
  }
  const std::string temp = std::exchange(temp_, std::string());
  return take_final_name(*made_, temp, path_.c_str(), only_new);
}

void staged_file::discard() {
  if (file_) (void)std::fclose(std::exchange(file_, nullptr));
  if (!temp_.empty()) remove_file(temp_.c_str());
  temp_.clear();
}

int save_buffer(made_directories& made, const char* data, std::size_t size, const char* path) {
  return save_through_temporary(made, data, size, path, false) == 1 ? 0 : -1;
}

int save_new_buffer(made_directories& made, const char* data, std::size_t size, const char* path) {
  return save_through_temporary(made, data, size, path, true);
}

void remove_file(const char* path) {
  // A file that is not there is fine: the aim is only that it is gone.
  (void)std::remove(to_native_path(path).c_str());
}

void remove_file(made_directories& made, const char* path) {
  const int dir_fd = made.directory_of(path);
  if (dir_fd != -1) remove_below(dir_fd, leaf_of(path));
}

int check_writable_directory(made_directories& made, const char* dir) {
  const std::string probe = std::string(dir) + "lkv-probe";
  const int dir_fd = made.directory_of(probe);
  if (dir_fd == -1) return 0;
  int error = 0;
  if (directory_writable(dir_fd, error) == 0) return 1;
  made.note_failure(dir[0] ? dir : "./", error, true);
  return 0;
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
