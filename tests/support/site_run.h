// Real components for end-to-end tests: an nginx serving a directory on
// 127.0.0.1 (through scripts/serve_site.sh, stopped by its pid), the
// corvane program run in a directory of its own with a given standard
// input, and a temporary directory per test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

// A fresh directory under /tmp, removed with the object.
class temp_dir {
 public:
  explicit temp_dir(const std::string& prefix);
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// nginx serving `root` on 127.0.0.1; `extra_conf`, when not empty, is
// included inside its server block.  Its state (configuration, pid, access
// log) lives in `state_dir`.  The destructor stops it.
class nginx_site {
 public:
  nginx_site(const std::filesystem::path& root, const std::filesystem::path& state_dir,
             const std::string& extra_conf = "");
  ~nginx_site();
  nginx_site(const nginx_site&) = delete;
  nginx_site& operator=(const nginx_site&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string host() const;  // "127.0.0.1:<port>"
  std::filesystem::path access_log() const { return state_ / "access.log"; }
  // The status codes of the requests logged so far, counted.
  std::map<int, int> status_counts() const;

 private:
  std::filesystem::path state_;
  int port_ = -1;
};

struct run_result {
  int status = -1;      // exit status; -1 when killed or not ended in time
  std::string output;   // standard output
  bool timed_out = false;
};

// Runs the corvane binary with `args` in `cwd`, standard input reading
// `input`, standard output kept; the process is killed after `limit`.
// The input and output files lie beside `cwd` ("<cwd>.stdin",
// "<cwd>.stdout").
run_result run_corvane(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       const std::string& input,
                       std::chrono::seconds limit = std::chrono::seconds(120));

// Starts corvane in the background (standard input empty, output to
// "<cwd>.stdout") and returns its pid, or -1.
pid_t start_corvane(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// Waits for a process started above; SIGKILL after `limit`.  Returns the
// exit status, -1 when a signal ended it, -2 when the limit did.
int wait_corvane(pid_t pid, std::chrono::milliseconds limit);

// Regular files below `dir` (relative names), skipping `skip_prefix`
// entries ("lkv-") at the top.
std::vector<std::string> list_files(const std::filesystem::path& dir,
                                    const std::string& skip_prefix = "lkv-");

std::string read_whole_file(const std::filesystem::path& p);

}  // namespace corvane::testing
