#include "engine/links/scanner.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/common/text.h"
#include "engine/links/link_log.h"
#include "engine/links/scan_stops.h"

namespace corvane {
namespace {

using namespace scan_stops;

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

// Where a found construct's value begins, if anything was found.
struct value_origin {
  bool found = false;
  link_kind kind = link_kind::plain_link;
  std::size_t name_start = 0;
  std::size_t value_from = 0;  // where the value steps start skipping
};

// The attribute names, each in 16 bytes (the rest zero) so that a name
// can be compared in one step.
constexpr char name_href[16] = "href";
constexpr char name_src[16] = "src";
constexpr char name_lowsrc[16] = "lowsrc";
constexpr char name_background[16] = "background";
constexpr char name_url[16] = "url";
constexpr char name_code[16] = "code";
constexpr char name_codebase[16] = "codebase";
constexpr char name_dynsrc[16] = "dynsrc";

// The attribute names by their first letter (in the order of the initial
// bits), in the order they are tried at a letter inside a tag ("code"
// before "codebase").
struct name_pair {
  std::string_view first;
  std::string_view second;
};
constexpr name_pair names_by_initial[7] = {
    {{name_href, 4}, {}},   {{name_src, 3}, {}},
    {{name_lowsrc, 6}, {}}, {{name_background, 10}, {}},
    {{name_url, 3}, {}},    {{name_code, 4}, {name_codebase, 8}},
    {{name_dynsrc, 6}, {}},
};

// Whether name (all small letters, in 16 readable bytes) stands at pos,
// letter case ignored: a byte ORed with 0x20 equals a small letter only
// when it is that letter in either case.
bool name_at(std::string_view body, std::size_t pos, std::string_view name) {
  if (pos > body.size() || body.size() - pos < name.size()) return false;
#if defined(__SSE2__)
  if (body.size() - pos >= 16) {
    const __m128i text = _mm_or_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(body.data() + pos)), _mm_set1_epi8(0x20));
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data()));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, word)));
    const unsigned all = (1u << name.size()) - 1;
    return (same & all) == all;
  }
#endif
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(body[pos + i]) | 0x20) != static_cast<unsigned char>(name[i])) {
      return false;
    }
  }
  return true;
}

value_origin try_attributes(const scan_state& state, std::size_t pos) {
  const std::string_view body = state.body;
  value_origin origin;
  const unsigned char initial = byte_table.initial[static_cast<unsigned char>(body[pos])];
  if (initial == 0 || pos + 1 >= body.size() || !opens_name(body, pos)) return origin;
  const name_pair& candidates = names_by_initial[__builtin_ctz(initial)];
  const char second = to_lower_ascii(body[pos + 1]);
  for (int which = 0; which < 2; ++which) {
    const std::string_view name = which == 0 ? candidates.first : candidates.second;
    if (name.empty()) break;
    // Most letters after a separator begin other words ("class", "span"):
    // the second letter settles them before the full comparison.
    if (second != name[1] || !name_at(body, pos, name)) continue;
    const std::size_t q = skip_separators(body, pos + name.size());
    if (q >= body.size() || body[q] != '=') continue;
    link_kind kind = link_kind::plain_link;
    if (initial == initial_h && tag_name_is(body, state.tag_start, "base")) {
      kind = link_kind::base_link;
    } else if (initial == initial_c && which == 0 &&
               tag_name_is(body, state.tag_start, "applet")) {
      kind = link_kind::code_link;
    } else if (initial == initial_c && which == 1) {
      // A code base means something only to an applet.
      if (!tag_name_is(body, state.tag_start, "applet")) return origin;
      kind = link_kind::codebase_link;
    }
    origin.found = true;
    origin.kind = kind;
    origin.name_start = pos;
    origin.value_from = q + 1;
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

// The first byte from start on, before stop, that ends a value; stop when
// none does.
std::size_t value_end(std::string_view body, std::size_t start, std::size_t stop,
                      bool in_script) {
  const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(body.data());
  std::size_t end = start;
#if defined(__SSE2__)
  // Sixteen bytes a step: a byte of 32 or less or of 128 or more is one
  // that is not greater than 32 as a signed byte.
  const auto same = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i backslash = in_script ? _mm_set1_epi8('\\') : _mm_set1_epi8('"');
  for (; end + 16 <= stop; end += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + end));
    __m128i ends = _mm_cmpeq_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(32)), _mm_setzero_si128());
    ends = _mm_or_si128(ends, _mm_or_si128(same(v, '"'), same(v, '\'')));
    ends = _mm_or_si128(ends, _mm_or_si128(same(v, '`'), same(v, '#')));
    ends = _mm_or_si128(ends, _mm_or_si128(same(v, '<'), same(v, '>')));
    ends = _mm_or_si128(ends, _mm_cmpeq_epi8(v, backslash));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (m != 0) return end + static_cast<std::size_t>(__builtin_ctz(m));
  }
