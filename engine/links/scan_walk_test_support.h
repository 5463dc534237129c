// What a page walk tells its events, recorded, and the properties every
// walk must have, for the scanner tests and the walk's fuzz target; the
// same for the CSS scanner (css_check).
//
// A walk runs over a copy of the page in a buffer of exactly its size, so
// that a sanitizer build sees any read past the page's last byte.  The
// checks return a description of the first property that fails, empty
// when all hold, so that a test can print it and a fuzz target abort on it.
// Nothing here walks a page the way the scanner does: the checks compare
// walks of the scanner with each other and with what the rules say of a
// single event (a value is the page's bytes at its place, a tag opens at
// a "<").
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/common/text.h"
#include "engine/links/css_scan.h"
#include "engine/links/scanner.h"
#include "engine/record/mirror_options.h"

namespace corvane::walk_check {

// One call a walk made to its events, with the walk's state at the call.
struct walk_event {
  bool is_value = false;  // on_value, else at_tag_open
  std::size_t cursor = 0;
  int in_tag = 0;
  std::size_t tag_start = 0;
  int in_script = 0;
  int in_script_string = 0;
  bool codebase_empty = true;  // applet_codebase at the call
  link_kind kind = link_kind::plain_link;
  std::size_t name_start = 0;
  std::size_t value_start = 0;
  std::size_t value_end = 0;
  std::string text;
  bool requisite = false;
  bool had_references = false;
  bool style_sheet = false;
  bool operator==(const walk_event&) const = default;
};

inline const char* kind_name(link_kind kind) {
  switch (kind) {
    case link_kind::plain_link: return "plain";
    case link_kind::base_link: return "base";
    case link_kind::code_link: return "code";
    case link_kind::codebase_link: return "codebase";
  }
  return "?";
}

// "<12" for a tag opened at 12; "plain 15 20-26 x.html" for a value whose
// name begins at 15 and whose bytes run from 20 to the byte at 26 that
// ended it, with " script" and " string" when found inside a script and
// inside the string of a write call, " requisite" for a requisite and
// " references" when character references were decoded.
inline std::string brief(const walk_event& e) {
  char line[96];
  if (!e.is_value) {
    std::snprintf(line, sizeof line, "<%zu", e.cursor);
    return line;
  }
  std::snprintf(line, sizeof line, "%s %zu %zu-%zu ", kind_name(e.kind), e.name_start,
                e.value_start, e.value_end);
  std::string text = line + e.text;
  if (e.in_script) text += " script";
  if (e.in_script_string) text += " string";
  if (e.requisite) text += " requisite";
  if (e.had_references) text += " references";
  if (e.style_sheet) text += " style sheet";
  return text;
}

// Everything about an event, for the messages of failed comparisons.
inline std::string describe(const walk_event& e) {
  char line[160];
  std::snprintf(line, sizeof line, " (cursor %zu, tag %d at %zu, script %d/%d, codebase %s)",
                e.cursor, e.in_tag, e.tag_start, e.in_script, e.in_script_string,
                e.codebase_empty ? "empty" : "set");
  return brief(e) + line;
}

enum class walk_mode { links, every_position, start_page };

inline const char* mode_name(walk_mode mode) {
  switch (mode) {
    case walk_mode::links: return "links only";
    case walk_mode::every_position: return "every position";
    case walk_mode::start_page: return "start page";
  }
  return "?";
}

struct walk_setup {
  walk_mode mode = walk_mode::links;
  const tag_open_filter* wanted = nullptr;  // null: every "<"
  std::size_t stop_at = 0;  // the call (counted from 1) whose answer ends the walk; 0 none
  bool requisites = false;  // the options' page_requisites
  bool style_sheet = false;  // walk_style_sheet instead of walk_page
};

struct walk_record {
  std::vector<walk_event> events;
  std::vector<std::size_t> examined;  // every at_examined, by cursor
  bool finished = false;              // walk_page's result
  std::size_t end_cursor = 0;         // state.cursor after the walk
  bool operator==(const walk_record&) const = default;
};

// Records every call.  A value writes into applet_codebase, as the
// pipeline does for a code base, so that its emptying at every "<" shows.
class recording_events : public scan_events {
 public:
  recording_events(const walk_setup& setup, walk_record& record)
      : setup_(setup), record_(record) {}
  bool at_tag_open(const scan_state& state) override {
    record_.events.push_back(snapshot(state));
    return go_on();
  }
  const tag_open_filter* tag_opens_wanted() const override { return setup_.wanted; }
  void at_examined(const scan_state& state) override { record_.examined.push_back(state.cursor); }
  bool examines_positions() const override { return setup_.mode == walk_mode::every_position; }
  bool on_value(scan_state& state, const found_value& value) override {
    walk_event e = snapshot(state);
    e.is_value = true;
    e.kind = value.kind;
    e.name_start = value.name_start;
    e.value_start = value.value_start;
    e.value_end = value.value_end;
    e.text = value.link_text;
    e.requisite = value.requisite;
    e.had_references = value.had_references;
    e.style_sheet = value.style_sheet;
    record_.events.push_back(std::move(e));
    copy_text(state.applet_codebase, "c/");
    return go_on();
  }

