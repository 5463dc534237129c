/*
 * Keeps an nginx running for the life of an object and turns directory trees into maps that tests
 * can compare. Both constructors build a shell command for the serve script and take the port from
 * what it prints; the destructor asks the same script to stop the server belonging to that state
 * directory. The content and time helpers share one sorted listing of relative names that leaves
 * out top-level "lkv-" entries, so their maps can be matched name by name. The plain file count
 * walks the tree itself and includes those entries.
 */
#include "tests/support/site_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/link_checker.h"
#include "tests/support/tls_fixture.h"

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

const char* const serve_script = CORVANE_SOURCE_DIR "/scripts/serve_site.sh";

// Runs a command line through the shell and returns its standard output.
std::string shell_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  pclose(p);
  return out;
}

// Inside single quotes the shell expands nothing. An embedded quote closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

nginx_site::nginx_site(const fs::path& root, const fs::path& state_dir,
                       const std::string& extra_conf)
    : state_(state_dir) {
  start("", root, extra_conf);
}

nginx_site::nginx_site(const fs::path& root, const fs::path& state_dir,
                       const tls_identity& identity, const std::string& extra_conf)
    : state_(state_dir), tls_(true) {
  // The trailing blank is needed because start appends the quoted root directly after the options.
  start("--tls " + quoted(identity.cert_file.string()) + " " + quoted(identity.key_file.string()) +
            " ",
        root, extra_conf);
}

void nginx_site::start(const std::string& options, const fs::path& root,
                       const std::string& extra_conf) {
  std::string command = std::string(serve_script) + " start " + options + quoted(root.string()) +
                        " " + quoted(state_.string());
  if (!extra_conf.empty()) command += ' ' + quoted(extra_conf);
  const std::string out = shell_output(command + " 2>/dev/null");
  // Empty or non-numeric output gives 0 and thus -1, so a failed start shows only through
  // running(); the constructor reports nothing itself.
  port_ = std::atoi(out.c_str());
  if (port_ <= 0) port_ = -1;
}

nginx_site::~nginx_site() {
  // Runs even when the start yielded no port.
  shell_output(std::string(serve_script) + " stop " + quoted(state_.string()));
}

std::string nginx_site::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string nginx_site::base_url() const {
  return std::string(tls_ ? "https://" : "http://") + host() + "/";
}

std::map<int, int> nginx_site::status_counts() const {
  std::map<int, int> counts;
  std::ifstream in(access_log());
  std::string line;
  while (std::getline(in, line)) {
    // ... "GET /x HTTP/1.0" 200 1234 ...
    const std::size_t q = line.find("\" ");
    // The first quote followed by a blank is the one closing the request, so q + 2 is where the
    // status begins: 200 in the sample above. Lines without that pair are not counted.
    if (q == std::string::npos) continue;
    ++counts[std::atoi(line.c_str() + q + 2)];
  }
  return counts;
}

std::vector<std::string> list_files(const fs::path& dir, const std::string& skip_prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code overloads a missing directory or a failed step ends the walk instead of
  // throwing, so the result is then empty or partial.
  for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(dir);
    // Only the first path component is tested: "lkv-x/a" is skipped, "a/lkv-x" is kept. For a
    // skipped directory, recursion has to be turned off before the iterator advances, or its files
    // would still be visited.
    if (!skip_prefix.empty() && rel.begin()->string().rfind(skip_prefix, 0) == 0) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out.push_back(rel.string());
  }
  // Directory order is unspecified; sorting makes listings repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::string> mirror_files(const fs::path& dir,
                                                const std::string& skip_prefix) {
  std::map<std::string, std::string> out;
  for (const std::string& f : list_files(dir, skip_prefix)) out[f] = read_file(dir / f);
  return out;
}

std::vector<std::string> tree_differences(const std::map<std::string, std::string>& first,
                                          const std::map<std::string, std::string>& second) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : first) {
    const auto it = second.find(name);
    if (it == second.end())
      out.push_back(name + " (only in the first)");
    else if (it->second != bytes)
      out.push_back(name + " (differs)");
  }
  // Changed files were reported by the first loop, so this one adds only names missing there. An
  // empty result means the trees are equal.
  for (const auto& [name, bytes] : second)
    if (first.count(name) == 0) out.push_back(name + " (only in the second)");
  return out;
}

// Fixed at compile time, so it reflects the flags this source was built with.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

std::map<std::string, std::string> tree_contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& f : list_files(dir)) out[f] = read_file(dir / f);
  return out;
}

// Yields the same list as tree_differences for the same two maps, but with its own copy of the
// message texts.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : a) {
    const auto it = b.find(name);
    if (it == b.end())
      out.push_back(name + " (only in the first)");
    else if (it->second != bytes)
      out.push_back(name + " (differs)");
  }
  for (const auto& [name, bytes] : b)
    if (a.count(name) == 0) out.push_back(name + " (only in the second)");
  return out;
}

fs::path site_dir(const fs::path& mirror, const nginx_site& server) {
  return mirror / expected_save_name(server.host(), "/").substr(0, server.host().size());
}

std::string first_lines(const std::vector<std::string>& v, std::size_t n) {
  std::string out;
  // Texts beyond the first n are dropped without a mark, so a full list may not be the whole one.
  for (std::size_t i = 0; i < v.size() && i < n; ++i) out += "  " + v[i] + "\n";
  return out;
}

void set_all_times(const fs::path& dir, std::time_t when) {
  for (const std::string& f : list_files(dir)) {
    // Sets access and modification time alike. Directories keep theirs, since list_files names
    // regular files only.
    const utimbuf t{when, when};
    utime((dir / f).c_str(), &t);
  }
}

std::map<std::string, std::time_t> all_times(const fs::path& dir) {
  std::map<std::string, std::time_t> out;
  for (const std::string& f : list_files(dir)) {
    struct stat st {};
    // A file that cannot be examined is left out of the map. Times are whole seconds, so two
    // writes within one second look the same.
    if (stat((dir / f).c_str(), &st) == 0) out[f] = st.st_mtime;
  }
  return out;
}

std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec))
    if (it->is_regular_file(ec)) ++n;
  return n;
}

}  // namespace corvane::testing
