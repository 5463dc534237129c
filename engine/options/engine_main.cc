// engine_main: the order of a run's steps.
//
// Reading the command line is done by command_line.h; this file orders the
// steps and owns what lives for the whole call (the socket layer).  The
// start-up checks around an earlier run (cache recovery, command memory,
// the questions), the log files and the crawl itself are not wired in yet:
// their places are marked below, and until they exist a run with start
// addresses ends after the command line has been read.
#include "engine/options/engine_main.h"

#include <cstdio>

#include "engine/common/files.h"
#include "engine/options/command_line.h"
#include "engine/options/paths.h"
#include "engine/options/usage.h"
#include "engine/transfer/socket_layer.h"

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

// The cache pair left by an earlier run under the log directory.
bool cache_pair_exists(const char* log_path) {
  return file_exists(join_path(log_path, "lkv-cache/new.dat")) &&
         file_exists(join_path(log_path, "lkv-cache/new.ndx"));
}

}  // namespace

int engine_main(int argc, char** argv) {
  // Step 1: defaults (the members of command_line), empty url_list.
  command_line cl;
  for (int i = 0; i < argc; ++i) cl.args.emplace_back(argv[i] ? argv[i] : "");
  if (cl.args.empty()) cl.args.emplace_back("corvane");
  forget_made_dirs();

  // Step 2.
  socket_layer_session sockets;
  if (!sockets.start()) return -1;

  // Steps 3 to 6: configuration file, line breaks, quotes, O paths,
  // shortcuts.
  if (prepare_command_line(cl, "config", stdout) != 0) return -1;

  // Step 7, cache recovery (an old cache pair taking the place of a
  // missing new one), belongs to the start-up checks and is not wired yet.

  // Step 8.
  count_start_addresses(cl);

  // Step 9, start-up checks.  Without start addresses and without a cache
  // of an earlier run there is nothing to do but explain the program.  A
  // user who asked for the usage text with h gets it unpaged from the main
  // pass instead of a paged copy here.
  if (cl.address_count == 0 && !cl.usage_asked && !cache_pair_exists(cl.options.log_path)) {
    return show_usage(cl.args[0].c_str(), !cl.quiet);
  }
  // Not wired yet: with a cache present and no start address, the command
  // memory supplies the arguments of the earlier run; and the questions
  // about a lock file or an earlier mirror may end the run here or set
  // cache_mode before the letters below override it.

  // Step 10.
  const parse_result parsed = apply_command_line(cl, stdout, stdin);
  if (parsed.outcome != parse_outcome::proceed) return parsed.status;

  // Step 11.  Standard input is left alone: nothing of it is buffered
  // here, and flushing an input stream is not portable.
  std::fflush(stdout);

  // Step 12 and after, not wired yet: the log streams by cl.log_mode, the
  // command memory and lock files, the launch lines, mirror_start_hook,
  // run_mirror(cl.url_list, cl.max_depth, copy of cl.options), the end
  // messages and mirror_end_hook.  Until the crawl exists a run ends here
  // as a run that did nothing.
  return 0;
}

}  // namespace corvane
