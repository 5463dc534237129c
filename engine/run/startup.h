// The start-up checks of a run: what earlier runs in the same directory
// left behind, and what this run makes of it.
//
// A mirror is usually made in several runs: a first copy, runs that
// continue an interrupted copy, and later runs that update it.  They work
// together through files under the log directory: the cache pair
// ("lkv-cache/new.*", and "lkv-cache/old.*" of the run before), the command
// memory and the lock file (run_files.h), and "index.html" under the
// mirror directory as the sign of an earlier mirror.  engine_main calls the
// steps here in this order:
//
//   recover_cache          before the start addresses are counted;
//   read_command_memory    a run without start addresses takes the
//                          arguments of the last run;
//   ask_start_questions    the situation found decides cache_mode and may
//                          ask the user whether to go on;
//   swap_back_cache        after the option letters, before the logs open.
//
// Nothing here writes a file before the user has agreed: a declined
// question leaves the directory exactly as it was found.
#pragma once

#include <cstdio>
#include <string>

#include "engine/options/command_line.h"
#include "engine/record/shell_hooks.h"

namespace corvane {

// What the checks found out about the run.
struct start_checks {
  // The command line received had no start address (before the memory).
  bool received_no_address = false;
  // The command memory was due to be read but its buffer could not be had.
  bool memory_out_of_memory = false;
  // The first line of the command memory as read (shown in the question).
  std::string memory_line;
  // A run without start addresses found the lock file: the earlier run is
  // continued, and its lock file must not be deleted before it is written
  // again.
  bool continuing = false;
};

// 1 when both "lkv-cache/new.dat" and "lkv-cache/new.ndx" exist under
// log_path.
[[nodiscard]] int cache_pair_exists(const char* log_path);

// When the new cache pair is incomplete but the old pair is whole, renames
// the old pair to the new names: an interrupted rotation must not lose the
// only cache there is.  When the index cannot be renamed the data keeps
// its old name too, so that the pair stays whole.  A rename that fails is
// said on out ("Error: can not rename <from> to <to>: <reason>\n") and
// the result is false: the run must then stop before it crawls.
[[nodiscard]] bool recover_cache(const char* log_path, std::FILE* out);

// When the command line holds no start address and the new cache pair and
// the command memory exist under the options' log_path, reads the
// memory's first line, records it in checks and merges its words into the
// command line (merge_command_memory).  Returns 0, or -1 after printing an
// error (a word with a missing quote) to out.
[[nodiscard]] int read_command_memory(command_line& cl, start_checks& checks, std::FILE* out);

// What ask_start_questions decided.
struct start_decision {
  bool proceed = true;  // false: engine_main returns status now
  int status = 0;
};

// The situation table: sets cache_mode (and checks.continuing) from the
// files found, asks the matching question through yes_no (the text in
// host's prompt_text) unless cl.quiet
// is set, prints the errors of a cache without command memory, and shows
// the usage text (paged unless quiet; on out and in) when there is
// nothing to do.  A declined question gives status 0.  A lock file left
// by an update (lock_file_is_update) sets cache_mode update where the
// table says continue: the question stays the one about an aborted
// transfer.
[[nodiscard]] start_decision ask_start_questions(engine_host& host, command_line& cl,
                                                 start_checks& checks, std::FILE* out,
                                                 std::FILE* in);

// With a cache in use and all four cache files present, an old data file
// larger than the new one is taken for the better cache (the new one was
// left by an interrupted run): the new pair is deleted and the old pair
// takes its names (or, when its index cannot be renamed, keeps its own).
// A rename that fails is said on out as by recover_cache, and the result
// is false.
[[nodiscard]] bool swap_back_cache(const mirror_options& options, std::FILE* out);

}  // namespace corvane