 private:
  static walk_event snapshot(const scan_state& state) {
    walk_event e;
    e.cursor = state.cursor;
    e.in_tag = state.in_tag;
    e.tag_start = state.tag_start;
    e.in_script = state.in_script;
    e.in_script_string = state.in_script_string;
    e.codebase_empty = state.applet_codebase[0] == '\0';
    return e;
  }
  bool go_on() const { return setup_.stop_at == 0 || record_.events.size() != setup_.stop_at; }

  const walk_setup& setup_;
  walk_record& record_;
};

// Walks body (not copied) as set up.
inline walk_record record_walk_in_place(std::string_view body, const walk_setup& setup) {
  walk_record record;
  scan_state state;
  state.body = body;
  recording_events events(setup, record);
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  options.page_requisites = setup.requisites;
  record.finished = setup.style_sheet
                        ? walk_style_sheet(state, options, events)
                        : walk_page(state, setup.mode == walk_mode::start_page, options, events);
  record.end_cursor = state.cursor;
  return record;
}

// Walks a copy of page in a buffer of exactly its size.
inline walk_record record_walk(std::string_view page, const walk_setup& setup = {}) {
  const std::vector<char> exact(page.begin(), page.end());
  return record_walk_in_place(std::string_view(exact.data(), exact.size()), setup);
}

inline std::vector<std::string> briefs(const walk_record& record) {
  std::vector<std::string> lines;
  for (const walk_event& e : record.events) lines.push_back(brief(e));
  return lines;
}

// Every position at or after from moved by by (which may be negative).
inline walk_record moved(walk_record record, std::size_t from, std::ptrdiff_t by) {
  const auto move = [&](std::size_t& at) {
    if (at >= from) at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + by);
  };
  for (walk_event& e : record.events) {
    move(e.cursor);
    move(e.tag_start);
    if (!e.is_value) continue;
    move(e.name_start);
    move(e.value_start);
    move(e.value_end);
  }
  for (std::size_t& at : record.examined) move(at);
  move(record.end_cursor);
  return record;
}

// The first difference between two records, described; empty when equal.
inline std::string difference(const walk_record& expected, const walk_record& got) {
  const std::size_t n =
      expected.events.size() < got.events.size() ? expected.events.size() : got.events.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!(expected.events[i] == got.events[i])) {
      return "event " + std::to_string(i) + ": expected " + describe(expected.events[i]) +
             ", got " + describe(got.events[i]);
    }
  }
  if (expected.events.size() != got.events.size()) {
    const auto& longer = expected.events.size() > got.events.size() ? expected : got;
    return std::to_string(expected.events.size()) + " events expected, " +
           std::to_string(got.events.size()) + " got; the first extra: " +
           describe(longer.events[n]);
  }
  if (expected.examined != got.examined) {
    return std::to_string(expected.examined.size()) + " examined positions expected, " +
           std::to_string(got.examined.size()) + " got, or at other places";
  }
  if (expected.finished != got.finished) return "the walk's result differs";
  if (expected.end_cursor != got.end_cursor) return "the cursor after the walk differs";
  return {};
}

