// The usage text.
//
// Six pages that list every option letter, the shortcuts and a few
// examples.  Shown unpaged by option h, and paged (with a prompt read from
// standard input after each page) when a run has nothing to do: no start
// address and no cache of an earlier run.
#pragma once

#include <cstdio>

#include "corvane/version.h"

namespace corvane {

// The version line printed by the internal option #h.
inline constexpr const char* version_line = "Corvane version " CORVANE_VERSION "\n";

// Writes the usage text to out; "%s" in its lines is program (argv[0]).
// When paged, each page is followed by the prompt "\nMORE.. q to quit\n"
// and one answer line of at most 3 characters read from in: "q" stops
// the text there and returns usage_quit (standard output is flushed
// first), which the run passes up as its status so that the program
// ends with status 0; any other answer, end of input included, prints
// "Page %d\n\n" with the next page number and goes on.  Otherwise
// returns the character count of the last line written, which is always
// positive.
int show_usage(const char* program, bool paged, std::FILE* out, std::FILE* in);

// What show_usage returns when the user quits at the paging prompt.
inline constexpr int usage_quit = 0;

// The same on standard output and standard input.
int show_usage(const char* program, bool paged);

}  // namespace corvane
