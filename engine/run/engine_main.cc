// engine_main: the order of a run's steps.
//
// Reading the command line is done by command_line.h and the checks
// around earlier runs by startup.h; this file orders the steps and owns
// what lives for the whole call: the socket layer and the log files.
#include "engine/run/engine_main.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "corvane/version.h"
#include "engine/common/files.h"
#include "engine/common/paths.h"
#include "engine/common/text.h"
#include "engine/crawl/crawl_loop.h"
#include "engine/options/command_line.h"
#include "engine/options/proxy_environment.h"
#include "engine/record/shell_hooks.h"
#include "engine/run/run_files.h"
#include "engine/run/startup.h"
#include "engine/transfer/dates.h"
#include "engine/transfer/socket_layer.h"
#include "engine/transfer/tls.h"
#include "engine/transfer/warc.h"
#include "engine/options/web_options.h"

namespace corvane {
namespace {

// Stops the socket layer on every way out of engine_main once it started.
class socket_layer_session {
 public:
  socket_layer_session() = default;
  ~socket_layer_session() {
    if (started_) socket_layer_stop();
  }
  socket_layer_session(const socket_layer_session&) = delete;
  socket_layer_session& operator=(const socket_layer_session&) = delete;

  // Starts the layer; prints the reason and returns false on failure.
  [[nodiscard]] bool start() {
    switch (socket_layer_start()) {
      case socket_layer_status::ok:
        started_ = true;
        return true;
      case socket_layer_status::not_found:
        std::printf("Winsock not found!\n");
        return false;
      case socket_layer_status::unsupported_version:
        std::printf("WINSOCK.DLL does not support version 1.1\n");
        // The library was loaded even though it is of no use: release it.
        socket_layer_stop();
        return false;
    }
    return false;
  }

 private:
  bool started_ = false;
};

// The two log streams of a run, chosen by the log mode: none (0), the
// screen (1) or the files "lkv-log.txt" and "lkv-err.txt" under the log
// directory (2).  Files opened here are closed when the run ends; the
// standard streams are never closed.
class run_logs {
 public:
  run_logs() = default;
  run_logs(const run_logs&) = delete;
  run_logs& operator=(const run_logs&) = delete;

  // Points the record's log and error_log at the streams of log_mode.  A
  // file that cannot be opened leaves its stream absent: the run goes on
  // without it.
  void open(made_directories& made, int log_mode, mirror_options& o) {
    switch (log_mode) {
      case 1:
        o.log = stdout;
        o.error_log = stderr;
        return;
      case 2:
        log_file_.reset(open_for_write(made, join_path(o.log_path, "lkv-log.txt").c_str()));
        err_file_.reset(open_for_write(made, join_path(o.log_path, "lkv-err.txt").c_str()));
        o.log = log_file_.get();
        o.error_log = err_file_.get();
        return;
      default:
        o.log = nullptr;
        o.error_log = nullptr;
        return;
    }
  }

  // Closes the log files; false when one did not reach its file whole
  // (kept in made).
  bool close(made_directories& made, const mirror_options& o) {
    bool closed = true;
    const char* names[] = {"lkv-log.txt", "lkv-err.txt"};
    unique_file* files[] = {&log_file_, &err_file_};
    for (int i = 0; i < 2; ++i) {
      if (*files[i] && std::fclose(files[i]->release()) != 0) {
        made.note_failure(join_path(o.log_path, names[i]), errno, true);
        closed = false;
      }
    }
    return closed;
  }

 private:
  unique_file log_file_;
  unique_file err_file_;
};

// Removes this run's lock file when the run leaves early (memory ran out
// between the lock file and the crawl's end): the lock file means a
// mirror that was interrupted, and this one ended with an error message.
class lock_file_guard {
 public:
  explicit lock_file_guard(const char* log_path) : log_path_(log_path) {}
  ~lock_file_guard() {
    if (armed_) remove_lock_file(log_path_);
  }
  lock_file_guard(const lock_file_guard&) = delete;
  lock_file_guard& operator=(const lock_file_guard&) = delete;

  void release() { armed_ = false; }

