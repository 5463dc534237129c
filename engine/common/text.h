// Bounded text helpers shared by every engine module.
//
// The engine keeps addresses, paths, save names and patterns in fixed
// character buffers (1024 bytes for most texts, 64 for the user agent).
// Every write into such a buffer goes through copy_text or append_text,
// which always terminate the text and report whether it had to be cut, so
// that no hostile input can write past a buffer.  The two case-blind
// comparisons follow the engine's convention of returning a length
// (non-zero means yes).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace corvane {

// Copies src into dst (capacity n, n >= 1), always terminating.  Returns
// true when all of src fit, false when it was cut.
bool copy_text(char* dst, std::size_t n, std::string_view src);

// Appends src to the text already in dst (capacity n).  Returns true when
// all of src fit, false when it was cut (dst stays terminated).
bool append_text(char* dst, std::size_t n, std::string_view src);

template <std::size_t N>
bool copy_text(char (&dst)[N], std::string_view src) {
  return copy_text(dst, N, src);
}

template <std::size_t N>
bool append_text(char (&dst)[N], std::string_view src) {
  return append_text(dst, N, src);
}

// ASCII-only case folding ("A"-"Z" only; other bytes untouched).
inline char to_lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char to_upper_ascii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Length of prefix when text begins with it, ASCII letters compared
// without regard to case; 0 otherwise and 0 for an empty prefix.  Inline:
// the scanner asks it at many positions of every page, mostly with a
// literal prefix the compiler can unroll.
inline std::size_t starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (prefix.empty() || text.size() < prefix.size()) return 0;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (to_lower_ascii(text[i]) != to_lower_ascii(prefix[i])) return 0;
  }
  return prefix.size();
}

// The common length when a and b have the same length and are equal
// without regard to ASCII case; 0 otherwise (also for two empty texts).
inline std::size_t equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return 0;
  return starts_with_nocase(a, b);
}

void lower_ascii_in_place(char* text);

// True for a host written as an IPv4 address: digits and exactly three
// dots.  Such a host names itself only, never a domain.
inline bool is_ipv4_literal(std::string_view host) {
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

// text without the spaces and tabs at either end.
inline std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace corvane
