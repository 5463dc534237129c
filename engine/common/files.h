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

// A descriptor of the platform (a directory or file), closed with its
// holder.
class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() { reset(); }
  descriptor(descriptor&& other) noexcept : fd_(other.release()) {}
  descriptor& operator=(descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Why a file of the run could not be written, kept until the run says it.
struct file_failure {
  std::string path;    // the file (engine "/" form)
  std::string reason;  // the system's text, or the symbolic link met
  // "can not write <path>: <reason>".
  [[nodiscard]] std::string text() const;
};

// The directories created during a run, by their path with the final "/",
// so that each is created once.  The memory is bounded as if the names
// were kept in one text, each between two line feeds: at most 65000
// characters, and everything is forgotten when it would grow past that
// (such directories are created again, which is harmless).  The run owns
// it and forgets it at its start.
//
// Below the roots the run names (its mirror and log directories), no
// symbolic link is ever followed: the directories there are opened one by
// one, each relative to the one above and refusing a link, so that a link
// planted in the mirror cannot take the run's files elsewhere.  The roots
// themselves, and the directories above them, are the user's, and may be
// links the user made.  The first failure that must stop the run (a full
// disk, a read-only directory, a link refused) is kept, for the run to say.
class made_directories {
 public:
  made_directories() = default;
  made_directories(const made_directories&) = delete;
  made_directories& operator=(const made_directories&) = delete;

  // The two user-given directories (empty: the current directory; else
  // ending with "/").  Paths outside both are made and opened as before,
  // with only their last name refused when it is a link.
  void set_roots(std::string_view mirror_dir, std::string_view log_dir);

  // Creates every directory named by a prefix of path that ends in "/",
  // unless it is remembered.  Always succeeds (failures show up when the
  // file is opened).
  void make(std::string_view path);

  // Forgets every remembered directory, the roots and the failure.
  void forget();

  // Takes the roots of other (for a second writer of the same run).
  void copy_roots(const made_directories& other);
  // Keeps failure as the run's failure unless one is kept already.
  void note(const file_failure& failure);

  // Closes the directory kept open for the next file (at a run's end, so
  // that nothing stays open between runs).
  void close_directory() {
    open_dir_.clear();
    open_fd_.reset();
  }

  // The directory that holds path's last name, made as make does and
  // opened: a descriptor owned here and valid until the next call (the
  // current directory's, current_directory_fd, for a name without
  // directory); -1 on failure (kept when it must stop the run).
  [[nodiscard]] int directory_of(std::string_view path);
  // The descriptor directory_of returned last when it holds path's last
  // name (current_directory_fd for a name without directory), else -1;
  // nothing is opened.
  [[nodiscard]] int kept_directory_of(std::string_view path) const;

  // Keeps error (an errno value) met with path as the run's failure when
  // it is one that must stop the run (a full disk, a read-only or
  // forbidden place, a file too large, an input/output error), or always
  // when always is set (a write that fell short); only the first is kept.
  void note_failure(std::string_view path, int error, bool always = false);
  // Keeps the refusal of the symbolic link at link met on the way to path.
  void note_link(std::string_view path, std::string_view link);

  // The first failure kept, null when none.
  [[nodiscard]] const file_failure* failure() const {
    return failure_.path.empty() ? nullptr : &failure_;
  }

 private:
  void make_plain(std::string_view path);
  void forget_remembered();
  // The longest root that holds path, or null.
  [[nodiscard]] const std::string* root_of(std::string_view path) const;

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
  std::string roots_[2];
  int root_count_ = 0;
  // The last directory opened by directory_of, kept open for the next
  // file of the same directory.
  std::string open_dir_;
  descriptor open_fd_;
  file_failure failure_;
};

// made.make(path).
inline void make_dirs(made_directories& made, std::string_view path) { made.make(path); }

// Opens path for binary writing at its own name, emptied first: for the
// files written as the run goes (the logs, the reports, the cache pair).
// Directories are made by made; a symbolic link at the name or below the
// roots is refused.  Null on failure (kept in made when it must stop the
// run); the caller owns the stream.
std::FILE* open_for_write(made_directories& made, const char* path);

// A file written under a temporary name beside its final one and given
// the final name only once it is complete, so that an interruption or a
// failure at any moment leaves either the file that was there or the new
// one whole, never a part.  The temporary name is the final one with
// ".lkv-part" after it (a short name of its own when that would be too
// long); one left by an interrupted run is replaced.  Writes, flushes,
// closes and renames are checked; a failure is kept in made and the
// temporary file removed.  Move-only; dropping it removes the temporary
// file unless it was committed.
class staged_file {
 public:
  staged_file() = default;
  ~staged_file() { discard(); }
  staged_file(staged_file&& other) noexcept;
  staged_file& operator=(staged_file&& other) noexcept;
  staged_file(const staged_file&) = delete;
  staged_file& operator=(const staged_file&) = delete;

  // Creates the temporary file of path (directories as made.make).  false
  // when it cannot be created (kept in made when it must stop the run).
  [[nodiscard]] bool open(made_directories& made, const char* path);
  [[nodiscard]] std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

  // Writes size bytes to the stream; false when they did not all go (the
  // reason is kept for close).
  bool write(const char* data, std::size_t size);

  // Writes out what the stream holds and closes it; the file stays under
  // its temporary name.  false when any write, the flush or the close
  // failed (kept in made).  Nothing when already closed.
  bool close();

  // close, then the file takes its final name.  1: done; 0 (only_new):
  // something is at the final name already, left as it is; -1: a write
  // failed; -2: the file could not take its name (a directory or a link
  // there, or the rename failed).  The temporary file is gone afterwards
  // in every case.
  [[nodiscard]] int commit(bool only_new = false);

  // Closes and removes the temporary file (nothing after a commit).
  void discard();

 private:
  made_directories* made_ = nullptr;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  int error_ = 0;  // the reason of the first write that fell short
  std::string path_;
  std::string temp_;
};

// Writes size bytes to path through a temporary file (staged_file).
// Returns 0 on success, -1 when the file cannot be created or written in
// full (nothing changed at path).
[[nodiscard]] int save_buffer(made_directories& made, const char* data, std::size_t size,
                              const char* path);

// save_buffer for a file that does not exist yet: the new file takes its
// name only when nothing is there.  1 when it was created and written in
// full; -1 when the write fell short (nothing left behind); 0 when it
// could not be created, because something is there already or for any
// other reason: then nothing at path was touched.
[[nodiscard]] int save_new_buffer(made_directories& made, const char* data, std::size_t size,
                                  const char* path);

// Removes the file at path when it is there; a symbolic link there is
// removed itself, its target never touched.
void remove_file(const char* path);
// remove_file below the run's roots: the directories on the way are
// opened as made.directory_of does, so that no link among them leads the
// removal elsewhere.
void remove_file(made_directories& made, const char* path);

// 1 when the directory dir (a root of the run: empty for the current
// directory, else ending with "/") can be written, made when missing;
// else 0, with the reason kept in made.
[[nodiscard]] int check_writable_directory(made_directories& made, const char* dir);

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

// The platform side of the files written below a directory descriptor
// (platform_posix.cc).  Each returns -1 on failure with the system's error
// in error, and link set when a symbolic link was met and refused.
enum class open_kind { directory, truncate, exclusive };
// Opens the directory at native_path (links followed: a user's path).
int open_directory(const char* native_path, int& error);
// Opens (or, missing, creates) name right below dir_fd as kind says.
int open_below(int dir_fd, const char* name, open_kind kind, int& error, bool& link);
// The stream of a file descriptor opened for writing (owns it), or null.
std::FILE* write_stream(int fd);
// Writes size bytes to fd; false when they did not all go.
bool write_all(int fd, const char* data, std::size_t size, int& error);
// Closes fd; false when the close reports a failure.
bool close_descriptor(int fd, int& error);
// Removes name below dir_fd (a link itself, never its target).
void remove_below(int dir_fd, const char* name);
// Renames from over to, both names relative to dir_fd (the link at to
// refused); with only_new, 1 when something is at to already and nothing
// was moved.
int move_into_place(int dir_fd, const char* from, const char* to, bool only_new, int& error,
                    bool& link);
// 0 when dir_fd's directory may be written, else -1.
int directory_writable(int dir_fd, int& error);
// The directory descriptor of the current directory for open_below.
int current_directory_fd();

}  // namespace corvane
