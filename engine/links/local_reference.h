// Links to local files, as written into saved pages and the local index.
//
// A link written into a saved page is a URL reference to a local file.  The
// save names it is built from are decoded from the server's addresses and
// may hold any byte: a '"' would close the attribute it stands in (markup
// injected into the copy), a '#' or a '%' would make the browser look for
// another file.  encode_local_reference percent-encodes exactly the bytes
// that break a reference or change its meaning, so that a name without
// them is written unchanged.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

// True for the bytes written as "%XX": space and the control bytes, '"',
// "'", '<', '>', '`', '%', '#', and every byte of 0x7F and above.
[[nodiscard]] bool needs_reference_escape(unsigned char c);

// Writes text into out (capacity n, n >= 1) with those bytes as "%XX"
// (upper-case hexadecimal).  Returns false, with out emptied, when the
// result would not fit: a cut reference would name another file.
[[nodiscard]] bool encode_local_reference(char* out, std::size_t n, std::string_view text);

// The same for a web address written into a saved page: only the bytes
// that would end the attribute or break the markup are encoded ("%" and
// "#" keep their meaning in a web address).  Addresses taken from the page
// itself never hold such bytes; a server's Location header may.
[[nodiscard]] bool encode_web_reference(char* out, std::size_t n, std::string_view text);

}  // namespace corvane
