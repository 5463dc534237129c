#include "engine/options/option_numbers.h"

#include <charconv>
#include <climits>
#include <string>

#include "engine/options/command_line.h"
#include "engine/options/web_options.h"

namespace corvane {
namespace {

struct number_rule {
  char letter;
  bool internal;  // follows "#"
  int low;
  int high;
  const char* range;  // as the message shows it
};

// The ranges:
// - byte counts, seconds, rates, retries and the depth fit an int and
//   mean what they say at any size;
// - the bit sets p and H, the modes C, and the switches I, j, K and L
//   have no meaning past their bits and modes;
// - u is a time of day: a later one would never come;
// - c, #L and #F size memory taken at the start (8 slots per socket, a
//   pointer per link, 1 KB per filter in two lists), so they stop well
//   before the machine runs out;
// - N is checked apart (name_structure_fits).
constexpr number_rule rules[] = {
    {'r', false, 0, INT_MAX, "0 to 2147483647"},
    {'m', false, 0, INT_MAX, "0 to 2147483647"},
    {'M', false, 0, INT_MAX, "0 to 2147483647"},
    {'E', false, 0, INT_MAX, "0 to 2147483647"},
    {'T', false, 0, INT_MAX, "0 to 2147483647"},
    {'J', false, 0, INT_MAX, "0 to 2147483647"},
    {'R', false, 0, INT_MAX, "0 to 2147483647"},
    {'u', false, 0, 86399, "0 to 86399"},
    {'c', false, 0, 1024, "0 to 1024"},
    {'p', false, 0, 7, "0 to 7"},
    {'H', false, 0, 3, "0 to 3"},
    {'C', false, 0, 2, "0 to 2"},
    {'I', false, 0, 1, "0 to 1"},
    {'j', false, 0, 1, "0 to 1"},
    {'K', false, 0, 1, "0 to 1"},
    {'L', false, 0, 1, "0 to 1"},
    {'N', false, 0, 1199, "0 to 199 or 1000 to 1199"},
    {'L', true, 0, 10000000, "0 to 10000000"},
    {'F', true, 0, 10000, "0 to 10000"},
};

const number_rule* rule_of(char letter, bool internal) {
  for (const number_rule& r : rules) {
    if (r.letter == letter && r.internal == internal) return &r;
  }
  return nullptr;
}

// A name structure is a layout code (the last two digits) under a top
// directory chosen by the hundreds and the thousands digit, each 0 or 1.
bool name_structure_fits(int n) { return (n / 100) % 10 <= 1 && n / 1000 <= 1; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

number_read read_letter_number(std::string_view word, std::size_t& k, char letter, bool internal,
                               int& value, std::FILE* out) {
  const number_rule* rule = rule_of(letter, internal);
  if (!rule) return number_read::absent;
  const std::size_t begin = k + 1;
  std::size_t end = begin;
  while (end < word.size() && is_digit(word[end])) ++end;
  if (end == begin) return number_read::absent;
  k = end - 1;
  int n = 0;
  const auto [stop, error] = std::from_chars(word.data() + begin, word.data() + end, n);
  const bool fits = error == std::errc() && stop == word.data() + end && n >= rule->low &&
                    n <= rule->high && (letter != 'N' || internal || name_structure_fits(n));
  if (!fits) {
    std::fprintf(out, "Error: number out of range (%s) in option %s%c\n", rule->range,
                 internal ? "#" : "", letter);
    return number_read::refused;
  }
  value = n;
  return number_read::taken;
}

bool read_proxy_port(std::string_view digits, int& port, std::FILE* out) {
  int n = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || !is_digit(digits[0]) || error != std::errc() ||
      stop != digits.data() + digits.size() || n < 1 || n > 65535) {
    std::fprintf(out, "Error: port out of range (1 to 65535) in option P\n");
    return false;
  }
  port = n;
  return true;
}

bool option_numbers_in_range(const command_line& cl, std::FILE* out) {
  for (std::size_t i = 1; i < cl.args.size(); ++i) {
    const std::string& word = cl.args[i];
    if (is_long_word(word) || !is_option_word(word)) continue;
    std::size_t param = i;
    for (std::size_t k = 1; k < word.size(); ++k) {
      char letter = word[k];
      const bool internal = letter == '#';
      if (internal) {
        if (k + 1 >= word.size()) break;
        letter = word[++k];
      } else if (letter == 'h') {
        return true;  // the main pass stops there too
      } else if (letter == 'P' || letter == 'F' || letter == 'O') {
        ++param;
        if (letter != 'P' || param >= cl.args.size()) continue;
        // A parameter missing or beginning with "-" has its own message.
        const std::string_view proxy = cl.args[param];
        const std::size_t colon = proxy.find(':');
        int port = 0;
        if (!proxy.starts_with('-') && colon != std::string_view::npos &&
            !read_proxy_port(proxy.substr(colon + 1), port, out)) {
          return false;
        }
        continue;
      }
      int n = 0;
      if (read_letter_number(word, k, letter, internal, n, out) == number_read::refused) {
        return false;
      }
      // m reads a second number, for HTML pages, after a comma.
      if (!internal && letter == 'm' && k + 1 < word.size() && word[k + 1] == ',') {
        ++k;
        if (read_letter_number(word, k, letter, false, n, out) == number_read::refused) {
          return false;
        }
      }
    }
    if (param > i) i = param;
  }
  return true;
}

}  // namespace corvane
