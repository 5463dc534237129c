// Content types by file name, and the test whether a name is an HTML page.
//
// A file read from the local disk has no server to name its type, and the
// crawl decides from a name alone whether a document is a page to scan and
// rewrite or a file to save unchanged.  Both answers come from the name's
// extension: everything after the last "." of the last segment, taken
// literally (a query after it is part of it).  Nothing here allocates.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

// Room the caller gives mime_type_for_name: a type is at most 31
// characters plus the terminator.
inline constexpr std::size_t mime_type_size = 32;

// Classifies a path or file name (read only, terminated; may be empty):
// 1 for an HTML page (a name ending in "/" or with an HTML extension:
// html, htm, shtml, htmlx, shtm, htmx, asp), -1 for a script ("cgi"),
// 0 for any other extension, -2 for a name without extension (also for
// the empty name).  Letter case of the extension is ignored.
[[nodiscard]] int is_html_name(const char* name);

// The same classification for an extension alone (the text after the
// "."): 1 for an HTML extension, -1 for "cgi", 0 for any other.
[[nodiscard]] int classify_extension(std::string_view extension);

// Writes the content type of path into out, which must hold at least
// mime_type_size bytes.  HTML names give "text/html", names without an
// extension "application/octet-stream", known extensions their table type
// and unknown ones "application/" + the extension as written, cut to 31
// characters.  out is always terminated.
void mime_type_for_name(char* out, const char* path);

}  // namespace corvane
