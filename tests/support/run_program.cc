#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <system_error>
#include <thread>

#include "tests/support/files.h"

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

const char* const corvane_path = CORVANE_BINARY_DIR "/bin/corvane";

// Forks and executes corvane in `cwd` with standard input and output
// redirected to the given files, standard error as `errors` says.
pid_t spawn(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& in_path,
            const fs::path& out_path, error_output errors = error_output::inherited) {
  std::vector<std::string> words{"corvane"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string in = in_path.string(), out = out_path.string(), dir = cwd.string();
  const bool quiet = errors == error_output::discarded;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = quiet ? open("/dev/null", O_WRONLY) : 2;
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    if (quiet) dup2(err_fd, 2);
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

run_result run_corvane(const std::vector<std::string>& args, const fs::path& cwd,
                       const std::string& input, std::chrono::seconds limit,
                       error_output errors) {
  run_result result;
  const fs::path in_path = io_file(cwd, ".stdin"), out_path = io_file(cwd, ".stdout");
  std::ofstream(in_path, std::ios::binary) << input;
  const pid_t pid = spawn(args, cwd, in_path, out_path, errors);
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  result.status = wait_corvane(pid, limit);
  result.timed_out = result.status == -2;
  if (result.status < 0) result.status = -1;
  result.output = read_file(out_path);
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

}  // namespace corvane::testing
