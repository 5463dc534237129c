// The generated site of many small pages (bench/generate_site.cc, built
// beside the tests as build/bin/generate_site), written by the real
// generator program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

extern char** environ;

namespace corvane::testing {

inline const char* generator_path() { return CORVANE_BINARY_DIR "/bin/generate_site"; }

// Runs the generator with `options`, its messages discarded; its exit
// status, or -1 when it could not start, was killed or ran over a minute.
inline int run_generator(const std::vector<std::string>& options) {
  std::vector<std::string> words{generator_path()};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, generator_path(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  const int status = wait_corvane(pid, std::chrono::seconds(60));
  return status < 0 ? -1 : status;
}

// Writes the site of `pages` pages and `seed` into `root` (its changed
// version with `change_percent` above 0; over an earlier version, only the
// files that change are written).  True when the generator succeeded.
inline bool generate_site(const std::filesystem::path& root, int pages, int seed,
                          int change_percent = 0) {
  return run_generator({"--pages", std::to_string(pages), "--seed", std::to_string(seed),
                        "--change-percent", std::to_string(change_percent), "--out",
                        root.string()}) == 0;
}

}  // namespace corvane::testing
