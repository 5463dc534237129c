/*
 * Runs the corvane binary as a real child process for tests. Blocking and background runs both
 * write the child's input to a file beside the working directory, then share one fork-and-exec
 * helper that points the standard descriptors at files. The blocking run polls for the exit, folds
 * the wait codes into its result, and reads the output file before deleting it. A background run
 * hands back the pid: its caller has to do the waiting, and its files stay on disk. Side file
 * names derive from the working directory alone, so two simultaneous runs need different
 * directories.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "tests/support/files.h"

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

const char* const corvane_path = CORVANE_BINARY_DIR "/bin/corvane";

// The name is lower-cased and compared whole, so "HTTP_PROXY=x" matches while "no_proxy_list=x" is
// kept because its length differs.
bool is_proxy_variable(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (const char* p : {"http_proxy", "https_proxy", "no_proxy", "all_proxy"}) {
    if (name.size() != std::strlen(p)) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      same = same && std::tolower(static_cast<unsigned char>(name[i])) == p[i];
    }
    if (same) return true;
  }
  return false;
}

// The child's environment: ours without proxy variables, then `extra`.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    if (!is_proxy_variable(*e)) entries.emplace_back(*e);
  }
  // Only inherited entries are filtered, so a test can still pass a proxy variable on purpose
  // through `extra`.
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Forks and executes corvane in `cwd` with standard input and output
// redirected to the given files, standard error as `errors` says.
pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& in_path,
            const fs::path& out_path, error_output errors = error_output::inherited,
            const child_setup& setup = {}, const fs::path& err_path = {},
            const std::vector<std::string>& environment = {}) {
  // Everything that allocates happens before the fork: if another thread held the heap lock at
  // that moment, an allocation in the child could hang. envp and argv point into `entries` and
  // `words`, which must stay unchanged until execve.
  std::vector<std::string> entries = child_environment(environment);
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{"corvane"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string in = in_path.string(), out = out_path.string(), dir = cwd.string();
  const std::string err = err_path.string();
  // A given err_path wins over `errors`. With neither, descriptor 2 is left as it is, and the 2
  // stored in err_fd only gets it past the check below.
  const bool redirect = errors == error_output::discarded || !err.empty();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = !err.empty() ? open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                       : redirect   ? open("/dev/null", O_WRONLY)
                                    : 2;
    // chdir comes after the opens, so relative file paths still resolve against the test's own
    // directory. _exit skips the exit handlers and stdio buffers copied from the test. The codes
    // 120, 121 and 122 reach the waiter as ordinary exit statuses.
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    if (redirect) dup2(err_fd, 2);
    // Only the three standard descriptors go on into the program, so that
    // a lowered limit counts what the program itself opens.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // Lowered only after the redirections, so even a very small limit cannot make those opens
    // fail. Soft and hard limits are set alike, which keeps an unprivileged child from raising it
    // again.
    if (setup.open_file_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(setup.open_file_limit),
                         static_cast<rlim_t>(setup.open_file_limit)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(122);
    }
    execve(corvane_path, argv.data(), envp.data());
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

run_result run_corvane(const std::vector<std::string>& args, const fs::path& cwd,
                       const std::string& input, std::chrono::seconds limit,
                       error_output errors, const std::vector<std::string>& environment) {
  run_result result;
  const fs::path in_path = io_file(cwd, ".stdin"), out_path = io_file(cwd, ".stdout");
  // The temporary stream closes at the end of this statement, so the input is flushed before the
  // child opens it.
  std::ofstream(in_path, std::ios::binary) << input;
  const pid_t pid = spawn(args, cwd, in_path, out_path, errors, {}, {}, environment);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  result.status = wait_corvane(pid, limit);
  // The timeout code -2 is recorded before being folded into -1; afterwards only timed_out tells a
  // timeout from a death by signal.
  result.timed_out = result.status == -2;
  if (result.status < 0) result.status = -1;
  result.output = read_file(out_path);
  std::error_code ec;
  fs::remove(in_path, ec);
  fs::remove(out_path, ec);
  return result;
}

pid_t start_corvane(const std::vector<std::string>& args, const fs::path& cwd,
                    const child_setup& setup) {
  const fs::path in_path = io_file(cwd, ".stdin");
  std::ofstream(in_path, std::ios::binary) << setup.input;
  return spawn(args, cwd, in_path, output_file(cwd), error_output::inherited, setup,
               setup.keep_errors ? errors_file(cwd) : fs::path());
}

fs::path output_file(const fs::path& cwd) { return io_file(cwd, ".stdout"); }

fs::path errors_file(const fs::path& cwd) { return io_file(cwd, ".stderr"); }

// Polls every 5 ms instead of blocking, so that the limit can be enforced. The exit is checked
// before the deadline, so a child found finished reports its own status even when the limit has
// just passed.
int wait_corvane(pid_t pid, std::chrono::milliseconds limit) {
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child so that no zombie remains; SIGKILL cannot be caught, so this
      // blocking wait ends.
      waitpid(pid, &wstatus, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace corvane::testing
