/*
 * Turns raw attribute text into what it stands for, without allocating. decode_references copies
 * plain bytes and hands each "&" to reference_at, whose code point put_utf8 then turns into bytes.
 * next_srcset_candidate works apart from these and keeps its place only in the caller's pos, so a
 * caller starts at 0 and passes the same pos again until the result is false.
 */
#include "engine/links/attribute_text.h"

namespace corvane {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a digit that is_hex_digit accepted: other bytes would fall through to the last line and
// give a meaningless number.
unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// White space as srcset counts it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

std::size_t put_utf8(std::uint32_t code, char* out) {
  // Replaced before the length is chosen, so U+FFFD takes the three-byte branch below.
  if (code == 0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) code = 0xfffd;
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  // For U+00E9, 0xc0 | 3 and 0x80 | 0x29 give the bytes c3 a9.
  if (code < 0x800) {
    out[0] = static_cast<char>(0xc0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3f));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (code & 0x3f));
    return 3;
  }
  out[0] = static_cast<char>(0xf0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
  out[3] = static_cast<char>(0x80 | (code & 0x3f));
  return 4;
}

std::size_t reference_at(std::string_view text, std::size_t pos, std::uint32_t& code) {
  if (pos >= text.size() || text[pos] != '&') return 0;
  std::size_t q = pos + 1;
  if (q < text.size() && text[q] == '#') {
    ++q;
    const bool hex = q < text.size() && (text[q] == 'x' || text[q] == 'X');
    if (hex) ++q;
    const std::size_t digits = q;
    std::uint32_t value = 0;
    // Past 0x10FFFF the value only needs to stay invalid, not exact.
    while (q < text.size() && (hex ? is_hex_digit(text[q]) : (text[q] >= '0' && text[q] <= '9'))) {
      const unsigned digit = hex ? hex_value(text[q]) : static_cast<unsigned>(text[q] - '0');
      // The largest value still multiplied is 0x10ffff, and 0x10ffff * 16 + 15 fits 32 bits, so a
      // long run of digits cannot wrap round to a valid code point.
      value = value > 0x10ffff ? value : value * (hex ? 16 : 10) + digit;
      ++q;
    }
    if (q == digits) return 0;
    if (q < text.size() && text[q] == ';') ++q;
    code = value;
    return q - pos;
  }
  static constexpr struct {
    std::string_view name;
    char letter;
  } names[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  const std::string_view rest = text.substr(q);
  for (const auto& n : names) {
    // The ";" is part of each name, so "&amp" alone fails. Near the end of the text substr returns
    // fewer bytes, which compare unequal.
    if (rest.substr(0, n.name.size()) == n.name) {
      code = static_cast<unsigned char>(n.letter);
      return 1 + n.name.size();
    }
  }
  return 0;
}

decoded_text decode_references(std::string_view raw, char* out, std::size_t room) {
  decoded_text result;
  std::size_t at = 0;
  while (at < raw.size()) {
    std::uint32_t code = 0;
    const std::size_t length = raw[at] == '&' ? reference_at(raw, at, code) : 0;
    char bytes[4];
    std::size_t n = 1;
    if (length != 0) {
      n = put_utf8(code, bytes);
      result.had_references = true;
    } else {
      bytes[0] = raw[at];
    }
    // The ">=" keeps a byte for the terminator: with room 4 and "ab" written, a two-byte character
    // stops the loop, as 2 + 2 >= 4.
    if (result.length + n >= room) {
      result.fits = false;
      break;
    }
    for (std::size_t i = 0; i < n; ++i) out[result.length++] = bytes[i];
    // Stepping over the whole reference keeps its result from being decoded again: "&amp;amp;"
    // gives "&amp;".
    at += length != 0 ? length : 1;
  }
  out[result.length] = '\0';
  return result;
}

bool next_srcset_candidate(std::string_view value, std::size_t& pos, std::size_t& url_start,
                           std::size_t& url_end) {
  const std::size_t size = value.size();
  while (pos < size && (is_space(value[pos]) || value[pos] == ',')) ++pos;
  if (pos >= size) return false;
  url_start = pos;
  while (pos < size && !is_space(value[pos])) ++pos;
  url_end = pos;
  // The address starts with a byte that is neither space nor comma, so trimming its trailing
  // commas leaves at least one byte.
  if (value[url_end - 1] == ',') {
    // "a.png,b.png": the commas end the address and the candidate.
    while (url_end > url_start && value[url_end - 1] == ',') --url_end;
    return true;
  }
  // The descriptors run to a comma outside parentheses.
  bool in_parens = false;
  while (pos < size) {
    const char c = value[pos++];
    // A flag, not a depth: the first ")" closes however many "(" came before, and an unclosed "("
    // takes the rest of the value.
    if (c == '(') in_parens = true;
    if (c == ')') in_parens = false;
    if (c == ',' && !in_parens) break;
  }
  return true;
}

}  // namespace corvane
