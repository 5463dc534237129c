// The HTML scanner: one walk over a received page that finds link values.
//
// The scanner is not an HTML parser.  It knows tags only by "<" and ">",
// eight attribute names, the name of the current tag and three script
// patterns (a write call, an assignment to ".href" and one to ".src");
// everything else is text.  For each value it finds it delimits the value,
// copies it out and hands it to the caller's scan_events, which resolve,
// judge, record and rewrite it; the walk then resumes just after the byte
// that ended the value.  The walk visits every byte once, with no going
// back except a short look behind "/script".  When only links matter (no
// local index, not the start page) it marks the "<", the ">" and the
// places where a name may begin 64 bytes at a time and goes from one mark
// to the next; the events it reports are those of the walk that examines
// every position, which serves the local index and the start page.
//
// With the options' page_requisites the walk also reports what a page
// loads to display: the candidates of srcset, poster, object data,
// xlink:href, the src of script tags, and the addresses in <style> blocks
// and style attributes (through css_scan.h); it reads values with their
// character references decoded and marks each value the page needs in
// order to display.  That walk examines every position inside tags.
//
// The page is read only and never past its size: the walk does not rely on
// the zero byte that received bodies carry after their last byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/record/mirror_options.h"

namespace corvane {

// Room of every directory text of the walk (1023 characters + terminator).
inline constexpr std::size_t scan_text_size = 1024;
// Longest value the scanner accepts.
inline constexpr std::size_t max_value_length = 1024;
// Room of link_text: the longest value, the "/" the user-directory rule may
// append, and the terminator.
inline constexpr std::size_t link_text_size = max_value_length + 2;

// The walk's state, made afresh for each page.
struct scan_state {
  std::string_view body;      // the page; not owned
  std::size_t cursor = 0;     // the byte being examined
  int in_tag = 0;             // a "<" has been seen and its ">" not yet
  std::size_t tag_start = 0;  // the "<" that opened the current tag
  int in_script = 0;          // inside a script block
  int in_script_string = 0;   // inside the quoted text of a write call
  char string_quote = 0;      // the quote that ends that text
  char base_directory[scan_text_size] = {};   // empty or absolute, ends in "/"
  char applet_codebase[scan_text_size] = {};  // emptied at every "<"
};

enum class link_kind { plain_link, base_link, code_link, codebase_link };

// One delimited value as handed to scan_events::on_value.
struct found_value {
  link_kind kind = link_kind::plain_link;
  // First byte of the attribute name (the byte after the quote for a
  // script construct): where an attribute that is removed or rewritten as
  // a whole begins.
  std::size_t name_start = 0;
  std::size_t value_start = 0;  // first byte of the value
  std::size_t value_end = 0;    // the byte that ended it (may be the page size)
  char link_text[link_text_size] = {};  // the value, leading "./" removed
  // What the page needs in order to display (a style sheet, a script, an
  // image, a font, an icon), rather than a page it leads to.  With
  // --page-requisites the acceptance takes such a value outside the scope
  // rules, and its own links are not followed as pages.
  bool requisite = false;
  // link_text holds the value with its character references ("&amp;",
  // "&#47;") decoded; a rewritten value goes back into the page with "&"
  // written as "&amp;".
  bool had_references = false;
  // The value names a style sheet (the href of a link whose rel says
  // "stylesheet", an @import), so that a name given before its type is
  // known can be a style sheet's.
  bool style_sheet = false;
};

// Which "<"s events want to hear of, by the bytes that follow it: flags
// by the byte after "<", and, when narrow_closing is set, flags by the
// byte after "</" (closing tags are half of all tags, and an event may
// want only a few names of them).  A "<" with too few bytes after it for
// the test is always reported.
struct tag_open_filter {
  bool second[256] = {};
  bool after_slash[256] = {};
  bool narrow_closing = false;

  [[nodiscard]] bool wants(std::string_view body, std::size_t pos) const {
    if (pos + 1 >= body.size()) return true;
    const auto next = static_cast<unsigned char>(body[pos + 1]);
    if (!second[next]) return false;
    if (next != '/' || !narrow_closing || pos + 2 >= body.size()) return true;
    return after_slash[static_cast<unsigned char>(body[pos + 2])];
  }
};

// What the walk reports to its caller.  The pipeline implements it; tests
// of the walk alone may too.
class scan_events {
 public:
  virtual ~scan_events() = default;
  // At a "<" outside scripts, before the "<" reaches the page copy (the
  // page comment goes in front of "</html" and "<head>").  false ends the
  // walk (a memory failure, already reported).
  [[nodiscard]] virtual bool at_tag_open(const scan_state& state) = 0;
  // The "<"s for which at_tag_open is to be called (tag_open_filter),
  // asked for once at the start of the walk, or null (the default) for
  // every "<".  A page holds a tag every few bytes and most events want
  // only a few of them.
  [[nodiscard]] virtual const tag_open_filter* tag_opens_wanted() const { return nullptr; }
  // At every position examined inside a tag or script (the local index
  // looks for titles here).  Called only when examines_positions() said
  // yes at the start of the walk.
  virtual void at_examined(const scan_state& state) = 0;
  [[nodiscard]] virtual bool examines_positions() const { return true; }
  // A found value.  The walk continues after value.value_end whatever the
  // pipeline made of it.  false ends the walk (a full link table or a
  // memory failure, already reported).
  [[nodiscard]] virtual bool on_value(scan_state& state, const found_value& value) = 0;
};

// Separators: space, tab, CR, LF, double quote, single quote, backquote.
inline bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '`';
}
// Blanks: space, tab, CR, LF.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Offset from pos of the byte after "=" when the byte before pos is "<" or
// a separator, name stands at pos (letter case ignored) and "=" follows
// past any separators; 0 otherwise.
[[nodiscard]] std::size_t match_attribute(std::string_view body, std::size_t pos,
                                          std::string_view name);

// Non-zero when the byte before pos is "<" or a separator, word stands at
// pos (letter case ignored) and the byte after it is neither a letter nor a
// digit (the end of the page counts as neither).
[[nodiscard]] int match_keyword(std::string_view body, std::size_t pos, std::string_view word);

// Non-zero when the tag whose "<" is at tag_pos is named name: after the
// "<" separators are skipped, then up to 250 letters, digits and "/" form
// the name, which must equal name ignoring case.  '</script>' is named
// "/script".
[[nodiscard]] int tag_name_is(std::string_view body, std::size_t tag_pos, std::string_view name);

// Walks state.body from its first byte to its last and reports to events.
// On the start page (start_page set) only "primary" values are looked for.
// Detail lines go to the options' log.  Returns false when an event ended
// the walk early.
[[nodiscard]] bool walk_page(scan_state& state, bool start_page, const mirror_options& options,
                             scan_events& events);

// Walks state.body as a whole style sheet: every address of a url(...) or
// an @import rule is reported to events.on_value as a requisite plain
// link (name_start at its "url(" or "@import"), in the order they stand.
// at_tag_open and at_examined are never called.  Returns false when an
// event ended the walk.
[[nodiscard]] bool walk_style_sheet(scan_state& state, const mirror_options& options,
                                    scan_events& events);

}  // namespace corvane
