// The engine's entry point inside the engine: one run on an argument
// vector, with the host's call-backs.  Hosts reach it through
// corvane::session (corvane/corvane.h); tests call it directly.
#pragma once

#include "engine/crawl/crawl_loop.h"
#include "engine/record/shell_hooks.h"
#include "engine/transfer/session_memory.h"

namespace corvane {

// The status of a run that stopped because a file could not be written.
inline constexpr int status_file_error = exit_file_error;

// Runs the engine on argv[0..argc-1] (argv[0] is the program name, shown
// in the usage text), asking and reporting through host.  Returns -1
// after an error message, one of the exit statuses of corvane/corvane.h
// after a crawl (see run_status), 0 after a declined start-up question,
// "q" at the usage text's paging prompt, or the answer to "--help" or
// "--version", and a positive value after the usage text otherwise.
// Throws nothing: memory that runs out outside the crawl prints "Error,
// not enough memory" and gives -1.  Runs on the caller's thread; one host
// serves one run at a time.  memory is the session's: its made
// directories are forgotten at the start, its host look-ups kept.
int engine_main(engine_host& host, session_memory& memory, int argc, char** argv);

// The same with the proxies of the host's environment, used when the
// arguments give no -P.
int engine_main(engine_host& host, session_memory& memory, int argc, char** argv,
                const proxy_environment& environment);

// The exit status of a crawl that returned crawl_status (run_mirror's
// answer) with outcome: a file error (3) first, then a fatal failure (1),
// the user's stop (130), a document had (0), and otherwise how the start
// addresses failed (4 to 8, the lowest kind when they differ), or 1 when
// none of them could be fetched at all.
[[nodiscard]] int run_status(int crawl_status, const crawl_outcome& outcome);

// The same with a memory of its own.
int engine_main(engine_host& host, int argc, char** argv);

// The same with the non-interactive host (every call-back null) and a
// memory of its own.
int engine_main(int argc, char** argv);

}  // namespace corvane
