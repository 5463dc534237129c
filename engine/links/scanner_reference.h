// A frozen copy of the page walk as it was before its fast paths, kept
// only so that tests and fuzz targets can compare the walk in use with it
// event by event.  Not part of the engine: nothing but tests, fuzz targets
// and benchmarks includes this file.  Everything lives in an anonymous namespace
// so that each including file gets its own copy.  After the copy: a
// recorder of everything a walk reports and a comparison of two walks.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/common/text.h"
#include "engine/links/link_log.h"
#include "engine/links/scanner.h"

namespace corvane::reference_scan {
namespace {

// The byte classes as the walk knew them.
inline bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '`';
}
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }


// Longest tag name tag_name_is reads.
constexpr std::size_t max_tag_name = 250;
// Longest excerpt of a script construct written to the log.
constexpr int max_excerpt = 32;

bool begins_at(std::string_view body, std::size_t pos, std::string_view word) {
  return pos <= body.size() && starts_with_nocase(body.substr(pos), word) != 0;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

std::size_t skip_blanks(std::string_view body, std::size_t q) {
  while (q < body.size() && is_blank(body[q])) ++q;
  return q;
}

std::size_t skip_separators(std::string_view body, std::size_t q) {
  while (q < body.size() && is_separator(body[q])) ++q;
  return q;
}

// The byte before pos is "<" or a separator (nothing stands before the
// first byte, so a name there never matches).
bool opens_name(std::string_view body, std::size_t pos) {
  if (pos == 0 || pos > body.size()) return false;
  const char before = body[pos - 1];
  return before == '<' || is_separator(before);
}

// Ends a value: a byte of 32 or less or of 128 or more (a signed byte test,
// as pages were always scanned), a separator, "#", "<", ">", and inside a
// script "\\".
bool ends_value(char c, bool in_script) {
  if (static_cast<signed char>(c) <= 32) return true;
  if (is_separator(c) || c == '#' || c == '<' || c == '>') return true;
  return in_script && c == '\\';
}

// Where a found construct's value begins, if anything was found.
struct value_origin {
  bool found = false;
  link_kind kind = link_kind::plain_link;
  std::size_t name_start = 0;
  std::size_t value_from = 0;  // where the value steps start skipping
};

// The attribute names by their first letter, in the order they are tried
// at a letter inside a tag ("code" before "codebase").
struct name_pair {
  std::string_view first;
  std::string_view second;
};
constexpr name_pair names_starting_with(char lower) {
  switch (lower) {
    case 'h': return {"href", {}};
    case 's': return {"src", {}};
    case 'l': return {"lowsrc", {}};
    case 'b': return {"background", {}};
    case 'u': return {"url", {}};
    case 'c': return {"code", "codebase"};
    case 'd': return {"dynsrc", {}};
    default: return {};
  }
}

// What a byte means to the walk inside a tag when only attribute names
// and the word "script" are looked for (no index, not the start page).
enum : unsigned char {
  tag_bracket = 1,  // "<" or ">": the walk itself must see it
  tag_opener = 2,   // "<" or a separator: a name may begin after it
  tag_initial = 4,  // the first letter of an attribute name or of "script"
};
struct tag_byte_table {
  unsigned char kind[256] = {};
  constexpr tag_byte_table() {
    kind[static_cast<unsigned char>('<')] = tag_bracket | tag_opener;
    kind[static_cast<unsigned char>('>')] = tag_bracket;
    for (char c : {' ', '\t', '\r', '\n', '"', '\'', '`'}) {
      kind[static_cast<unsigned char>(c)] |= tag_opener;
    }
    for (char c : {'h', 's', 'l', 'b', 'u', 'c', 'd'}) {
      kind[static_cast<unsigned char>(c)] |= tag_initial;
      kind[static_cast<unsigned char>(c - 'a' + 'A')] |= tag_initial;
    }
  }
};
constexpr tag_byte_table tag_bytes;

// Whether the letter after an initial is the second letter of a name that
// begins with that initial ("script" included); a word that fails here
// ("class", "span") matches nothing, so the walk need not stop at it.
bool second_letter_fits(unsigned char initial, unsigned char next) {
  const char second = to_lower_ascii(static_cast<char>(next));
  switch (to_lower_ascii(static_cast<char>(initial))) {
    case 'h': return second == 'r';
    case 's': return second == 'r' || second == 'c';
    case 'l': return second == 'o';
    case 'b': return second == 'a';
    case 'u': return second == 'r';
    case 'c': return second == 'o';
    case 'd': return second == 'y';
    default: return false;
  }
}

// The first position from pos on, inside a tag and outside scripts, where
// the walk could do anything: a "<" or ">", or the first letter of a name
// right after "<" or a separator and followed by a fitting second letter.
// Every other byte there is passed over by the walk without effect, since
// no attribute name and not "script" can begin at it.
bool is_tag_stop(const unsigned char* bytes, std::size_t pos, std::size_t size) {
  const unsigned char kind = tag_bytes.kind[bytes[pos]];
  if (kind & tag_bracket) return true;
  return (kind & tag_initial) && pos > 0 && (tag_bytes.kind[bytes[pos - 1]] & tag_opener) &&
         pos + 1 < size && second_letter_fits(bytes[pos], bytes[pos + 1]);
}

std::size_t next_tag_stop(std::string_view body, std::size_t pos) {
  const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t size = body.size();
#if defined(__SSE2__)
  // Sixteen bytes a step; only the brackets and the initials right after
  // an opener come out of a block, and the initials are then tried one by
  // one as above.
  const auto same = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  if (pos == 0 && size > 0) {
    if (is_tag_stop(bytes, 0, size)) return 0;
    pos = 1;
  }
  // Each block reads the byte before it and the byte after it too.
  for (; pos + 17 <= size; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos - 1));
    const __m128i brackets = _mm_or_si128(same(v, '<'), same(v, '>'));
    __m128i openers = _mm_or_si128(_mm_or_si128(same(before, ' '), same(before, '\t')),
                                   _mm_or_si128(same(before, '\r'), same(before, '\n')));
    openers = _mm_or_si128(openers, _mm_or_si128(same(before, '"'), same(before, '\'')));
    openers = _mm_or_si128(openers, _mm_or_si128(same(before, '`'), same(before, '<')));
    // The initials are letters: a byte ORed with 0x20 equals a small
    // letter only when it is that letter in either case.
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    __m128i initials = _mm_or_si128(_mm_or_si128(same(folded, 'h'), same(folded, 's')),
                                    _mm_or_si128(same(folded, 'l'), same(folded, 'b')));
    initials = _mm_or_si128(initials, _mm_or_si128(same(folded, 'u'), same(folded, 'c')));
    initials = _mm_or_si128(initials, same(folded, 'd'));
    const unsigned bracket_bits = static_cast<unsigned>(_mm_movemask_epi8(brackets));
    unsigned stops = bracket_bits | static_cast<unsigned>(
                                        _mm_movemask_epi8(_mm_and_si128(initials, openers)));
    while (stops != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(stops));
      const std::size_t at = pos + bit;
      if (((bracket_bits >> bit) & 1u) || second_letter_fits(bytes[at], bytes[at + 1])) {
        return at;
      }
      stops &= stops - 1;
    }
  }