#endif
  const unsigned char ends = in_script ? byte_ends_script_value : byte_ends_value;
  while (end < stop && !(byte_table.kind[bytes[end]] & ends)) ++end;
  return end;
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
  const std::size_t stop = limit < body.size() ? limit + 1 : body.size();
  end = value_end(body, start, stop, in_script);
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

}  // namespace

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
  if (tag_pos >= body.size() || name.empty()) return 0;
  const std::size_t start = skip_separators(body, tag_pos + 1);
  // Most tags are settled by their first letter ("<a href" is no base).
  if (start >= body.size() || to_lower_ascii(body[start]) != to_lower_ascii(name[0])) return 0;
  std::size_t end = start;
  while (end < body.size() && end - start < max_tag_name &&
         (is_letter(body[end]) || is_digit(body[end]) || body[end] == '/')) {
    ++end;
  }
  return equal_nocase(body.substr(start, end - start), name) != 0 ? 1 : 0;
}

namespace {

// Delimits the value of a found construct, logs it and hands it to the
// events.  Returns false when the events ended the walk; otherwise pos is
// where the walk goes on (before its step to the next byte).
bool hand_over(scan_state& state, const value_origin& origin, const mirror_options& options,
               scan_events& events, found_value& value, std::size_t& pos) {
  bool kept = false;
  const std::size_t resume = delimit_value(state, origin, value, kept);
  if (kept) {
    // The test is the log's own, made here so that the call is spared for
    // every value when nothing is logged.
    if (options.log_detail >= link_detail && options.log) {
      log_link_line(options, link_detail, "link detected in html: %s\r\n", value.link_text);
    }
    state.cursor = value.value_start;
    if (!events.on_value(state, value)) return false;
  }
  pos = resume;
  return true;
}

// Whether the events want at_tag_open for the "<" at pos.
bool tag_open_wanted(const tag_open_filter* wanted, std::string_view body, std::size_t pos) {
  return wanted == nullptr || wanted->wants(body, pos);
}

// At a "<" outside scripts.  Returns false when at_tag_open ended the walk.
bool open_tag(scan_state& state, std::size_t pos, const tag_open_filter* wanted,
              scan_events& events) {
  const std::string_view body = state.body;
  state.cursor = pos;
  state.in_tag = 1;
  state.tag_start = pos;
  state.applet_codebase[0] = '\0';
  if (tag_open_wanted(wanted, body, pos) && !events.at_tag_open(state)) return false;
  // A comment opener is not a tag: the comment is scanned as text, so
  // links inside commented-out markup are still found.
  if (pos + 3 < body.size() && body[pos + 1] == '!' && body[pos + 2] == '-' &&
      body[pos + 3] == '-') {
    state.in_tag = 0;
  }
  return true;
}

// At a name stop inside a tag, outside scripts: an attribute that names a
// link, or the word "script" in a script tag.  Returns false when the
// events ended the walk; pos is where the walk goes on.
bool name_step(scan_state& state, std::size_t& pos, const mirror_options& options,
               scan_events& events, found_value& value) {
  const std::string_view body = state.body;
  state.cursor = pos;
  const value_origin origin = try_attributes(state, pos);
  if (origin.found) {
    if (!hand_over(state, origin, options, events, value, pos)) return false;
  } else {
    const char c = body[pos];
    if ((c == 's' || c == 'S') && (body[pos + 1] == 'c' || body[pos + 1] == 'C') &&
        match_keyword(body, pos, "script") && tag_name_is(body, state.tag_start, "script")) {
      state.in_script = 1;
    }
  }
  ++pos;
  return true;
}

// Inside a script: from pos to the next stop, what happens there, and the
// step past it.  Outside the strings of write calls only ".write",
// ".href", ".src" and "/script" mean anything; inside one, its quote and
// the positions where a name may begin.  Returns false when the events
// ended the walk.
bool script_step(scan_state& state, std::size_t& pos, const mirror_options& options,
                 scan_events& events, found_value& value) {
  const std::string_view body = state.body;
  value_origin origin;
  if (!state.in_script_string) {
    pos = next_script_stop(body, pos);
    if (pos >= body.size()) return true;
    state.cursor = pos;
    origin = detect_script_call(state, pos, options);
    state.cursor = pos;
    if (origin.found) {
      // An assignment to ".href".
    } else if (state.in_script_string) {
      // A write call: its string begins at pos.
      origin = try_attributes(state, pos);
    } else if (ends_script(body, pos)) {
      state.in_script = 0;
    } else if (begins_at(body, pos, ".src")) {
      origin = detect_source_assignment(state, pos, options);
    }
  } else {
    pos = next_string_stop(body, pos, state.string_quote);
    if (pos >= body.size()) return true;
    state.cursor = pos;
    if (body[pos] == state.string_quote) {
      if (body[pos - 1] != '\\') state.in_script_string = 0;
    } else {
      origin = try_attributes(state, pos);
    }
  }
  if (origin.found && !hand_over(state, origin, options, events, value, pos)) return false;
  ++pos;
  return true;
}

// The walk when only link values matter (no index, not the start page):
// from one stop to the next.  In text only "<" matters; in a tag "<",
// ">" and the positions where a name may begin; scripts as script_step
// says.  Every byte passed over is one the byte-by-byte walk would have
// passed over without effect.
bool walk_for_links(scan_state& state, const mirror_options& options, scan_events& events) {
  const std::string_view body = state.body;
  const std::size_t size = body.size();
  found_value value;
  const tag_open_filter* const wanted = events.tag_opens_wanted();
  stop_finder stops(body);
  std::size_t pos = 0;
  while (pos < size) {
    if (state.in_script) {
      if (!script_step(state, pos, options, events, value)) return false;
      continue;
    }
    if (!state.in_tag) {
      pos = stops.next_open(pos);
      if (pos >= size) break;
    } else {
      pos = stops.next_tag_stop(pos);
      if (pos >= size) break;
      const char c = body[pos];
      if (c == '>') {
        state.in_tag = 0;
        ++pos;
        continue;
      }
      if (c != '<') {
        if (!name_step(state, pos, options, events, value)) return false;
        continue;
      }
    }
    // Tags and the text between them, from the "<" at pos to the next
    // name stop: nothing else happens there.
    for (;;) {
      state.cursor = pos;
      state.in_tag = 1;
      state.tag_start = pos;
      state.applet_codebase[0] = '\0';
      if (tag_open_wanted(wanted, body, pos) && !events.at_tag_open(state)) return false;
      // A comment opener is not a tag (see open_tag).
      if (pos + 3 < size && body[pos + 1] == '!' && body[pos + 2] == '-' &&
          body[pos + 3] == '-') {
        state.in_tag = 0;
        pos = stops.next_open(pos + 1);
        if (pos >= size) break;
        continue;
      }
      pos = stops.next_tag_stop(pos + 1);
      if (pos >= size) break;
      const char c = body[pos];
      if (c == '>') {
        // The tag ends; the text after it runs to the next "<".
        state.in_tag = 0;
        pos = stops.next_open(pos + 1);
        if (pos >= size) break;
      } else if (c != '<') {
        break;
      }
    }
    if (pos >= size) break;
    if (!name_step(state, pos, options, events, value)) return false;
  }
  state.cursor = size;
  return true;
}

// The walk that examines every position inside tags and scripts, for the
// local index and for the start page.
bool walk_every_position(scan_state& state, bool start_page, bool examine_all,
                         const mirror_options& options, scan_events& events) {
  const std::string_view body = state.body;
  const std::size_t size = body.size();
  found_value value;
  const tag_open_filter* const wanted = events.tag_opens_wanted();
  std::size_t pos = 0;
  while (pos < size) {
    const char c = body[pos];
    state.cursor = pos;
    if (c == '<' && !state.in_script) {
      if (!open_tag(state, pos, wanted, events)) return false;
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

    if (origin.found && !hand_over(state, origin, options, events, value, pos)) return false;
    ++pos;
  }
  state.cursor = size;
  return true;
}

}  // namespace

bool walk_page(scan_state& state, bool start_page, const mirror_options& options,
               scan_events& events) {
  const bool examine_all = events.examines_positions();
  if (!start_page && !examine_all) return walk_for_links(state, options, events);
  return walk_every_position(state, start_page, examine_all, options, events);
}

}  // namespace corvane