// Whether c ends a value: a byte of 32 or less or of 128 or more, a
// separator, "#", "<" or ">", and inside a script "\\".
inline bool ends_value(char c, bool in_script) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 32 || b >= 128 || is_separator(c) || c == '#' || c == '<' || c == '>' ||
         (in_script && c == '\\');
}

// What every event of a walk of page must satisfy on its own: a tag opens
// at a "<" with the code base emptied; a value is the page's bytes from
// its start up to the byte that ended it (or the page's end), none of
// them a byte that ends a value, less any leading "./", at most 1024
// bytes, not empty, with the cursor at its start; the walk goes forward
// only; a walk that no event ended ends with its cursor at the page size.
// The walk for page requisites delimits addresses in CSS and srcset by
// other bytes: there a value's text is its bytes, less any leading "./",
// unless they hold a reference ("&") or a CSS escape ("\").  A style
// sheet's walk opens no tags and marks every value.
inline std::string check_events(std::string_view page, const walk_setup& setup,
                                const walk_record& record) {
  std::size_t previous = 0;
  for (std::size_t i = 0; i < record.events.size(); ++i) {
    const walk_event& e = record.events[i];
    const std::string where = "event " + std::to_string(i) + " " + describe(e) + ": ";
    // In the walk for requisites the "<" that ended a value opens a tag.
    const bool tag_at_value_end =
        setup.requisites && !e.is_value && i > 0 && record.events[i - 1].is_value;
    if (i > 0 && (e.cursor < previous || (e.cursor == previous && !tag_at_value_end))) {
      return where + "the walk went back";
    }
    previous = e.is_value ? e.value_end : e.cursor;
    if (!e.is_value) {
      if (setup.style_sheet) return where + "a tag opened in a style sheet";
      if (e.cursor >= page.size() || page[e.cursor] != '<') return where + "no \"<\" there";
      if (e.in_tag != 1 || e.tag_start != e.cursor) return where + "the tag is not open there";
      if (!e.codebase_empty) return where + "the code base was not emptied";
      if (e.in_script) return where + "a tag opened inside a script";
      continue;
    }
    if (e.name_start > e.value_start || e.value_start >= e.value_end ||
        e.value_end > page.size()) {
      return where + "positions out of order or outside the page";
    }
    if (e.value_end - e.value_start > max_value_length) return where + "too long";
    if (e.cursor != e.value_start) return where + "the cursor is not at the value";
    if (setup.requisites || setup.style_sheet) {
      if (e.text.empty() || e.text.size() > max_value_length) return where + "bad text length";
      if (setup.style_sheet && !e.requisite) return where + "not marked as a requisite";
      if (!setup.requisites && e.had_references) return where + "references in a style sheet";
      if (e.kind != link_kind::plain_link && e.requisite) return where + "a requisite directory";
      std::string_view raw = page.substr(e.value_start, e.value_end - e.value_start);
      while (raw.size() >= 2 && raw[0] == '.' && raw[1] == '/') raw.remove_prefix(2);
      if (e.text != raw && raw.find('&') == raw.npos && raw.find('\\') == raw.npos) {
        return where + "the text is not the page's bytes";
      }
      // Quotes written as references stand between the name and the value.
      const std::string_view around = page.substr(e.name_start, e.value_end - e.name_start);
      if (e.had_references && around.find('&') == around.npos) {
        return where + "references from nowhere";
      }
      continue;
    }
    for (std::size_t at = e.value_start; at < e.value_end; ++at) {
      if (ends_value(page[at], e.in_script != 0)) return where + "holds a byte that ends a value";
    }
    if (e.value_end < page.size() && !ends_value(page[e.value_end], e.in_script != 0)) {
      return where + "ended by a byte that does not end a value";
    }
    std::string_view bytes = page.substr(e.value_start, e.value_end - e.value_start);
    while (bytes.size() >= 2 && bytes[0] == '.' && bytes[1] == '/') bytes.remove_prefix(2);
    if (bytes.empty() || e.text != bytes) return where + "the text is not the page's bytes";
  }
  const bool stopped = setup.stop_at != 0 && record.events.size() == setup.stop_at;
  if (record.finished == stopped) return "the walk's result does not match how it ended";
  if (setup.stop_at != 0 && record.events.size() > setup.stop_at) return "went on after its end";
  if (!stopped && record.end_cursor != page.size()) return "the walk ended before the page did";
  return {};
}