#endif
  for (; pos < size; ++pos) {
    if (is_tag_stop(bytes, pos, size)) return pos;
  }
  return size;
}

value_origin try_attributes(const scan_state& state, std::size_t pos) {
  value_origin origin;
  const name_pair candidates = names_starting_with(to_lower_ascii(state.body[pos]));
  for (int which = 0; which < 2; ++which) {
    const std::string_view name = which == 0 ? candidates.first : candidates.second;
    if (name.empty()) break;
    // Most letters after a separator begin other words ("class", "span"):
    // the second letter settles them before the full comparison.
    if (pos + 1 >= state.body.size() || to_lower_ascii(state.body[pos + 1]) != name[1]) continue;
    const std::size_t offset = match_attribute(state.body, pos, name);
    if (offset == 0) continue;
    link_kind kind = link_kind::plain_link;
    if (name == "href" && tag_name_is(state.body, state.tag_start, "base")) {
      kind = link_kind::base_link;
    } else if (name == "code" && tag_name_is(state.body, state.tag_start, "applet")) {
      kind = link_kind::code_link;
    } else if (name == "codebase") {
      // A code base means something only to an applet.
      if (!tag_name_is(state.body, state.tag_start, "applet")) return origin;
      kind = link_kind::codebase_link;
    }
    origin.found = true;
    origin.kind = kind;
    origin.name_start = pos;
    origin.value_from = pos + offset;
    return origin;
  }
  return origin;
}

