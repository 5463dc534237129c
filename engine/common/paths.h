// Directory texts and file names under the mirror and log directories.
//
// The engine keeps its two directories (mirror_path and log_path) as texts
// that are either empty (the current directory) or end with "/", and builds
// the names of its files by gluing a name to one of them.  Both helpers keep
// to the engine's 1023-character limit for paths and never write past a
// buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The engine's limit for path texts: 1023 characters plus the terminator.
inline constexpr std::size_t path_text_size = 1024;

// The longest names a run puts right under its directories:
// "lkv-in_progress.lock" under the log directory (longer than the cache,
// log and report names there) and "index.html" under the mirror
// directory.  A directory longer than 1023 characters minus these would
// have join_path cut those names into the names of other files.
inline constexpr std::size_t longest_log_file_name = sizeof "lkv-in_progress.lock" - 1;
inline constexpr std::size_t longest_mirror_file_name = sizeof "index.html" - 1;

// dir followed by name.  A result longer than 1023 characters is cut; the
// command line refuses directories too long for the run's own file names
// (above), so those are never cut.  Null arguments count as empty.
[[nodiscard]] std::string join_path(const char* dir, const char* name);

// Turns every backslash of the text dir (capacity n) into "/" and appends
// "/" unless the text is empty or already ends with one.  An empty text
// stays empty, because empty means the current directory.  Returns false
// (text unchanged after the slash conversion) when the "/" does not fit.
[[nodiscard]] bool normalize_dir(char* dir, std::size_t n);

template <std::size_t N>
[[nodiscard]] bool normalize_dir(char (&dir)[N]) {
  return normalize_dir(dir, N);
}

// A mirror directory named by a command memory, for a run that found
// that memory under found_in.  The run that wrote it gave its mirror and
// logs directories relative to wherever it was started, and found_in is
// where its logs directory is now; a relative mirror therefore lies the
// same way from found_in as it lay from logs ('site/' with logs 'site/'
// is found_in itself).  All three are directory texts (empty or ending
// with "/").  mirror comes back as it is when it is absolute, or when the
// way from logs to it cannot be told from the texts (logs absolute while
// mirror is not, or a ".." in the part of logs that is not shared).
[[nodiscard]] std::string relocated_dir(std::string_view mirror, std::string_view logs,
                                        std::string_view found_in);

}  // namespace corvane
