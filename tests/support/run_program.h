// The real corvane program run as a child process: arguments, a working
// directory, a given standard input, its standard output kept, and a time
// limit after which it is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

struct run_result {
  int status = -1;      // exit status; -1 when killed or not ended in time
  std::string output;   // standard output
  bool timed_out = false;
};

// Where the child's standard error goes: to the test's own, or nowhere
// (for runs whose warnings would only clutter the test log).
enum class error_output { inherited, discarded };

// Runs the corvane binary with `args` in `cwd`, standard input reading
// `input`, standard output kept; the process is killed after `limit`.
// The input and output files lie beside `cwd` ("<cwd>.stdin",
// "<cwd>.stdout"), so that they never show up in a mirror written there.
// A failure to start the process is a test failure.  The child gets the
// test's environment without any proxy variable (http_proxy, HTTPS_PROXY,
// no_proxy...: a proxy of the machine must not carry loopback traffic),
// plus the "NAME=value" words of `environment`.
run_result run_corvane(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       const std::string& input,
                       std::chrono::seconds limit = std::chrono::seconds(120),
                       error_output errors = error_output::inherited,
                       const std::vector<std::string>& environment = {});

// What a background run's child is given beside its arguments.
struct child_setup {
  int open_file_limit = -1;  // RLIMIT_NOFILE set in the child; -1 leaves the test's
  bool keep_errors = false;  // standard error into "<cwd>.stderr" instead of the test's
  std::string input;         // what the child reads on standard input
};

// Starts corvane in the background (standard input reading setup.input,
// output to "<cwd>.stdout") and returns its pid, or -1.
pid_t start_corvane(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const child_setup& setup = {});

// The files a background run's output and errors went to.
std::filesystem::path output_file(const std::filesystem::path& cwd);
std::filesystem::path errors_file(const std::filesystem::path& cwd);

// Waits for a process started above; SIGKILL after `limit`.  Returns the
// exit status, -1 when a signal ended it, -2 when the limit did.
int wait_corvane(pid_t pid, std::chrono::milliseconds limit);

}  // namespace corvane::testing
