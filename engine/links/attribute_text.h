// The text of HTML attribute values as a browser reads it: character
// references ("&amp;", "&#47;", "&#x2F;") decoded, and the image
// candidates of a srcset split into their addresses and descriptors.
//
// Both work on a view of the raw value and never read outside it; each
// takes time in proportion to the value's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// Writes the UTF-8 form of code (at most 4 bytes) to out and returns its
// length.  Code points that no text may hold (0, surrogates, above
// U+10FFFF) become U+FFFD.
std::size_t put_utf8(std::uint32_t code, char* out);

// The length of the character reference that begins with the "&" at pos
// of text, 0 when none does, with its code point in code.  Numeric
// references ("&#47;", "&#x2F;") may omit the ";"; the named ones (amp,
// lt, gt, quot, apos, in small letters) need it.
[[nodiscard]] std::size_t reference_at(std::string_view text, std::size_t pos,
                                       std::uint32_t& code);

struct decoded_text {
  std::size_t length = 0;       // bytes written to out, terminator excluded
  bool had_references = false;  // at least one reference was decoded
  bool fits = true;             // false: out was too small, the text is cut
};

// Decodes the character references of raw into out (room bytes, room >= 1;
// always terminated).  A decoded text is never longer than raw.
decoded_text decode_references(std::string_view raw, char* out, std::size_t room);

// The next image candidate of a srcset value at or after pos: its address
// runs from url_start to url_end; pos is moved past its descriptors ("2x",
// "300w") and the comma that ends it.  false when no candidate is left.
[[nodiscard]] bool next_srcset_candidate(std::string_view value, std::size_t& pos,
                                         std::size_t& url_start, std::size_t& url_end);

}  // namespace corvane