// The same events, moved by k, when k bytes of text without "<" stand in
// front of the page, for every k from 0 to max_shift.
inline std::string check_shifts(std::string_view page, const walk_setup& setup,
                                std::size_t max_shift, std::size_t step = 1) {
  const walk_record plain = record_walk(page, setup);
  for (std::size_t k = 1; k <= max_shift; k += step) {
    const std::string shifted_page = std::string(k, k % 2 ? 'x' : ' ') + std::string(page);
    const walk_record shifted = record_walk(shifted_page, setup);
    const std::string d = difference(moved(plain, 0, static_cast<std::ptrdiff_t>(k)), shifted);
    if (!d.empty()) return "shifted by " + std::to_string(k) + ": " + d;
  }
  return {};
}

// The same events when bytes that could begin a tag or a value follow the
// page in memory: the walk never looks past the page's last byte.
inline std::string check_trailing_bytes(std::string_view page, const walk_setup& setup) {
  const std::string bigger = std::string(page) + "<a href=after.html>\"' src=x>";
  const walk_record inside = record_walk_in_place(std::string_view(bigger).substr(0, page.size()),
                                                  setup);
  const std::string d = difference(record_walk(page, setup), inside);
  return d.empty() ? d : "with bytes after the page: " + d;
}

// The walk for links alone reports what the walk that examines every
// position reports.
inline std::string check_modes_agree(std::string_view page, const walk_setup& setup) {
  walk_setup links = setup;
  links.mode = walk_mode::links;
  walk_setup every = setup;
  every.mode = walk_mode::every_position;
  walk_record examining = record_walk(page, every);
  examining.examined.clear();
  const std::string d = difference(examining, record_walk(page, links));
  return d.empty() ? d : "links only against every position: " + d;
}

// Ended by its events at call k, a walk reports the first k calls of the
// whole walk and nothing after them, for every k.
inline std::string check_stops(std::string_view page, walk_setup setup) {
  setup.stop_at = 0;
  const walk_record whole = record_walk(page, setup);
  for (std::size_t k = 1; k <= whole.events.size(); ++k) {
    setup.stop_at = k;
    const walk_record cut = record_walk(page, setup);
    walk_record expected;
    expected.events.assign(whole.events.begin(), whole.events.begin() + static_cast<long>(k));
    expected.finished = false;
    if (cut.events != expected.events || cut.finished) {
      return "ended at call " + std::to_string(k) + ": " + difference(expected, cut);
    }
  }
  return {};
}

// Events that want only some tags hear of exactly those, and of the same
// values.
inline std::string check_wanted(std::string_view page, walk_setup setup,
                                const tag_open_filter& wanted) {
  setup.wanted = nullptr;
  setup.stop_at = 0;
  walk_record expected = record_walk(page, setup);
  std::vector<walk_event> kept;
  for (const walk_event& e : expected.events) {
    if (e.is_value || wanted.wants(page, e.cursor)) kept.push_back(e);
  }
  expected.events = std::move(kept);
  setup.wanted = &wanted;
  const std::string d = difference(expected, record_walk(page, setup));
  return d.empty() ? d : "with wanted tags: " + d;
}

// The tags the pipeline wants: "/", "h", "H" and "!" after "<", and of the
// closing tags only those going on with "h" or "H".
inline const tag_open_filter& few_tags() {
  static const tag_open_filter table = [] {
    tag_open_filter t;
    for (char c : {'/', 'h', 'H', '!'}) t.second[static_cast<unsigned char>(c)] = true;
    for (char c : {'h', 'H'}) t.after_slash[static_cast<unsigned char>(c)] = true;
    t.narrow_closing = true;
    return t;
  }();
  return table;
}

}  // namespace corvane::walk_check

