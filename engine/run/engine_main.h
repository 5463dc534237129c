// The engine's entry point: the one header a host includes.
//
// A host (the console program, the window shell) binds its call-backs with
// bind_shell_hooks and then calls engine_main with an argument vector, as a
// command-line user would type it.  Everything else the engine needs comes
// from that vector and the optional "config" file in the current
// directory.
#pragma once

#include "engine/record/shell_hooks.h"

namespace corvane {

// Runs the engine on argv[0..argc-1] (argv[0] is the program name, shown
// in the usage text).  Returns -1 after an error message, 0 after a run
// (or a declined start-up question), and a positive value after the usage
// text.  May end the process with status 0 when the user answers "q" at
// the usage text's paging prompt.  Throws nothing: memory that runs out
// outside the crawl prints "Error, not enough memory" and gives -1.  Not
// re-entrant; call it from one thread.
int engine_main(int argc, char** argv);

}  // namespace corvane
