// POSIX side of the platform layer: directories, the files written below
// a directory descriptor, and the path separator.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/common/files.h"
#include "engine/common/worker_thread.h"

namespace corvane {
namespace {

// A name met refusing links: is it one?
bool is_link_below(int dir_fd, const char* name) {
  struct stat st {};
  return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

int open_directory_below(int dir_fd, const char* name, int& error, bool& link) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dir_fd, name, flags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(dir_fd, name, 0777) != 0 && errno != EEXIST) {
      error = errno;
      return -1;
    }
    fd = ::openat(dir_fd, name, flags);
  }
  if (fd >= 0) return fd;
  error = errno;
  // A link is refused with ELOOP or, being no directory, ENOTDIR.
  if (error == ELOOP || error == ENOTDIR) link = is_link_below(dir_fd, name);
  return -1;
}

}  // namespace

char native_separator() { return '/'; }

bool make_one_directory(const char* native_path) {
  if (::mkdir(native_path, 0777) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  return ::stat(native_path, &st) == 0 && S_ISDIR(st.st_mode);
}

int open_directory(const char* native_path, int& error) {
  const int fd = ::open(native_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) error = errno;
  return fd;
}

int open_below(int dir_fd, const char* name, open_kind kind, int& error, bool& link) {
  link = false;
  switch (kind) {
    case open_kind::directory:
      return open_directory_below(dir_fd, name, error, link);
    case open_kind::truncate:
    case open_kind::exclusive: {
      const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC |
                        (kind == open_kind::exclusive ? O_EXCL : O_TRUNC);
      const int fd = ::openat(dir_fd, name, flags, 0666);
      if (fd >= 0) return fd;
      error = errno;
      // O_NOFOLLOW: ELOOP is the link at the name.
      link = error == ELOOP;
      return -1;
    }
  }
  error = EINVAL;
  return -1;
}

std::FILE* write_stream(int fd) {
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) (void)::close(fd);
  return f;
}

bool write_all(int fd, const char* data, std::size_t size, int& error) {
  // A regular file takes everything in one write but for a signal or a
  // full disk; a bounded number of rounds ends either way.
  for (int round = 0; size > 0 && round < 1000; ++round) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) break;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  if (size == 0) return true;
  error = ENOSPC;
  return false;
}

bool close_descriptor(int fd, int& error) {
  if (::close(fd) == 0) return true;
  error = errno;
  return false;
}

void remove_below(int dir_fd, const char* name) { (void)::unlinkat(dir_fd, name, 0); }

int move_into_place(int dir_fd, const char* from, const char* to, bool only_new, int& error,
                    bool& link) {
  link = false;
#ifdef RENAME_NOREPLACE
  // Most files are new: one call moves them and proves nothing was there.
  if (::renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) {
    error = errno;
    return -1;
  }
#endif
  struct stat st {};
  const bool taken = ::fstatat(dir_fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (taken && only_new) return 1;
  if (taken && S_ISLNK(st.st_mode)) {
    link = true;
    error = ELOOP;
    return -1;
  }
  // Only a file replaces a file: a device or a pipe at the name is no copy
  // of the run's, and stays.
  if (taken && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    error = EEXIST;
    return -1;
  }
  if (::renameat(dir_fd, from, dir_fd, to) == 0) return 0;
  error = errno;
  return -1;
}

int directory_writable(int dir_fd, int& error) {
  if (::faccessat(dir_fd, ".", W_OK, AT_EACCESS) == 0) return 0;
  error = errno;
  return -1;
}

int current_directory_fd() { return AT_FDCWD; }

void keep_signals_off_this_thread() {
  sigset_t all;
  sigfillset(&all);
  (void)pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace corvane
