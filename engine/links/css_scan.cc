#include "engine/links/css_scan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/links/attribute_text.h"

namespace corvane {
namespace {

// What bytes mean to the scanner.
enum : unsigned char {
  css_stop = 1,       // may begin something: "/" (a comment), quotes, "(", "@", "\\"
  css_ident = 2,      // may stand in an identifier
  css_space = 4,      // white space
  css_bad_in_url = 8  // spoils an unquoted url(: quotes, "(" and control bytes
};

struct css_tables {
  unsigned char kind[256] = {};
  constexpr css_tables() {
    for (char c : {'/', '"', '\'', '(', '@', '\\'}) kind[static_cast<unsigned char>(c)] |= css_stop;
    for (int c = 0; c < 256; ++c) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (letter || (c >= '0' && c <= '9') || c == '-' || c == '_' || c >= 128) {
        kind[c] |= css_ident;
      }
      if (c <= 8 || c == 11 || (c >= 14 && c <= 31) || c == 127) kind[c] |= css_bad_in_url;
    }
    for (char c : {' ', '\t', '\n', '\r', '\f'}) kind[static_cast<unsigned char>(c)] |= css_space;
    for (char c : {'"', '\'', '('}) kind[static_cast<unsigned char>(c)] |= css_bad_in_url;
  }
};
constexpr css_tables css_table;

bool has(char c, unsigned char what) {
  return (css_table.kind[static_cast<unsigned char>(c)] & what) != 0;
}

bool is_newline(char c) { return c == '\n' || c == '\r' || c == '\f'; }

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The first byte at pos or after it that may begin something; the text's
// size when none.
std::size_t next_stop(std::string_view text, std::size_t pos) {
  const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
#if defined(__SSE2__)
  const auto same = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; pos + 16 <= size; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
    __m128i m = _mm_or_si128(same(v, '/'), same(v, '"'));
    m = _mm_or_si128(m, _mm_or_si128(same(v, '\''), same(v, '(')));
    m = _mm_or_si128(m, _mm_or_si128(same(v, '@'), same(v, '\\')));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(m));
    if (bits != 0) return pos + static_cast<std::size_t>(__builtin_ctz(bits));
  }
#endif
  while (pos < size && !(css_table.kind[bytes[pos]] & css_stop)) ++pos;
  return pos;
}

// The address being gathered: its decoded text, bounded.
struct gathered {
  css_value& value;
  bool too_long = false;
  void put(const char* bytes, std::size_t n) {
    if (too_long || value.length + n > max_value_length) {
      too_long = true;
      return;
    }
    std::memcpy(value.text + value.length, bytes, n);
    value.length += n;
  }
};

// Decodes the escape whose "\\" is at pos (a byte other than a line end
// follows it) and returns the position after it: up to six hex digits and
// one white space after them, or the one byte.
std::size_t take_escape(std::string_view text, std::size_t pos, gathered& out) {
  std::size_t q = pos + 1;
  if (!is_hex(text[q])) {
    out.put(&text[q], 1);
    return q + 1;
  }
  std::uint32_t code = 0;
  const std::size_t limit = q + 6;
  while (q < text.size() && q < limit && is_hex(text[q])) {
    const char c = text[q];
    code = code * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    ++q;
  }
  if (q < text.size() && has(text[q], css_space)) {
    // "\r\n" counts as one white space.
    q += text[q] == '\r' && q + 1 < text.size() && text[q + 1] == '\n' ? 2 : 1;
  }
  char bytes[4];
  out.put(bytes, put_utf8(code, bytes));
  return q;
}

// The string whose quote is at pos.  Returns the position after its
// closing quote, and sets closed; unclosed (a line end or the text's end
// first), the position where the scan goes on.  The text is gathered when
// out is given.
std::size_t take_string(std::string_view text, std::size_t pos, bool& closed, gathered* out) {
  const char quote = text[pos];
  const std::size_t size = text.size();
  std::size_t q = pos + 1;
  closed = false;
  while (q < size) {
    // The run of plain bytes up to the next quote, escape or line end.
    std::size_t run = q;
    while (run < size && text[run] != quote && text[run] != '\\' && !is_newline(text[run])) ++run;
    if (out != nullptr && run > q) out->put(text.data() + q, run - q);
    q = run;
    if (q >= size) return size;
    const char c = text[q];
    if (c == quote) {
      closed = true;
      return q + 1;
    }
    if (is_newline(c)) return q;  // a bad string: the line end is read again
    // An escape; "\\" before a line end continues the string on the next line.
    if (q + 1 >= size) return size;
    if (is_newline(text[q + 1])) {
      q += text[q + 1] == '\r' && q + 2 < size && text[q + 2] == '\n' ? 3 : 2;
      continue;
    }
    if (out != nullptr) {
      q = take_escape(text, q, *out);
    } else {
      q += 2;
    }
  }
  return size;
}

// What remains of a spoilt url(: up to its ")" (escapes passed over).
std::size_t skip_bad_url(std::string_view text, std::size_t q) {
  while (q < text.size() && text[q] != ')') q += text[q] == '\\' && q + 1 < text.size() ? 2 : 1;
  return q < text.size() ? q + 1 : q;
}