// A write call or an ".href" assignment at pos inside a script.  A write
// call opens a script string (the walk then goes on inside it); an
// assignment gives a value.
value_origin detect_script_call(scan_state& state, std::size_t& pos,
                                const mirror_options& options) {
  const std::string_view body = state.body;
  value_origin origin;
  std::size_t q = 0;
  char closer = 0;
  bool write_call = false;
  if (begins_at(body, pos, ".write")) {
    q = skip_blanks(body, pos + 6);
    if (q >= body.size() || body[q] != '(') return origin;
    closer = ')';
    write_call = true;
  } else if (begins_at(body, pos, ".href")) {
    q = skip_blanks(body, pos + 5);
    if (q >= body.size() || body[q] != '=') return origin;
    closer = ';';
  } else {
    return origin;
  }
  q = skip_blanks(body, q + 1);
  if (q >= body.size() || !is_quote(body[q])) return origin;
  const char quote = body[q];
  const std::size_t start = q + 1;
  std::size_t end = start;
  // Only an unescaped quote closes the string; a line end or the end of
  // the page means this was no construct we understand.
  while (end < body.size()) {
    const char c = body[end];
    if (c == quote && body[end - 1] != '\\') break;
    if (c == '\r' || c == '\n') return origin;
    ++end;
  }
  if (end >= body.size()) return origin;
  const std::size_t after = skip_blanks(body, end + 1);
  if (after >= body.size() || body[after] != closer) return origin;

  std::size_t excerpt = after - start + 1;
  if (excerpt > static_cast<std::size_t>(max_excerpt)) excerpt = max_excerpt;
  log_link_line(options, link_detail, "active code (%s) detected in javascript: %.*s\r\n",
                write_call ? "parse" : "pickup", static_cast<int>(excerpt), body.data() + start);

  if (write_call) {
    state.in_script_string = 1;
    state.string_quote = quote;
    pos = start;
    return origin;
  }
  // An empty string names no link; the value steps would otherwise skip
  // its closing quote and take the ";" after it.
  if (end == start) return origin;
  origin.found = true;
  origin.name_start = start;
  origin.value_from = start;
  return origin;
}

// An assignment of a quoted text to ".src" at pos inside a script.
value_origin detect_source_assignment(const scan_state& state, std::size_t pos,
                                      const mirror_options& options) {
  const std::string_view body = state.body;
  value_origin origin;
  std::size_t q = skip_separators(body, pos + 4);
  if (q >= body.size() || body[q] != '=') return origin;
  q = skip_blanks(body, q + 1);
  if (q >= body.size() || !is_quote(body[q])) return origin;
  const std::size_t start = q + 1;
  // Either quote ends the text, whichever opened it.
  std::size_t end = start;
  while (end < body.size() && !is_quote(body[end]) && body[end] != '\0') ++end;
  if (end >= body.size()) return origin;
  std::size_t after = end + 1;
  std::size_t spaces = 0;
  while (after < body.size() && body[after] == ' ') {
    ++after;
    ++spaces;
  }
  if (after >= body.size()) return origin;
  const char c = body[after];
  if (c != ';' && c != '\n' && c != '\r') return origin;
  if (end == start) return origin;  // an empty text names no link

  std::size_t excerpt = end - start + spaces;
  if (excerpt > static_cast<std::size_t>(max_excerpt)) excerpt = max_excerpt;
  if (excerpt > body.size() - start) excerpt = body.size() - start;
  log_link_line(options, link_detail, "link detected in javascript: %.*s\r\n",
                static_cast<int>(excerpt), body.data() + start);
  origin.found = true;
  origin.name_start = start;
  origin.value_from = start;
  return origin;
}

