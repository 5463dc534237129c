// Reading the argument vector of a run.
//
// engine_main turns its argument vector into the option record, url_list,
// max_depth and two locals (log_mode, quiet) in phases, because the
// start-up checks of a run come between them:
//
//   prepare_command_line   the "config" file, line breaks and tabs, double
//                          quotes, the O paths, the "--" shortcuts and the
//                          GNU-style "--help" and "--version";
//   count_start_addresses  how many start addresses there are, and quiet;
//   apply_command_line     every option letter, and url_list.
//
// parse_command_line runs the three in a row for callers (and tests) that
// need no start-up checks.  Every message goes to the stream `out` (standard
// output in a run); an error prints its message and gives -1 before any
// file is created.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record/mirror_options.h"

namespace corvane {

// Longest merged argument vector (program name included) that words of the
// configuration file may fill; words that do not fit are left out.
inline constexpr std::size_t max_merged_arguments = 99;

// Longest first line read from the configuration file or command memory.
inline constexpr std::size_t config_line_size = 8192;

// What a GNU-style word asked for in place of a run.
enum class info_request {
  none,
  help,     // "--help": the usage text, unpaged
  version,  // "--version": the version line
};

// The working state of one run's command line.
struct command_line {
  std::vector<std::string> args;  // program name first
  mirror_options options;
  std::string url_list;           // start addresses and filters, at most 16383
  int max_depth = default_max_depth;
  int log_mode = 2;               // 0 no logs, 1 on the screen, 2 in files
  bool quiet = false;             // some option word holds "q": ask nothing
  int address_count = 0;          // arguments that are no option word
  bool usage_asked = false;       // some option word holds the letter h
  info_request info = info_request::none;  // "--help" or "--version" given
};

enum class parse_outcome {
  proceed,      // the run goes on
  failed,       // an error message was printed; status is -1
  usage_shown,  // option h printed the usage text; status is positive
  info_shown,   // "--help" or "--version" printed its text; status is 0
};

struct parse_result {
  parse_outcome outcome = parse_outcome::proceed;
  int status = 0;  // what engine_main returns when it stops here
};

// True when text begins with "-" and holds none of ".", "/" and "*":
// such a word is read as option letters.  Anything else is a start
// address, a filter or the parameter of a preceding option.
[[nodiscard]] bool is_option_word(std::string_view text);

// The letters P, F and O of an option word, in order: each takes the next
// unused argument as its parameter.  A character after "#" names an
// internal option (#F is the filter capacity) and is never one of them.
std::string parameter_letters(std::string_view word);

// Splits a line of words at spaces outside double quotes.  A word that
// begins with a double quote ends at the first double quote followed by a
// space or the end of the line (or, without one, at the end of the line);
// a double quote anywhere else is an ordinary character.  The quotes stay
// in the words (the quote check of the command line removes them), so that
// a quoted argument holding a space stays one word.  Runs of spaces give
// no empty words.  The command memory's writer (run_files.h) relies on
// exactly this rule for its round trip.
std::vector<std::string> split_command_words(std::string_view line);

// Steps before the start-up checks: when config_path names a readable file
// its first line is split into words that are put right after the program
// name; then line breaks and tabs become spaces, quoted arguments lose
// their quotes, the O letters set the two paths, and "--" shortcuts are
// expanded.  The words "--help" and "--version" (exactly so: unlike the
// shortcuts, case counts) set info and end the step there, as GNU
// programs answer them whatever follows; nothing is printed for them yet.
// Last, every number of the option letters is checked against its range
// (option_numbers.h), so that none is refused only after the start-up
// checks.  Returns 0, or -1 after printing an error to out.
[[nodiscard]] int prepare_command_line(command_line& cl, const char* config_path,
                                       std::FILE* out);

// Answers cl.info on out: the usage text unpaged for help (the program
// name is args[0]), the version line for version, nothing for none.
// Returns 0, the status of an answered request.
int answer_info_request(const command_line& cl, std::FILE* out);

// Counts the arguments after the program name that are neither option
// words nor the parameter that an option's P, F or O letter takes, and
// sets quiet when an option word holds "q" and usage_asked when one holds
// the letter h.
void count_start_addresses(command_line& cl);

// Puts the words of the command memory (split_command_words of its first
// line) right after the program name, removes their double quotes (a word
// with an opening quote and no closing one prints "Missing quote in %s\n"
// and gives -1), takes the paths of their O letters as the first pass does
// for the received words (the received ones win; log_path keeps the
// directory in which the memory was found, and a remembered relative
// mirror directory is taken from there as relocated_dir says: it was
// relative to wherever the earlier run started), then counts the start
// addresses again; the numbers of the merged words are checked as in
// prepare_command_line.  Returns 0, or -1 after printing an error to out.
[[nodiscard]] int merge_command_memory(command_line& cl, std::vector<std::string> words,
                                       std::FILE* out);

// The typed values of the numbers that the letters N, p, C and H read.
// Every int has one (the letters refuse numbers out of their ranges
// before these are asked):
// the name structure takes its layout from the last two digits (3, 6 to
// 98 and every other code: the file name only; 99 random names) and its
// top directory from the hundreds and thousands (an odd thousands digit:
// none; else an odd hundreds digit: the site directory; else "web/"), but
// the site tree (last digits 00) has the site directory unless the number
// is 100; the priority and the host abandonment read bits 0 to 2 and 0 to
// 1, the others ignored; the cache use is none, continue, update for 0, 1,
// 2 and write_only for any other number.
name_structure structure_of_number(int n);
save_priority priority_of_number(int n);
cache_use cache_use_of_number(int n);
abandon_rule abandon_rule_of_number(int n);

// The main pass: every option letter, and every other argument's items
// into url_list.  Option h writes the usage text to out (unpaged; in is
// not read then).  A number out of its letter's range fails the pass
// with its message (option_numbers.h).
[[nodiscard]] parse_result apply_command_line(command_line& cl, std::FILE* out, std::FILE* in);

// prepare_command_line, count_start_addresses and apply_command_line in a
// row on a vector whose first entry is the program name; a "--help" or
// "--version" is answered after the first of them, with info_shown.
[[nodiscard]] parse_result parse_command_line(command_line& cl, const char* config_path,
                                              std::FILE* out, std::FILE* in);

}  // namespace corvane