class css_scanner {
 public:
  css_scanner(std::string_view text, css_values& values) : text_(text), values_(values) {}

  bool run() {
    const std::size_t size = text_.size();
    std::size_t pos = 0;
    while ((pos = next_stop(text_, pos)) < size) {
      const char c = text_[pos];
      if (c == '/') {
        if (pos + 1 < size && text_[pos + 1] == '*') {
          pos = end_of_comment(pos + 2);
        } else {
          ++pos;
        }
      } else if (c == '"' || c == '\'') {
        bool closed = false;
        pos = take_string(text_, pos, closed, nullptr);
      } else if (c == '\\') {
        // An escaped byte begins nothing ("\(" or "\"").
        pos += 2;
      } else if (c == '(') {
        if (!url_function_before(pos)) {
          ++pos;
          continue;
        }
        if (!take_url(pos - 3, pos + 1, pos)) return false;
      } else {
        if (!take_import(pos, pos)) return false;
      }
    }
    return true;
  }

 private:
  std::size_t end_of_comment(std::size_t q) const {
    const std::size_t size = text_.size();
    while (q < size) {
      const void* star = std::memchr(text_.data() + q, '*', size - q);
      if (star == nullptr) return size;
      q = static_cast<std::size_t>(static_cast<const char*>(star) - text_.data()) + 1;
      if (q < size && text_[q] == '/') return q + 1;
    }
    return size;
  }

  // "url" (either case) stands right before the "(" at pos as a whole
  // identifier: "myurl(" and "-url(" are other functions.
  bool url_function_before(std::size_t pos) const {
    if (pos < 3) return false;
    const auto lower = [&](std::size_t at) { return static_cast<char>(text_[at] | 0x20); };
    if (lower(pos - 3) != 'u' || lower(pos - 2) != 'r' || lower(pos - 1) != 'l') return false;
    return pos == 3 || (!has(text_[pos - 4], css_ident) && text_[pos - 4] != '\\');
  }

  std::size_t skip_spaces(std::size_t q) const {
    while (q < text_.size() && has(text_[q], css_space)) ++q;
    return q;
  }

  bool report(css_value& value, const gathered& out) {
    if (value.end == value.start) return true;  // an empty address names nothing
    if (out.too_long || value.end - value.start > max_value_length) return true;
    // A zero byte would cut the text short; no server names a file so.
    if (std::memchr(value.text, '\0', value.length) != nullptr) return true;
    value.text[value.length] = '\0';
    return values_.on_css_value(value);
  }

  // The url( whose "u" is at construct and whose "(" ends just before q.
  // next is where the scan goes on.  false when values ended the scan.
  bool take_url(std::size_t construct, std::size_t q, std::size_t& next) {
    const std::size_t size = text_.size();
    q = skip_spaces(q);
    next = q;
    if (q >= size) return true;
    css_value value;
    value.construct_start = construct;
    gathered out{value};
    if (text_[q] == '"' || text_[q] == '\'') {
      bool closed = false;
      next = take_string(text_, q, closed, &out);
      if (!closed) return true;
      value.start = q + 1;
      value.end = next - 1;
      return report(value, out);
    }
    value.start = q;
    while (q < size) {
      const char c = text_[q];
      if (c == ')' || has(c, css_space)) break;
      if (has(c, css_bad_in_url)) {
        next = skip_bad_url(text_, q);
        return true;
      }
      if (c == '\\') {
        if (q + 1 >= size) {
          next = size;
          return true;
        }
        if (is_newline(text_[q + 1])) {
          next = skip_bad_url(text_, q);
          return true;
        }
        q = take_escape(text_, q, out);
        continue;
      }
      // The plain run at once.
      std::size_t run = q + 1;
      while (run < size && !has(text_[run], css_space | css_bad_in_url) && text_[run] != ')' &&
             text_[run] != '\\') {
        ++run;
      }
      out.put(text_.data() + q, run - q);
      q = run;
    }
    value.end = q;
    const std::size_t close = skip_spaces(q);
    if (close >= size) {
      next = size;
      return true;
    }
    if (text_[close] != ')') {
      next = skip_bad_url(text_, close);
      return true;
    }
    next = close + 1;
    return report(value, out);
  }

  // The "@" at pos: the string of an @import rule.
  bool take_import(std::size_t pos, std::size_t& next) {
    next = pos + 1;
    static constexpr std::string_view word = "import";
    if (text_.size() - next < word.size()) return true;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if ((text_[next + i] | 0x20) != word[i]) return true;
    }
    std::size_t q = next + word.size();
    if (q < text_.size() && (has(text_[q], css_ident) || text_[q] == '\\')) return true;
    q = skip_spaces(q);
    next = q;
    if (q >= text_.size() || (text_[q] != '"' && text_[q] != '\'')) return true;
    css_value value;
    value.construct_start = pos;
    value.is_import = true;
    gathered out{value};
    bool closed = false;
    next = take_string(text_, q, closed, &out);
    if (!closed) return true;
    value.start = q + 1;
    value.end = next - 1;
    return report(value, out);
  }

  std::string_view text_;
  css_values& values_;
};

}  // namespace

bool scan_css(std::string_view text, css_values& values) {
  css_scanner scanner(text, values);
  return scanner.run();
}

}  // namespace corvane