// "/script" at pos, with "<" as the nearest byte before it that is not a
// blank, ends a script block ('< /SCRIPT >' included).
bool ends_script(std::string_view body, std::size_t pos) {
  if (!begins_at(body, pos, "/script")) return false;
  std::size_t back = pos;
  while (back > 0) {
    --back;
    if (!is_blank(body[back])) return body[back] == '<';
  }
  return false;
}

// The value steps.  Returns the position of the byte after which the walk
// goes on, and fills value when a value was delimited; kept is false for
// an abandoned value.
std::size_t delimit_value(const scan_state& state, const value_origin& origin,
                          found_value& value, bool& kept) {
  const std::string_view body = state.body;
  const bool in_script = state.in_script != 0;
  kept = false;
  std::size_t q = origin.value_from;
  // The quote that opened the value, once skipped: meeting it again means
  // the value is empty ('href="" class=x'), and what follows the closing
  // quote belongs to the next attribute, not to this value.
  char opened = 0;
  while (q < body.size()) {
    const bool escaped =
        in_script && body[q] == '\\' && q + 1 < body.size() && is_quote(body[q + 1]);
    const char quote = escaped ? body[q + 1] : (is_quote(body[q]) ? body[q] : 0);
    if (quote != 0 && quote == opened) break;
    if (quote != 0 && opened == 0) opened = quote;
    if (escaped) {
      q += 2;
    } else if (is_separator(body[q])) {
      ++q;
    } else {
      break;
    }
  }
  const std::size_t start = q;
  std::size_t end = start;
  const std::size_t limit = start + max_value_length;  // offsets 0 to 1024
  while (end < body.size() && end <= limit && !ends_value(body[end], in_script)) ++end;
  if (end > limit) return start + max_value_length + 1;  // too long: skip past offset 1025
  if (end == start) return end;

  std::string_view text = body.substr(start, end - start);
  while (text.size() >= 2 && text[0] == '.' && text[1] == '/') text.remove_prefix(2);
  if (text.empty()) return end;

  value.kind = origin.kind;
  value.name_start = origin.name_start;
  value.value_start = start;
  value.value_end = end;
  copy_text(value.link_text, text);  // at most 1024 characters: always fits
  kept = true;
  return end;
}

std::size_t match_attribute(std::string_view body, std::size_t pos, std::string_view name) {
  if (!opens_name(body, pos) || !begins_at(body, pos, name)) return 0;
  const std::size_t q = skip_separators(body, pos + name.size());
  if (q >= body.size() || body[q] != '=') return 0;
  return q + 1 - pos;
}

int match_keyword(std::string_view body, std::size_t pos, std::string_view word) {
  if (!opens_name(body, pos) || !begins_at(body, pos, word)) return 0;
  const std::size_t after = pos + word.size();
  if (after < body.size() && (is_letter(body[after]) || is_digit(body[after]))) return 0;
  return 1;
}

int tag_name_is(std::string_view body, std::size_t tag_pos, std::string_view name) {
  if (tag_pos >= body.size()) return 0;
  const std::size_t start = skip_separators(body, tag_pos + 1);
  std::size_t end = start;
  while (end < body.size() && end - start < max_tag_name &&
         (is_letter(body[end]) || is_digit(body[end]) || body[end] == '/')) {
    ++end;
  }
  return equal_nocase(body.substr(start, end - start), name) != 0 ? 1 : 0;
}

