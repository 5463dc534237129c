#include "engine/links/scanner.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/common/text.h"
#include "engine/links/attribute_text.h"
#include "engine/links/css_scan.h"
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

// Where a value that value_end ended at end really ends when character
// references are read: a "#" right after "&" begins a reference ("&#47;"),
// not a fragment.
std::size_t past_references(std::string_view body, std::size_t start, std::size_t end,
                            std::size_t stop, bool in_script) {
  while (end < stop && end > start && body[end] == '#' && body[end - 1] == '&') {
    end = value_end(body, end + 1, stop, in_script);
  }
  return end;
}

// The value steps.  Returns the position of the byte after which the walk
// goes on, and fills value when a value was delimited; kept is false for
// an abandoned value.
// With references set (the walk for page requisites) "&#" does not end
// the value and link_text holds the value with its character references
// decoded.
// With keep_dot set (--adjust-extension) a value that is only "./" pieces
// stays as ".": it names the directory, whose saved index page the link
// is to lead to.
std::size_t delimit_value(const scan_state& state, const value_origin& origin,
                          found_value& value, bool& kept, bool references = false,
                          bool keep_dot = false) {
  const std::string_view body = state.body;
  const bool in_script = state.in_script != 0;
  kept = false;
  value.requisite = false;
  value.had_references = false;
  value.style_sheet = false;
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
  if (references) end = past_references(body, start, end, stop, in_script);
  if (end > limit) return start + max_value_length + 1;  // too long: skip past offset 1025
  if (end == start) return end;

  std::string_view text = body.substr(start, end - start);
  char decoded[link_text_size];
  if (references) {
    const decoded_text d = decode_references(text, decoded, sizeof decoded);
    text = std::string_view(decoded, d.length);  // never longer than the raw value
    value.had_references = d.had_references;
  }
  const bool dot_slash = text.size() >= 2 && text[0] == '.' && text[1] == '/';
  while (text.size() >= 2 && text[0] == '.' && text[1] == '/') text.remove_prefix(2);
  if (text.empty() && dot_slash && keep_dot) text = ".";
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
  const std::size_t resume =
      delimit_value(state, origin, value, kept, false, options.adjust_extension);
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

// ---- The walk for page requisites ------------------------------------
//
// With page_requisites the walk also reports what a page loads to display:
// srcset candidates, poster, object data, xlink:href, the src of script
// tags (whose attributes the walk for links passes over as script text),
// the addresses in <style> blocks and style attributes.  A script or style
// block begins at the ">" of its tag; values are read with their
// character references decoded, and a value ended by ">" or "<" leaves
// that byte to close its tag or open the next.

// What the walk for page requisites knows of the current tag, worked out
// once per tag.
struct tag_facts {
  std::size_t tag_start = static_cast<std::size_t>(-1);
  char name[12] = {};  // in small letters; empty when longer or missing
  int rel = -1;        // -1 not looked at; 1 when a rel names a requisite
  bool style = false;  // the rel says "stylesheet"
};

// Whether a rel value names something the page loads to display: a style
// sheet, an icon of any kind, a preload or a manifest.  style tells
// whether it names a style sheet.
bool rel_is_requisite(std::string_view rel, bool& style) {
  style = false;
  bool requisite = false;
  std::size_t at = 0;
  while (at < rel.size()) {
    while (at < rel.size() && is_blank(rel[at])) ++at;
    std::size_t end = at;
    while (end < rel.size() && !is_blank(rel[end])) ++end;
    const std::string_view token = rel.substr(at, end - at);
    if (equal_nocase(token, "stylesheet")) style = true;
    if (style || equal_nocase(token, "preload") || equal_nocase(token, "modulepreload") ||
        equal_nocase(token, "manifest") ||
        (token.size() >= 4 && equal_nocase(token.substr(token.size() - 4), "icon"))) {
      requisite = true;
    }
    at = end;
  }
  return requisite;
}

class requisite_walk {
 public:
  requisite_walk(scan_state& state, const mirror_options& options, scan_events& events,
                 found_value& value)
      : state_(state), options_(options), events_(events), value_(value) {}

  // At a position inside a tag, outside scripts: an attribute that names
  // a link or a requisite.  false when the events ended the walk; pos is
  // where the walk goes on (before its step to the next byte).
  bool name_step(std::size_t& pos) {
    const std::string_view body = state_.body;
    const value_origin origin = try_attributes(state_, pos);
    if (origin.found) return hand_over_value(origin, known_name_requisite(pos), pos);
    std::size_t offset = 0;
    switch (to_lower_ascii(body[pos])) {
      case 's':
        if ((offset = match_attribute(body, pos, "srcset")) != 0) {
          if (!tag_is("img") && !tag_is("source")) return true;
          return srcset_step(pos, pos + offset, pos);
        }
        if ((offset = match_attribute(body, pos, "style")) != 0) {
          return style_step(pos + offset, pos);
        }
        return true;
      case 'p':
        if ((offset = match_attribute(body, pos, "poster")) != 0 && tag_is("video")) {
          return hand_over_value(origin_at(pos, offset), true, pos);
        }
        return true;
      case 'd':
        if ((offset = match_attribute(body, pos, "data")) != 0 && tag_is("object")) {
          return hand_over_value(origin_at(pos, offset), true, pos);
        }
        return true;
      case 'x':
        if ((offset = match_attribute(body, pos, "xlink:href")) != 0) {
          return hand_over_value(origin_at(pos, offset), tag_is("image") || tag_is("use"), pos);
        }
        return true;
      default:
        return true;
    }
  }

  // At the ">" at pos that ends a tag: a script or a style block may
  // begin.  pos becomes where the walk goes on (no step follows).
  bool tag_end(std::size_t& pos) {
    const bool script = tag_is("script");
    const bool style = tag_is("style");
    ++pos;
    if (script) state_.in_script = 1;
    if (!style) return true;
    const std::string_view body = state_.body;
    std::size_t end = pos;
    for (;;) {
      const void* lt = std::memchr(body.data() + end, '<', body.size() - end);
      if (lt == nullptr) {
        end = body.size();
        break;
      }
      end = static_cast<std::size_t>(static_cast<const char*>(lt) - body.data());
      if (end + 1 < body.size() && body[end + 1] == '/' && begins_at(body, end + 2, "style")) {
        break;
      }
      ++end;
    }
    const bool go_on = report_css(pos, body.substr(pos, end - pos), false);
    pos = end;
    return go_on;
  }

  // At "/script" ending a script block: the rest of "</script>" is a tag
  // opened by its "<", so that its ">" closes no script tag.
  void script_end(std::size_t pos) {
    std::size_t back = pos;
    while (back > 0 && body_at(back - 1) != '<') --back;
    state_.in_tag = 1;
    state_.tag_start = back > 0 ? back - 1 : 0;
  }

  // Every address of a style sheet (or of a style block or attribute at
  // base in the page), each a requisite.  html_text: references are read.
  bool report_css(std::size_t base, std::string_view text, bool html_text) {
    css_reporter reporter(*this, base, html_text);
    return scan_css(text, reporter);
  }

 private:
  class css_reporter final : public css_values {
   public:
    css_reporter(requisite_walk& walk, std::size_t base, bool html_text)
        : walk_(walk), base_(base), html_text_(html_text) {}
    bool on_css_value(const css_value& value) override {
      return walk_.css_value_found(base_, value, html_text_);
    }

   private:
    requisite_walk& walk_;
    std::size_t base_;
    bool html_text_;
  };

  char body_at(std::size_t pos) const { return state_.body[pos]; }

  tag_facts& facts() {
    if (facts_.tag_start == state_.tag_start) return facts_;
    facts_ = tag_facts();
    facts_.tag_start = state_.tag_start;
    const std::string_view body = state_.body;
    std::size_t at = state_.tag_start < body.size() ? skip_separators(body, state_.tag_start + 1)
                                                    : body.size();
    std::size_t n = 0;
    while (at < body.size() && (is_letter(body[at]) || is_digit(body[at]) || body[at] == '/')) {
      if (n + 1 >= sizeof facts_.name) {
        n = 0;
        break;
      }
      facts_.name[n++] = to_lower_ascii(body[at++]);
    }
    facts_.name[n] = '\0';
    return facts_;
  }

  bool tag_is(std::string_view name) { return std::string_view(facts().name) == name; }

  // Whether the rel of the current tag names a requisite: its attributes
  // up to the ">" or "<" that ends it, read once per tag.
  bool rel_requisite() {
    tag_facts& f = facts();
    if (f.rel >= 0) return f.rel == 1;
    f.rel = 0;
    const std::string_view body = state_.body;
    for (std::size_t at = f.tag_start + 1; at < body.size(); ++at) {
      const char c = body[at];
      if (c == '>' || c == '<') break;
      if ((c | 0x20) != 'r') continue;
      const std::size_t offset = match_attribute(body, at, "rel");
      if (offset == 0) continue;
      std::size_t start = skip_blanks(body, at + offset);
      const char quote = start < body.size() && is_quote(body[start]) ? body[start++] : 0;
      std::size_t end = start;
      while (end < body.size() && body[end] != '>' && body[end] != '<' &&
             (quote != 0 ? body[end] != quote : !is_blank(body[end]))) {
        ++end;
      }
      f.rel = rel_is_requisite(body.substr(start, end - start), f.style) ? 1 : 0;
      break;
    }
    return f.rel == 1;
  }

  // Whether a value of the attributes the walk for links knows (found at
  // pos) is a requisite, by the attribute and the tag.
  bool known_name_requisite(std::size_t pos) {
    switch (to_lower_ascii(body_at(pos))) {
      case 'h':
        if (tag_is("image") || tag_is("use")) return true;
        return tag_is("link") && rel_requisite();
      case 's':
        return tag_is("img") || tag_is("source") || tag_is("track") || tag_is("audio") ||
               tag_is("video") || tag_is("embed") || tag_is("iframe") || tag_is("script");
      case 'l':
      case 'd':
      case 'b':
        return true;  // lowsrc, dynsrc and background name images
      default:
        return false;  // url (a refresh), code and codebase
    }
  }

  static value_origin origin_at(std::size_t pos, std::size_t offset) {
    value_origin origin;
    origin.found = true;
    origin.name_start = pos;
    origin.value_from = pos + offset;
    return origin;
  }

  bool hand_over_value(const value_origin& origin, bool requisite, std::size_t& pos) {
    bool kept = false;
    std::size_t resume =
        delimit_value(state_, origin, value_, kept, true, options_.adjust_extension);
    if (kept) {
      value_.requisite = requisite;
      value_.style_sheet = requisite && tag_is("link") && facts().style;
      if (!deliver(false)) return false;
    }
    // A ">" that ended the value closes the tag; a "<" opens the next.
    if (resume < state_.body.size() && (body_at(resume) == '>' || body_at(resume) == '<')) {
      --resume;
    }
    pos = resume;
    return true;
  }

  bool deliver(bool from_css) {
    if (options_.log_detail >= link_detail && options_.log) {
      if (from_css) {
        log_link_line(options_, link_detail, "link detected in css: %s\r\n", value_.link_text);
      } else {
        log_link_line(options_, link_detail, "link detected in html: %s\r\n", value_.link_text);
      }
    }
    state_.cursor = value_.value_start;
    return events_.on_value(state_, value_);
  }

  // The bytes of a srcset or style value whose text begins at from: up to
  // its closing quote, or for an unquoted one to a blank; a ">" or "<"
  // ends either.  resume is where the walk goes on before its step.
  struct extent {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t resume = 0;
  };
  extent value_extent(std::size_t from) const {
    const std::string_view body = state_.body;
    extent e;
    std::size_t q = skip_blanks(body, from);
    const char quote = q < body.size() && is_quote(body[q]) ? body[q++] : 0;
    e.start = q;
    while (q < body.size() && body[q] != '>' && body[q] != '<' &&
           (quote != 0 ? body[q] != quote : !is_blank(body[q]))) {
      ++q;
    }
    e.end = q;
    e.resume = quote != 0 && q < body.size() && body[q] == quote ? q : q - 1;
    return e;
  }

  bool srcset_step(std::size_t name_start, std::size_t from, std::size_t& pos) {
    const std::string_view body = state_.body;
    const extent e = value_extent(from);
    const std::string_view candidates = body.substr(e.start, e.end - e.start);
    std::size_t at = 0;
    std::size_t url_start = 0;
    std::size_t url_end = 0;
    while (next_srcset_candidate(candidates, at, url_start, url_end)) {
      const std::size_t start = e.start + url_start;
      const std::size_t stop = e.start + url_end;
      // The address ends where a value ends (a fragment's "#"), as in
      // every other attribute.
      const std::size_t end = past_references(body, start, value_end(body, start, stop, false),
                                              stop, false);
      if (end == start || end - start > max_value_length) continue;
      if (!attribute_value_found(name_start, start, end)) return false;
    }
    pos = e.resume;
    return true;
  }

  bool style_step(std::size_t from, std::size_t& pos) {
    const extent e = value_extent(from);
    if (!report_css(e.start, state_.body.substr(e.start, e.end - e.start), true)) return false;
    pos = e.resume;
    return true;
  }

  // A requisite whose raw text stands at start to end of the page.
  bool attribute_value_found(std::size_t name_start, std::size_t start, std::size_t end) {
    char decoded[link_text_size];
    const decoded_text d =
        decode_references(state_.body.substr(start, end - start), decoded, sizeof decoded);
    std::string_view text(decoded, d.length);
    while (text.size() >= 2 && text[0] == '.' && text[1] == '/') text.remove_prefix(2);
    if (text.empty()) return true;
    fill(name_start, start, end, text, d.had_references);
    return deliver(false);
  }

  void fill(std::size_t name_start, std::size_t start, std::size_t end, std::string_view text,
            bool had_references) {
    value_.kind = link_kind::plain_link;
    value_.name_start = name_start;
    value_.value_start = start;
    value_.value_end = end;
    value_.requisite = true;
    value_.had_references = had_references;
    value_.style_sheet = false;
    copy_text(value_.link_text, text);
  }

  // An address the CSS scanner found at base + value.start of the page.
  bool css_value_found(std::size_t base, const css_value& value, bool html_text) {
    const std::string_view body = state_.body;
    std::size_t start = base + value.start;
    std::size_t end = base + value.end;
    char decoded[link_text_size];
    std::string_view text(value.text, value.length);
    bool had_references = false;
    const std::string_view raw = body.substr(start, end - start);
    if (html_text && raw.find('&') != std::string_view::npos) {
      const decoded_text d = decode_references(raw, decoded, sizeof decoded);
      text = std::string_view(decoded, d.length);
      had_references = d.had_references;
      // url(&quot;a.png&quot;): quotes written as references still quote.
      std::uint32_t open = 0;
      std::uint32_t close = 0;
      const std::size_t opening = reference_at(raw, 0, open);
      const std::size_t last = raw.rfind('&');
      const std::size_t closing = last > 0 ? reference_at(raw, last, close) : 0;
      if (opening != 0 && closing != 0 && last >= opening && last + closing == raw.size() &&
          (open == '"' || open == '\'') && close == open && text.size() >= 2) {
        start += opening;
        end = base + value.start + last;
        text = text.substr(1, text.size() - 2);
      }
    }
    // A fragment stays in the page ("font.svg#icon", "url(#filter)").
    for (std::size_t at = start; at < end; ++at) {
      if (body[at] == '#' && !(html_text && at > start && body[at - 1] == '&')) {
        end = at;
        break;
      }
    }
    text = text.substr(0, text.find('#'));
    while (text.size() >= 2 && text[0] == '.' && text[1] == '/') text.remove_prefix(2);
    if (text.empty() || end <= start) return true;
    fill(base + value.construct_start, start, end, text, had_references);
    value_.style_sheet = value.is_import;
    return deliver(true);
  }

  scan_state& state_;
  const mirror_options& options_;
  scan_events& events_;
  found_value& value_;
  tag_facts facts_;
};

// The walk that examines every position inside tags and scripts, for the
// local index and for the start page.
// With requisites set, the walk for page requisites (never the start
// page).
template <bool requisites>
bool walk_every_position(scan_state& state, bool start_page, bool examine_all,
                         const mirror_options& options, scan_events& events) {
  const std::string_view body = state.body;
  const std::size_t size = body.size();
  found_value value;
  requisite_walk more(state, options, events, value);
  const tag_open_filter* const wanted = events.tag_opens_wanted();
  std::size_t pos = 0;
  while (pos < size) {
    if constexpr (requisites) {
      // Scripts from one stop to the next, as the walk for links goes.
      if (!examine_all && state.in_script) {
        if (!script_step(state, pos, options, events, value)) return false;
        if (!state.in_script) more.script_end(pos - 1);
        continue;
      }
    }
    const char c = body[pos];
    state.cursor = pos;
    if (c == '<' && !state.in_script) {
      if (!open_tag(state, pos, wanted, events)) return false;
      ++pos;
      continue;
    }
    if (c == '>' && !state.in_script) {
      if constexpr (requisites) {
        if (state.in_tag) {
          state.in_tag = 0;
          if (!more.tag_end(pos)) return false;
          continue;
        }
      }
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
        if constexpr (requisites) {
          if (!state.in_script) {
            if (!more.name_step(pos)) return false;
            ++pos;
            continue;
          }
        }
        origin = try_attributes(state, pos);
        if (!origin.found && !state.in_script && (c == 's' || c == 'S') && pos + 1 < size &&
            (body[pos + 1] == 'c' || body[pos + 1] == 'C') && match_keyword(body, pos, "script") &&
            tag_name_is(body, state.tag_start, "script")) {
          state.in_script = 1;
        }
      } else if (!origin.found && state.in_script && !state.in_script_string) {
        if (ends_script(body, pos)) {
          state.in_script = 0;
          if constexpr (requisites) more.script_end(pos);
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
  if (!start_page && options.page_requisites) {
    return walk_every_position<true>(state, false, examine_all, options, events);
  }
  if (!start_page && !examine_all) return walk_for_links(state, options, events);
  return walk_every_position<false>(state, start_page, examine_all, options, events);
}

bool walk_style_sheet(scan_state& state, const mirror_options& options, scan_events& events) {
  found_value value;
  requisite_walk walk(state, options, events, value);
  if (!walk.report_css(0, state.body, false)) return false;
  state.cursor = state.body.size();
  return true;
}

}  // namespace corvane
