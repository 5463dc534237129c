// The engine's entry point inside the engine: one run on an argument
// vector, with the host's call-backs.  Hosts reach it through
// corvane::session (corvane/corvane.h); tests call it directly.
#pragma once

#include "engine/record/shell_hooks.h"
#include "engine/transfer/session_memory.h"

namespace corvane {

// The status of a run in which no start address could be fetched (every
// one refused, failed or unreachable, and no redirection of one led to a
// document), unless the user stopped it at once.  The usage text's status is the length of a line it wrote,
// never 4.
inline constexpr int status_nothing_fetched = 4;

// The status of a run that stopped because a file could not be written.
inline constexpr int status_file_error = 3;

// Runs the engine on argv[0..argc-1] (argv[0] is the program name, shown
// in the usage text), asking and reporting through host.  Returns -1
// after an error message, status_nothing_fetched after a run that had no
// document, 0 after any other run (or a declined start-up question,
// "q" at the usage text's paging prompt, or the answer to "--help" or
// "--version"), and a positive value after the usage text otherwise.
// Throws nothing: memory that runs out outside the crawl prints "Error,
// not enough memory" and gives -1.  Runs on the caller's thread; one host
// serves one run at a time.  memory is the session's: its made
// directories are forgotten at the start, its host look-ups kept.
int engine_main(engine_host& host, session_memory& memory, int argc, char** argv);

// The same with a memory of its own.
int engine_main(engine_host& host, int argc, char** argv);

// The same with the non-interactive host (every call-back null) and a
// memory of its own.
int engine_main(int argc, char** argv);

}  // namespace corvane
