#include "cli/console_host.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace corvane {
namespace {

volatile std::sig_atomic_t interrupted = 0;
// The session the first Ctrl-C stops; set before the handler is.
session* stopped_session = nullptr;

extern "C" void on_interrupt(int) {
  interrupted = 1;
  // Only sets a lock-free flag: safe in a signal handler.
  if (stopped_session) stopped_session->request_stop();
}

console_state& state_of(void* user) { return *static_cast<console_state*>(user); }

// Waits for one byte of the descriptor in and takes it.  false at the end
// of the input, when it cannot be read, and once a Ctrl-C came: the
// question then ends with what was typed so far.  Only the bytes of the
// answer are taken, so that a program driving the crawl through the same
// input (control mode) finds every command it sent after the answer.
bool read_answer_byte(int in, char& c) {
  for (;;) {
    if (stop_requested()) return false;
    struct pollfd p {};
    p.fd = in;
    p.events = POLLIN;
    // Blocks until the user answers: the crawl has not started yet, or
    // waits for the answer on purpose (the semi-automatic wizard).
    const int ready = ::poll(&p, 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (p.revents & POLLNVAL) return false;
    const ssize_t got = ::read(in, &c, 1);
    if (got == 1) return true;
    if (got == 0) return false;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
}

long long steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int console_refresh(void* user, const progress_snapshot& progress) {
  if (stop_requested()) return 0;
  console_state& state = state_of(user);
  // The clock first: asking whether stderr is a terminal is a system call.
  if (state.throttle.due(steady_ms()) && isatty(fileno(stderr))) {
    char line[120];
    format_progress_line(line, sizeof line, progress.link_count, progress.byte_total,
                         progress.elapsed_seconds, progress.active);
    // Padding wipes the rest of a longer line drawn before.
    std::fprintf(stderr, "\r%-78s", line);
    std::fflush(stderr);
    state.line_drawn = true;
  }
  return 1;
}

int console_check_page(void*, const char*, int, const char*, const char*) { return 1; }

const char* console_ask_yes_no(void* user, const char* question) {
  return ask_yes_no_on(stdout, STDIN_FILENO, question, state_of(user).answer);
}

const char* console_ask_link(void* user, const char* question, const char* link) {
  return ask_link_on(stdout, STDIN_FILENO, question, link, state_of(user).answer);
}

void console_start(void* user) {
  console_state& state = state_of(user);
  state.throttle.reset();
  state.line_drawn = false;
}

void console_end(void* user) {
  console_state& state = state_of(user);
  if (state.line_drawn) std::fprintf(stderr, "\n");
  state.line_drawn = false;
}

}  // namespace

void install_interrupt_handler(session* engine) {
  stopped_session = engine;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking read or connect the crawl is inside returns
  // at once, so the stop is seen without waiting for the server.  The
  // handler is reset after the first signal, so that a second Ctrl-C ends
  // the process at once.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

bool stop_requested() { return interrupted != 0; }

bool progress_throttle::due(long long now_ms) {
  if (drawn_ && now_ms - last_ms_ < 250) return false;
  drawn_ = true;
  last_ms_ = now_ms;
  return true;
}

void format_progress_line(char* buf, std::size_t n, int link_count, long long byte_total,
                          int elapsed_seconds, int active) {
  if (n == 0) return;
  int written;
  if (active < 0) {
    written = std::snprintf(buf, n, "waiting for the start time: %d s left", elapsed_seconds);
  } else {
    const long long rate = elapsed_seconds > 0 ? byte_total / elapsed_seconds : byte_total;
    written = std::snprintf(buf, n, "%d links, %lld bytes, %lld B/s, %d active", link_count,
                            byte_total, rate, active);
  }
  // A cut line is still a line: snprintf terminated it.
  if (written < 0) buf[0] = '\0';
}

bool read_answer_line(int in, std::string& line) {
  line.clear();
  bool read_any = false;
  for (char c = 0; read_answer_byte(in, c);) {
    read_any = true;
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return read_any;
}

const char* ask_yes_no_on(std::FILE* out, int in, const char* question,
                          std::string& answer) {
  std::fprintf(out, "%s", question ? question : "");
  std::fflush(out);
  const bool got = read_answer_line(in, answer);
  if (stop_requested()) return "N";
  return got ? answer.c_str() : nullptr;
}

const char* ask_link_on(std::FILE* out, int in, const char* question, const char* link,
                        std::string& answer) {
  if (question && *question) {
    std::fprintf(out, "%s", question);
  } else {
    std::fprintf(out, "%s ? ", link ? link : "");
  }
  std::fflush(out);
  if (!read_answer_line(in, answer)) answer.clear();
  return answer.c_str();
}

shell_hooks console_hooks(console_state& state) {
  shell_hooks hooks;
  hooks.user = &state;
  hooks.mirror_start_hook = console_start;
  hooks.refresh = console_refresh;
  hooks.check_page = console_check_page;
  hooks.ask_yes_no = console_ask_yes_no;
  hooks.ask_link = console_ask_link;
  hooks.mirror_end_hook = console_end;
  return hooks;
}

}  // namespace corvane
