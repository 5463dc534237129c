// Real components for end-to-end tests: an nginx serving a directory on
// 127.0.0.1 (through scripts/serve_site.sh, stopped by its pid) and the
// listing of a mirror.  The program itself is run through run_program.h.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace corvane::testing {

struct tls_identity;

// nginx serving `root` on 127.0.0.1; `extra_conf`, when not empty, is
// included inside its server block.  Its state (configuration, pid, access
// log) lives in `state_dir`.  The destructor stops it.
class nginx_site {
 public:
  nginx_site(const std::filesystem::path& root, const std::filesystem::path& state_dir,
             const std::string& extra_conf = "");
  // The same over HTTPS (HTTP/1.1, no HTTP/2) with the identity's
  // certificate and key files.
  nginx_site(const std::filesystem::path& root, const std::filesystem::path& state_dir,
             const tls_identity& identity, const std::string& extra_conf = "");
  ~nginx_site();
  nginx_site(const nginx_site&) = delete;
  nginx_site& operator=(const nginx_site&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  std::string host() const;  // "127.0.0.1:<port>"
  bool is_tls() const { return tls_; }
  // "http://127.0.0.1:<port>/" or "https://127.0.0.1:<port>/".
  std::string base_url() const;
  std::filesystem::path access_log() const { return state_ / "access.log"; }
  // The status codes of the requests logged so far, counted.
  std::map<int, int> status_counts() const;

 private:
  void start(const std::string& options, const std::filesystem::path& root,
             const std::string& extra_conf);

  std::filesystem::path state_;
  int port_ = -1;
  bool tls_ = false;
};

// Regular files below `dir` (relative names), skipping `skip_prefix`
// entries ("lkv-") at the top.
std::vector<std::string> list_files(const std::filesystem::path& dir,
                                    const std::string& skip_prefix = "lkv-");

// Every regular file below `dir` (as list_files names them) and its bytes:
// a mirror without the program's own files.
std::map<std::string, std::string> mirror_files(const std::filesystem::path& dir,
                                                const std::string& skip_prefix = "lkv-");

// The names whose bytes differ between two trees ("name (differs)"), or
// that only one holds ("name (only in the first)", "... second)").
std::vector<std::string> tree_differences(const std::map<std::string, std::string>& first,
                                          const std::map<std::string, std::string>& second);

// True in a build with the address sanitizer, where whole real-site
// crawls are too slow to run.
bool sanitized();

// Every saved file below dir and its bytes, the program's own files
// ("lkv-" at the top: logs, cache, lock) left out.
std::map<std::string, std::string> tree_contents(const std::filesystem::path& dir);

// The names whose bytes differ between two trees of tree_contents, or that
// only one holds ("<name> (differs)", "(only in the first)", "(only in the
// second)").
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b);

// The site directory of a mirror, named after the server's host and port.
std::filesystem::path site_dir(const std::filesystem::path& mirror, const nginx_site& server);

// The first n texts of v, one per line, for test messages.
std::string first_lines(const std::vector<std::string>& v, std::size_t n = 20);

// Sets every file's modification time below dir to when; the times of
// the files below dir, by their names; the regular files below dir.
void set_all_times(const std::filesystem::path& dir, std::time_t when);
std::map<std::string, std::time_t> all_times(const std::filesystem::path& dir);
std::size_t count_files(const std::filesystem::path& dir);

}  // namespace corvane::testing