bool reference_walk_page(scan_state& state, bool start_page, const mirror_options& options,
               scan_events& events) {
  const std::string_view body = state.body;
  const std::size_t size = body.size();
  found_value value;
  const bool examine_all = events.examines_positions();
  // Without the index and off the start page only names matter in a tag.
  const bool skip_in_tags = !examine_all && !start_page;
  std::size_t pos = 0;
  while (pos < size) {
    const char c = body[pos];
    state.cursor = pos;
    if (c == '<' && !state.in_script) {
      state.in_tag = 1;
      state.tag_start = pos;
      state.applet_codebase[0] = '\0';
      if (!events.at_tag_open(state)) return false;
      // A comment opener is not a tag: the comment is scanned as text, so
      // links inside commented-out markup are still found.
      if (body.compare(pos + 1, 3, "!--") == 0) state.in_tag = 0;
      ++pos;
      continue;
    }
    if (c == '>' && !state.in_script) {
      state.in_tag = 0;
      ++pos;
      continue;
    }
    if (!state.in_tag && !state.in_script) {
      // Plain text: nothing but the next "<" matters.
      const void* next = std::memchr(body.data() + pos + 1, '<', size - pos - 1);
      pos = next ? static_cast<std::size_t>(static_cast<const char*>(next) - body.data()) : size;
      continue;
    }
    if (skip_in_tags && !state.in_script) {
      const std::size_t stop = next_tag_stop(body, pos);
      if (stop != pos) {
        pos = stop;
        continue;
      }
    } else if (skip_in_tags && !state.in_script_string) {
      // In a script, outside its strings, only ".write", ".href", ".src"
      // and "/script" mean anything.
      std::size_t stop = pos;
      while (stop < size && body[stop] != '.' && body[stop] != '/') ++stop;
      if (stop != pos) {
        pos = stop;
        continue;
      }
    }
    if (!is_letter(c) && c != '/' && !state.in_script && !state.in_script_string) {
      ++pos;
      continue;
    }
    // Inside a tag, attribute names and the word "script" only begin after
    // "<" or a separator; elsewhere only the index looks.
    if (!state.in_script && !examine_all && !opens_name(body, pos)) {
      ++pos;
      continue;
    }

    if (examine_all) events.at_examined(state);
    value_origin origin;
    if (start_page) {
      const std::size_t offset = match_attribute(body, pos, "primary");
      if (offset != 0) {
        origin.found = true;
        origin.name_start = pos;
        origin.value_from = pos + offset;
      }
    } else {
      if (state.in_script) {
        if (state.in_script_string) {
          if (c == state.string_quote && body[pos - 1] != '\\') state.in_script_string = 0;
        } else {
          origin = detect_script_call(state, pos, options);
          state.cursor = pos;
        }
      }
      if (!origin.found && ((state.in_tag && !state.in_script) || state.in_script_string)) {
        origin = try_attributes(state, pos);
        if (!origin.found && !state.in_script && (c == 's' || c == 'S') && pos + 1 < size &&
            (body[pos + 1] == 'c' || body[pos + 1] == 'C') && match_keyword(body, pos, "script") &&
            tag_name_is(body, state.tag_start, "script")) {
          state.in_script = 1;
        }
      } else if (!origin.found && state.in_script && !state.in_script_string) {
        if (ends_script(body, pos)) {
          state.in_script = 0;
        } else if (begins_at(body, pos, ".src")) {
          origin = detect_source_assignment(state, pos, options);
        }
      }
    }

    if (origin.found) {
      bool kept = false;
      const std::size_t resume = delimit_value(state, origin, value, kept);
      if (kept) {
        log_link_line(options, link_detail, "link detected in html: %s\r\n", value.link_text);
        state.cursor = value.value_start;
        if (!events.on_value(state, value)) return false;
      }
      pos = resume;
    }
    ++pos;
  }
  state.cursor = size;
  return true;
}

}  // namespace
}  // namespace corvane::reference_scan

