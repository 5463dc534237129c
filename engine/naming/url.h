// Address pairs: splitting an absolute address and resolving a link.
//
// The engine holds every address as two texts in 1024-byte buffers: the
// host address (server name with any port written, always lower case, at
// most 512 characters; "$" marks a file on the local disk) and the path
// (everything from the first "/" after the host, query included; for local
// files the disk path with "/" for every backslash).  These functions fill
// the caller's buffers and never allocate.  A result that would not fit a
// buffer is refused with -1 rather than cut: a cut address names another
// document, and a refused link is simply not followed.
#pragma once

#include <cstddef>

namespace corvane {

// Size of every host and path buffer handed to these functions.
inline constexpr std::size_t url_text_size = 1024;
// Longest host address kept; a longer one makes the address refused.
inline constexpr std::size_t max_host_length = 512;

// Splits an absolute address (a web address with "://", a "file" address,
// or one typed without scheme) into host and path, each a buffer of
// url_text_size bytes.  Both are emptied on entry.  Returns 0 on success;
// -1 for mail, news and script addresses, a host longer than 512
// characters, or a path longer than 1023 characters.  After -1 the outputs
// may hold partial results and must not be used.
[[nodiscard]] int split_url(const char* address, char* host, char* path);

// Resolves a link as found in a page against that page's host and path.
// host and path are url_text_size-byte outputs.  Returns 0 with both
// filled when the link is followed; -1 for mail, news and script links,
// schemes other than http and file, a relative link whose base path has no
// "/", a base host longer than 512 characters, and a result that would
// pass 1023 characters.  A relative link is appended to the base directory
// as written (query and "./" included) and its parent segments collapsed;
// a link beginning with "/" is kept unchanged.
[[nodiscard]] int resolve_link(const char* link, const char* base_host, const char* base_path,
                               char* host, char* path);

// Removes parent segments ("/.." followed by "/" or the end of the text)
// from a terminated path of at most 1023 characters, in place: each one
// drops itself and the segment before it, and a surplus one at the root is
// dropped ('/d1/../../x' gives '/x', '/a/b/..' gives '/a/').  A segment
// that merely begins with two dots ('/..x/') is an ordinary name.
void collapse_parent_segments(char* path);

}  // namespace corvane