namespace corvane::css_check {

// One address as css_scan reports it.
struct css_found {
  std::size_t construct_start = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool is_import = false;
  std::string text;
  bool operator==(const css_found&) const = default;
};

// "12-17 a.png" for an address at 12 to 17, with " import" for the string
// of an @import rule.
inline std::string brief(const css_found& f) {
  char line[48];
  std::snprintf(line, sizeof line, "%zu-%zu ", f.start, f.end);
  return line + f.text + (f.is_import ? " import" : "");
}

struct css_record {
  std::vector<css_found> found;
  bool finished = false;
  bool operator==(const css_record&) const = default;
};

// Records every address; the answer to the stop_at-th (counted from 1)
// ends the scan.
class css_recorder final : public css_values {
 public:
  css_recorder(css_record& record, std::size_t stop_at) : record_(record), stop_at_(stop_at) {}
  bool on_css_value(const css_value& value) override {
    css_found f;
    f.construct_start = value.construct_start;
    f.start = value.start;
    f.end = value.end;
    f.is_import = value.is_import;
    f.text.assign(value.text, value.length);
    record_.found.push_back(std::move(f));
    return stop_at_ == 0 || record_.found.size() != stop_at_;
  }

 private:
  css_record& record_;
  std::size_t stop_at_;
};

inline css_record record_css_in_place(std::string_view text, std::size_t stop_at = 0) {
  css_record record;
  css_recorder recorder(record, stop_at);
  record.finished = scan_css(text, recorder);
  return record;
}

// Scans a copy of text in a buffer of exactly its size.
inline css_record record_css(std::string_view text, std::size_t stop_at = 0) {
  const std::vector<char> exact(text.begin(), text.end());
  return record_css_in_place(std::string_view(exact.data(), exact.size()), stop_at);
}

inline bool starts_prefix(const std::vector<css_found>& part, const std::vector<css_found>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The properties of a scan of text: every address lies inside the text
// after its construct, the addresses stand in increasing order without
// overlapping, each text is at most max_value_length bytes, not empty, and
// is its raw bytes unless those hold an escape; the result is the same
// when bytes follow the text in memory; cut anywhere (every place of a
// short text, cuts spread over a long one), the text reports a first part
// of what the whole reports, and so does the whole before more text that
// closes every construct; ended by its values at the k-th, the scan
// reports the first k.
inline std::string check_css(std::string_view text) {
  const css_record whole = record_css(text);
  if (!whole.finished) return "the scan did not finish";
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < whole.found.size(); ++i) {
    const css_found& f = whole.found[i];
    const std::string where = "address " + std::to_string(i) + " " + brief(f) + ": ";
    if (f.construct_start >= f.start || f.start >= f.end || f.end > text.size()) {
      return where + "positions out of order or outside the text";
    }
    if (i > 0 && f.construct_start < previous_end) return where + "overlaps the one before";
    previous_end = f.end;
    if (f.text.empty() || f.text.size() > max_value_length) return where + "bad text length";
    if (f.end - f.start > max_value_length) return where + "too long";
    const char first = text[f.construct_start];
    if (first != (f.is_import ? '@' : 'u') && first != (f.is_import ? '@' : 'U')) {
      return where + "no construct there";
    }
    const std::string_view raw = text.substr(f.start, f.end - f.start);
    if (raw.find('\\') == raw.npos && f.text != raw) return where + "the text is not the bytes";
  }
  const std::string bigger = std::string(text) + "url(after.png) @import 'x'; \\";
  if (!(record_css_in_place(std::string_view(bigger).substr(0, text.size())) == whole)) {
    return "with bytes after the text the result differs";
  }
  const std::string closed = std::string(text) + "\n*/\"')}; url(z.png) /*";
  if (!starts_prefix(whole.found, record_css(closed).found)) {
    return "followed by more text, the text's addresses change";
  }
  const std::size_t cuts = text.size() <= 400 ? text.size() : 64;
  for (std::size_t c = 0; c < cuts; ++c) {
    const std::size_t k = text.size() <= 400 ? c : (text.size() * c) / cuts;
    if (!starts_prefix(record_css(text.substr(0, k)).found, whole.found)) {
      return "cut at " + std::to_string(k) + ", the text reports other addresses";
    }
  }
  for (std::size_t k = 1; k <= whole.found.size() && k <= 8; ++k) {
    const css_record cut = record_css(text, k);
    if (cut.finished || cut.found.size() != k || !starts_prefix(cut.found, whole.found)) {
      return "ended at address " + std::to_string(k) + ", the scan went otherwise";
    }
  }
  return {};
}

}  // namespace corvane::css_check
