// The GNU-style words that set options beside the letters: --keep-alive,
// --compression, --no-check-certificate, --ca-certificate=FILE,
// --page-requisites, --adjust-extension, --robots, --wait=SECONDS,
// --warc-file=NAME and --warc-cdx.
//
// They stay in the argument vector as they were given, so that the
// command memory and the lock file keep them and a continued run replays
// them; the passes that read letters, paths and start addresses skip every
// "--" word left after the shortcuts were expanded.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record/mirror_options.h"

namespace corvane {

enum class web_word {
  not_one,  // no word of this family: the caller goes on with it
  taken,    // the option is set
  failed,   // a message was printed to out
};

// Sets the option that word names in options.  "--ca-certificate" takes
// its file after "=" ("--ca-certificate=FILE"); an empty file or a path
// of 1024 characters or more prints a message and fails.  "--wait=" takes
// seconds with an optional fraction (digits past the thousandths are
// dropped); more than a day prints "Error: number out of range (0 to
// 86400) in option --wait", anything else that is no such number its own
// message, and both fail.
[[nodiscard]] web_word apply_web_word(mirror_options& options, std::string_view word,
                                      std::FILE* out);

// True for an option name (the word up to "=", "--password") whose value
// is a secret: it never goes into a file others may read, such as the web
// archive's record of the command line.
[[nodiscard]] bool is_secret_word(std::string_view name);

// The words joined by spaces, each secret value replaced by "***"
// ("--password=***"); words with spaces stay in double quotes.
[[nodiscard]] std::string public_command_line(const std::vector<std::string>& words);

// True for a word that no letter pass reads: a "--" word.
[[nodiscard]] inline bool is_long_word(std::string_view word) {
  return word.size() >= 2 && word[0] == '-' && word[1] == '-';
}

}  // namespace corvane
