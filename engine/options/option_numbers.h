// The numbers of the option letters, read with their ranges.
//
// Every letter that reads a number (c, p, N, m, #L, ...) has a range of
// values the run can honour.  A number outside it, or one too long for
// an int, would otherwise wrap round or ask for memory no machine has,
// and the run would fail far from its cause; so such a number is refused
// with one line naming the option and its range, before anything is read
// or written on disk.  The proxy's port (P host:port) is checked here too.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace corvane {

struct command_line;

// What reading the digits after a letter gave.
enum class number_read {
  absent,   // no digit follows the letter: the letter's own default applies
  taken,    // a number in range; value holds it
  refused,  // out of range or too long; the message was written to out
};

// Reads the decimal digits right after position k of word, for the option
// letter at k (internal: the letter follows "#", as in "#L").  All the
// digits are consumed: k is left on the last one.  A number outside the
// letter's range prints "Error: number out of range (<range>) in option
// <letter>\n" to out.  A letter that takes no number gives absent and
// leaves k alone.
[[nodiscard]] number_read read_letter_number(std::string_view word, std::size_t& k, char letter,
                                             bool internal, int& value, std::FILE* out);

// The proxy parameter of P after its colon: a port of 1 to 65535 and
// nothing else.  Anything other prints "Error: port out of range (1 to
// 65535) in option P\n" to out and gives false.
[[nodiscard]] bool read_proxy_port(std::string_view digits, int& port, std::FILE* out);

// Checks the numbers of every option word of cl.args (and the port of
// every P parameter) as the main pass will read them, stopping at the
// letter h as that pass does.  Returns false after printing the first
// refusal to out.
[[nodiscard]] bool option_numbers_in_range(const command_line& cl, std::FILE* out);

}  // namespace corvane
