#include "tests/support/site_run.h"

#include <fcntl.h>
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

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

const char* const corvane_path = CORVANE_BINARY_DIR "/bin/corvane";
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

// Forks and executes corvane in `cwd` with standard input and output
// redirected to the given files.
pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& in_path,
            const fs::path& out_path) {
  std::vector<std::string> words{"corvane"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string in = in_path.string(), out = out_path.string(), dir = cwd.string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    execv(corvane_path, argv.data());
    _exit(121);
  }
  return pid;
}

// Standard input and output files live beside the working directory, so
// that they never show up in a mirror written there.
fs::path io_file(const fs::path& cwd, const char* suffix) {
  return cwd.parent_path() / (cwd.filename().string() + suffix);
}

}  // namespace

temp_dir::temp_dir(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(name.data()) != nullptr) path_ = name;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

nginx_site::nginx_site(const fs::path& root, const fs::path& state_dir,
                       const std::string& extra_conf)
    : state_(state_dir) {
  std::string command = std::string(serve_script) + " start " + quoted(root.string()) + " " +
                        quoted(state_dir.string());
  if (!extra_conf.empty()) command += " " + quoted(extra_conf);
  const std::string out = shell_output(command + " 2>/dev/null");
  port_ = std::atoi(out.c_str());
  if (port_ <= 0) port_ = -1;
}

nginx_site::~nginx_site() {
  shell_output(std::string(serve_script) + " stop " + quoted(state_.string()));
}

std::string nginx_site::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::map<int, int> nginx_site::status_counts() const {
  std::map<int, int> counts;
  std::ifstream in(access_log());
  std::string line;
  while (std::getline(in, line)) {
    // ... "GET /x HTTP/1.0" 200 1234 ...
    const std::size_t q = line.find("\" ");
    if (q == std::string::npos) continue;
    ++counts[std::atoi(line.c_str() + q + 2)];
  }
  return counts;
}

run_result run_corvane(const std::vector<std::string>& args, const fs::path& cwd,
                       const std::string& input, std::chrono::seconds limit) {
  run_result result;
  const fs::path in_path = io_file(cwd, ".stdin"), out_path = io_file(cwd, ".stdout");
  std::ofstream(in_path, std::ios::binary) << input;
  const pid_t pid = spawn(args, cwd, in_path, out_path);
  if (pid < 0) return result;
  result.status = wait_corvane(pid, limit);
  result.timed_out = result.status == -2;
  if (result.status < 0) result.status = -1;
  result.output = read_whole_file(out_path);
  std::error_code ec;
  fs::remove(in_path, ec);
  fs::remove(out_path, ec);
  return result;
}

pid_t start_corvane(const std::vector<std::string>& args, const fs::path& cwd) {
  const fs::path in_path = io_file(cwd, ".stdin");
  std::ofstream(in_path, std::ios::binary) << "";
  return spawn(args, cwd, in_path, io_file(cwd, ".stdout"));
}

int wait_corvane(pid_t pid, std::chrono::milliseconds limit) {
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

std::vector<std::string> list_files(const fs::path& dir, const std::string& skip_prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(dir);
    if (!skip_prefix.empty() && rel.begin()->string().rfind(skip_prefix, 0) == 0) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out.push_back(rel.string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_whole_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace corvane::testing
