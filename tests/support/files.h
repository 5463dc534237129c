// Whole files read and written in one call, bytes as they are.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace corvane::testing {

// How many times part occurs in text (overlapping occurrences too).
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Descriptors open in this process.
inline int open_descriptors() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// The bytes of `path`; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// All that was written to `f` from its start, such as a tmpfile standing
// in for a log or for standard output; `f` is left at its end.
inline std::string read_stream(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

// Replaces `path` with `bytes`; the directory must already exist, so that
// a test that expects a missing directory still sees one.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes `bytes` to `path`, creating the directories above it first.
inline void make_file(const std::filesystem::path& path, const std::string& bytes = "x") {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  write_file(path, bytes);
}

// While it lives, no file of this process grows past `bytes`: a write
// past the limit fails with EFBIG (SIGXFSZ is ignored meanwhile), as one
// on a full disk fails.  Both are restored when it goes.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) {
    (void)getrlimit(RLIMIT_FSIZE, &before_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    (void)sigaction(SIGXFSZ, &ignore, &old_action_);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    (void)setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~file_size_limit() {
    (void)setrlimit(RLIMIT_FSIZE, &before_);
    (void)sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

 private:
  rlimit before_{};
  struct sigaction old_action_ {};
};

}  // namespace corvane::testing