 private:
  const char* log_path_;
  bool armed_ = true;
};

// The launch lines at the head of the log: the date, the start addresses
// and filters, and the arguments as the command memory writes them.
void write_launch_lines(const command_line& cl, const char* date) {
  std::FILE* log = cl.options.log;
  if (!log) return;
  std::fprintf(log, "Corvane" CORVANE_VERSION " launched on %s at %s\r\n", date,
               cl.url_list.c_str());
  // The arguments line ends like every other log line, so that the
  // crawl's first line starts on a line of its own.
  std::fprintf(log, "%s\r\n", argument_words(cl.args, 0).c_str());
  if (cl.options.flush_logs) std::fflush(log);
}

// Says the run's file failure, if any, as the crawl says its own; true
// when there was one.
bool said_file_failure(const made_directories& made, std::FILE* error_log) {
  const file_failure* failure = made.failure();
  if (!failure) return false;
  const std::string text = failure->text();
  if (error_log) std::fprintf(error_log, "Error: %s\r\n", text.c_str());
  std::printf("Error: %s\n", text.c_str());
  std::fflush(stdout);
  return true;
}

// A certificate file that cannot be used is refused before anything is
// written: a run that went on would fail every https link for it.
bool certificates_usable(const mirror_options& o, std::FILE* out) {
  if (o.ca_certificate[0] == '\0') return true;
  tls_settings settings;
  settings.check_certificates = o.check_certificates;
  settings.ca_file = o.ca_certificate;
  tls_client client;
  std::string reason;
  if (tls_client::make(settings, client, reason)) return true;
  std::fprintf(out, "Can not use the certificates in %s: %s\n", o.ca_certificate, reason.c_str());
  return false;
}

// A run that succeeded with some links failed says so once, on standard
// error where a script's user sees it, with where the failures are told.
void say_failed_links(int failed, int log_mode, const char* log_path) {
  if (failed <= 0) return;
  const char* noun = failed == 1 ? "link" : "links";
  switch (log_mode) {
    case 2:
      std::fprintf(stderr, "%d %s could not be copied, see %s\n", failed, noun,
                   join_path(log_path, "lkv-err.txt").c_str());
      break;
    case 1:
      std::fprintf(stderr, "%d %s could not be copied, see the errors above\n", failed, noun);
      break;
    default:
      std::fprintf(stderr, "%d %s could not be copied (no error log was kept)\n", failed, noun);
      break;
  }
  std::fflush(stderr);
}

// The web archive opens before anything is written, so that a run that
// could not keep it is refused before it starts.
bool open_archive(const command_line& cl, warc_writer& warc, std::FILE* out) {
  if (cl.options.warc_file[0] == '\0') return true;
  std::string reason;
  if (warc.open(cl.options.warc_file, cl.options.warc_cdx, "Corvane/" CORVANE_VERSION,
                public_command_line(cl.args), reason)) {
    return true;
  }
  std::fprintf(out, "Can not write the web archive %s\n", reason.c_str());
  return false;
}

// Everything from the option letters' end to the crawl's end: the cache
// swap-back, the logs, the command memory and the lock file, the crawl and
// its end messages.
int run_and_finish(engine_host& host, session_memory& memory, command_line& cl,
                   const start_checks& checks, warc_writer& warc) {
  mirror_options& o = cl.options;
  if (!swap_back_cache(o, stdout)) return -1;

  // Nothing below the mirror and log directories is reached through a
  // symbolic link.
  memory.directories.set_roots(o.mirror_path, o.log_path);
  run_logs logs;
  logs.open(memory.directories, cl.log_mode, o);

  char date[date_text_size];
  local_date_now(date);

  // A continued run keeps the lock of the run it continues until its own
  // lock file replaces it.
  if (!checks.continuing) remove_lock_file(o.log_path);
  memory.directories.make(o.mirror_path);
  memory.directories.make(o.log_path);
  if (o.cache_mode != cache_use::none) {
    write_command_memory(memory.directories, o.log_path, cl.args, date);
  }
  write_lock_file(memory.directories, o.log_path, cl.args, date, o.cache_mode == cache_use::update);
  lock_file_guard lock(o.log_path);
  // A directory that cannot take the run's files ends the run before the
  // crawl, which could save nothing.
  (void)check_writable_directory(memory.directories, o.mirror_path);
  (void)check_writable_directory(memory.directories, o.log_path);
  if (said_file_failure(memory.directories, o.error_log)) return status_file_error;
  write_launch_lines(cl, date);
  if (!o.check_certificates && o.log) {
    // Said once, where whoever reads the log of this copy will see it.
    std::fprintf(o.log,
                 "Warning: the certificates of https sites are not checked "
                 "(--no-check-certificate)\r\n");
    if (o.flush_logs) std::fflush(o.log);
  }

  std::fflush(stdout);
  host.mirror_start();
  // The crawl gets a copy of the record: what it changes stays its own.
  crawl_outcome outcome;
  const int crawl_status =
      run_mirror(host, memory, cl.url_list.c_str(), cl.max_depth, mirror_options(o), &outcome,
                 warc.is_open() ? &warc : nullptr);
  if (!warc.failure().empty()) {
    std::printf("Can not write the web archive %s\n", warc.failure().c_str());
    outcome.file_error = true;
  }

  if (crawl_status == 0) {
    std::printf("Error during operation (see log file), site has not been successfully mirrored\n");
  } else if (o.control_mode) {
    // A host in control mode reads the end from prompt_text.
    (void)copy_text(host.prompt_text(), prompt_text_size, "TRANSFER DONE\r\n");
  } else {
    std::printf("Done.\n");
  }
  const int status = run_status(crawl_status, outcome);
  if (status == exit_success) say_failed_links(outcome.failed_links, cl.log_mode, o.log_path);
  host.mirror_end();

  const bool logs_closed = logs.close(memory.directories, o);
  lock.release();
  remove_lock_file(o.log_path);
  if (!logs_closed && !outcome.file_error) {
    outcome.file_error = said_file_failure(memory.directories, nullptr);
  }
  std::printf("Thanks for using Corvane!\n");
  std::fflush(stdout);
  // A log that could not be closed whole is a file error too.
  return run_status(crawl_status, outcome);
}

int run_engine(engine_host& host, session_memory& memory, int argc, char** argv,
               const proxy_environment& environment) {
  // Step 1: defaults (the members of command_line), empty url_list.
  command_line cl;
  for (int i = 0; i < argc; ++i) cl.args.emplace_back(argv[i] ? argv[i] : "");
  if (cl.args.empty()) cl.args.emplace_back("corvane");
  memory.directories.forget();

  // Step 2.
  socket_layer_session sockets;
  if (!sockets.start()) return -1;

  // Steps 3 to 6: configuration file, line breaks, quotes, O paths,
  // shortcuts.
  if (prepare_command_line(cl, "config", stdout) != 0) return -1;
  // "--help" and "--version" are answered before anything on disk is read
  // or written.
  if (cl.info != info_request::none) return answer_info_request(cl, stdout);

  // Step 7: an interrupted cache rotation leaves the old pair alone.
  if (!recover_cache(cl.options.log_path, stdout)) return -1;

  // Step 8.
  count_start_addresses(cl);

  // Step 9: the command memory and the start-up questions.  A user who
  // asked for the usage text with h gets it unpaged from the main pass,
  // which stops there, so nothing is asked about earlier runs first.
  start_checks checks;
  if (!cl.usage_asked) {
    if (read_command_memory(cl, checks, stdout) != 0) return -1;
    const start_decision decision = ask_start_questions(host, cl, checks, stdout, stdin);
    if (!decision.proceed) return decision.status;
  }

  // Step 10.
  const parse_result parsed = apply_command_line(cl, stdout, stdin);
  if (parsed.outcome != parse_outcome::proceed) return parsed.status;
  if (!certificates_usable(cl.options, stdout)) return -1;
  if (!apply_proxy_environment(cl.options, environment, stdout)) return -1;
  warc_writer warc;
  if (!open_archive(cl, warc, stdout)) return status_file_error;

  // Step 11.  Standard input is left alone: nothing of it is buffered
  // here, and flushing an input stream is not portable.
  std::fflush(stdout);

  // Step 12 and after.
  return run_and_finish(host, memory, cl, checks, warc);
}

}  // namespace

int run_status(int crawl_status, const crawl_outcome& outcome) {
  if (outcome.file_error) return exit_file_error;
  if (crawl_status == 0) return exit_fatal;
  if (outcome.stopped) return exit_stopped;
  if (outcome.fetched) return exit_success;
  if (outcome.failure != failure_kind::none) return static_cast<int>(outcome.failure);
  // No start address that could be fetched at all (a scheme never fetched,
  // a port out of range, none given), or none that ended in a failure
  // that tells of its server.
  return exit_fatal;
}

int engine_main(engine_host& host, session_memory& memory, int argc, char** argv,
                const proxy_environment& environment) {
  // The crawl handles its own memory failures; one in the steps around it
  // (the argument vector, url_list, the command memory text) ends the run
  // here, with the open files closed on the way out, instead of reaching
  // the host as an exception.
  try {
    const int status = run_engine(host, memory, argc, argv, environment);
    memory.directories.close_directory();
    return status;
  } catch (const std::bad_alloc&) {
    memory.directories.close_directory();
    std::printf("Error, not enough memory\n");
    std::fflush(stdout);
    return -1;
  }
}

int engine_main(engine_host& host, session_memory& memory, int argc, char** argv) {
  return engine_main(host, memory, argc, argv, proxy_environment{});
}

int engine_main(engine_host& host, int argc, char** argv) {
  session_memory memory;
  return engine_main(host, memory, argc, argv);
}

int engine_main(int argc, char** argv) {
  engine_host host;
  return engine_main(host, argc, argv);
}

}  // namespace corvane