namespace corvane::reference_scan {
namespace {

// Everything a walk tells its events, with the walk's state at each call,
// for comparing two walks.
struct walk_event {
  char what = 0;  // 't' at_tag_open, 'x' at_examined, 'v' on_value, 'e' the end
  std::size_t cursor = 0;
  int in_tag = 0;
  std::size_t tag_start = 0;
  int in_script = 0;
  int in_script_string = 0;
  char string_quote = 0;
  char codebase_start = 0;  // applet_codebase[0]
  link_kind kind = link_kind::plain_link;
  std::size_t name_start = 0;
  std::size_t value_start = 0;
  std::size_t value_end = 0;
  std::string text;
  bool operator==(const walk_event&) const = default;
};

inline std::string describe(const walk_event& e) {
  char line[256];
  const int n = std::snprintf(
      line, sizeof line,
      "%c cursor=%zu tag=%d@%zu script=%d string=%d quote=%d codebase0=%d kind=%d name=%zu "
      "value=%zu-%zu ",
      e.what, e.cursor, e.in_tag, e.tag_start, e.in_script, e.in_script_string, e.string_quote,
      e.codebase_start, static_cast<int>(e.kind), e.name_start, e.value_start, e.value_end);
  return std::string(line, n > 0 ? static_cast<std::size_t>(n) : 0) + e.text;
}

// Records every call; ends the walk at call number stop_at (counting from
// 1; 0 never).  A value also writes into applet_codebase, as the pipeline
// does, so that its emptying at every "<" is compared too.  With a table
// of wanted bytes after "<", the recorder either hands it to the walk
// (the walk in use must then leave out the other tags) or, for the
// reference walk, which never asks, leaves those tags out itself.
class event_recorder : public scan_events {
 public:
  event_recorder(bool examine, std::size_t stop_at, const tag_open_filter* wanted,
                 bool filters_itself)
      : examine_(examine), stop_at_(stop_at), wanted_(wanted), filters_itself_(filters_itself) {}
  bool at_tag_open(const scan_state& state) override {
    if (filters_itself_ && wanted_ != nullptr && !wanted_->wants(state.body, state.cursor)) {
      return true;
    }
    return add('t', state);
  }
  const tag_open_filter* tag_opens_wanted() const override {
    return filters_itself_ ? nullptr : wanted_;
  }
  void at_examined(const scan_state& state) override { (void)add('x', state); }
  bool examines_positions() const override { return examine_; }
  bool on_value(scan_state& state, const found_value& value) override {
    walk_event& e = snapshot('v', state);
    e.kind = value.kind;
    e.name_start = value.name_start;
    e.value_start = value.value_start;
    e.value_end = value.value_end;
    e.text = value.link_text;
    copy_text(state.applet_codebase, "c/");
    return !(stop_at_ != 0 && events.size() == stop_at_);
  }
  void finish(bool result, const scan_state& state) {
    walk_event& e = snapshot('e', state);
    e.value_start = result ? 1 : 0;
  }
  std::vector<walk_event> events;

 private:
  walk_event& snapshot(char what, const scan_state& state) {
    walk_event e;
    e.what = what;
    e.cursor = state.cursor;
    e.in_tag = state.in_tag;
    e.tag_start = state.tag_start;
    e.in_script = state.in_script;
    e.in_script_string = state.in_script_string;
    e.string_quote = state.string_quote;
    e.codebase_start = state.applet_codebase[0];
    events.push_back(std::move(e));
    return events.back();
  }
  bool add(char what, const scan_state& state) {
    snapshot(what, state);
    return !(stop_at_ != 0 && events.size() == stop_at_);
  }
  bool examine_;
  std::size_t stop_at_;
  const tag_open_filter* wanted_;
  bool filters_itself_;
};

// The modes a walk runs in: 0 only links, 1 every position examined (the
// local index), 2 the start page.
template <typename walk_function>
std::vector<walk_event> record_walk(walk_function walk, std::string_view page, int mode,
                                    std::size_t stop_at, const tag_open_filter* wanted,
                                    bool filters_itself) {
  scan_state state;
  state.body = page;
  event_recorder recorder(mode == 1, stop_at, wanted, filters_itself);
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  const bool result = walk(state, mode == 2, options, recorder);
  recorder.finish(result, state);
  return std::move(recorder.events);
}

// The first difference between the events of the walk in use and those of
// the reference walk on page, described; empty when they agree.  wanted,
// when not null, is the table of bytes after "<" the events ask for.
inline std::string compare_walks(std::string_view page, int mode, std::size_t stop_at,
                                 const tag_open_filter* wanted = nullptr) {
  const std::vector<walk_event> expected =
      record_walk(reference_walk_page, page, mode, stop_at, wanted, true);
  const std::vector<walk_event> got = record_walk(walk_page, page, mode, stop_at, wanted, false);
  const std::size_t n = expected.size() < got.size() ? expected.size() : got.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!(expected[i] == got[i])) {
      return "mode " + std::to_string(mode) + " stop " + std::to_string(stop_at) + " event " +
             std::to_string(i) + ": expected " + describe(expected[i]) + " / got " +
             describe(got[i]);
    }
  }
  if (expected.size() != got.size()) {
    return "mode " + std::to_string(mode) + ": " + std::to_string(expected.size()) +
           " events expected, " + std::to_string(got.size()) + " got";
  }
  return {};
}

}  // namespace
}  // namespace corvane::reference_scan
