// The CSS scanner: the addresses a style sheet loads, found in a whole
// .css file, a <style> block or the value of a style attribute.
//
// It knows of CSS only what delimits those addresses: comments, strings,
// escapes, the url(...) function (quoted with ' or ", or unquoted, blanks
// around) and the string of an @import rule (@import url(...) is a url
// function like any other).  A value is reported only once its end has
// been seen (the closing quote or ")"), so a text cut short reports what
// its whole would report before the cut; what is unterminated (a string,
// url( or a comment running to the end, an unquoted url( holding a quote
// or "(") is passed over.  One pass over the text, never past its end.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/links/scanner.h"

namespace corvane {

// One address found in the text.
struct css_value {
  std::size_t construct_start = 0;  // the "u" of "url(" or the "@" of "@import"
  std::size_t start = 0;            // first byte of the address (after any quote)
  std::size_t end = 0;              // the byte after it (a quote, a blank or ")")
  bool is_import = false;           // the string of an @import rule
  // The address with its CSS escapes decoded ("\)" is ")", "\41 " is "A");
  // an address longer than max_value_length, raw or decoded, or holding a
  // zero byte, is passed over.
  std::size_t length = 0;
  char text[link_text_size] = {};
};

class css_values {
 public:
  virtual ~css_values() = default;
  // A found address.  false ends the scan.
  [[nodiscard]] virtual bool on_css_value(const css_value& value) = 0;
};

// Scans text from its first byte to its last and reports every address to
// values, in the order they stand.  Returns false when values ended the
// scan.
[[nodiscard]] bool scan_css(std::string_view text, css_values& values);

}  // namespace corvane
