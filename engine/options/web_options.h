// The GNU-style words that set options beside the letters: --keep-alive,
// --compression, --no-check-certificate, --ca-certificate=FILE,
// --page-requisites, --adjust-extension, --robots, --sitemaps, --wait=SECONDS,
// --warc-file=NAME and --warc-cdx; and those of logged-in sites: --cookies,
// --load-cookies=FILE, --save-cookies=FILE, --header="Name: value"
// (repeatable), --user=USER and --password=PASSWORD.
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
// message, and both fail.  "--header=" takes one "Name: value" line and
// refuses a line end in it; its lines are appended, with "\n" each, to
// request_headers (4095 characters in all).  "--user=" and "--password="
// take 1 to 255 characters.
[[nodiscard]] web_word apply_web_word(mirror_options& options, std::string_view word,
                                      std::FILE* out);

// What the files a run writes show in place of a secret value.
inline constexpr std::string_view secret_placeholder = "********";

// True for a word (or an option name) whose value is a secret that no file
// of the run may show: --password and --header (whose lines often hold
// tokens).  --user and the cookie files' paths are not secrets.
[[nodiscard]] bool is_secret_word(std::string_view word);

// The word as the command memory, the lock file and the logs show it: a
// secret word's value replaced by secret_placeholder.  apply_web_word
// takes such a word back as nothing, so a continued or updated run needs
// its secrets on its own command line again (or in the .netrc file).
[[nodiscard]] std::string hide_secret_word(std::string_view word);

// The words joined by spaces, each secret value hidden as hide_secret_word
// does ("--password=********"); words with spaces stay in double quotes.
// The web archive's record of the command line.
[[nodiscard]] std::string public_command_line(const std::vector<std::string>& words);

// The .netrc file under home (the user's home directory, or null) as the
// file Basic credentials may come from, unless one is set already.  A
// path that does not fit is left out: no credentials come from it.
void set_default_netrc(mirror_options& options, const char* home);

// True for a word that no letter pass reads: a "--" word.
[[nodiscard]] inline bool is_long_word(std::string_view word) {
  return word.size() >= 2 && word[0] == '-' && word[1] == '-';
}

}  // namespace corvane
