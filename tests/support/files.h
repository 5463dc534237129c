// Whole files read and written in one call, bytes as they are.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace corvane::testing {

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

}  // namespace corvane::testing
