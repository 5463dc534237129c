// Pages and files the crawl writes on its own: the page that stands in for
// a moved document, and the info file beside an HTML page that was saved
// without being scanned.
//
// Both are read by people browsing the copy and by tools that compare
// copies, so their bytes are fixed, with "\r\n" line ends on every
// platform.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/common/files.h"

namespace corvane {

// Room the moved page is built in.  The target comes from a 1024-byte
// location buffer, so the page (about 300 characters plus twice the
// target) always fits.
inline constexpr std::size_t moved_page_size = 8192;

// Writes the "Page has moved" page that sends the browser on to target
// (the Location text as received, up to its first blank or ">") into out
// (n bytes, terminated).  Returns the page's length, or -1 (out emptied)
// when it does not fit: a cut page would point somewhere else.
[[nodiscard]] int write_moved_page(char* out, std::size_t n, std::string_view target);

// The moved page of adjusted extensions: the same page with its refresh
// line, '<meta http-equiv="refresh" content="0; url=T">', in its head,
// where a browser obeys it and where the scan finds the "url=" value and
// points it at the target's copy.  target is written with the bytes that
// would end an attribute or break the markup percent-encoded (a Location
// header is the server's text, not ours to place in markup).  Returns the
// page's length, or -1 (out emptied) when it does not fit.
[[nodiscard]] int write_refreshing_moved_page(char* out, std::size_t n, std::string_view target);

// Writes save_name + ".readme", telling that the HTML page saved as
// save_name was not scanned and why some of its links may not work
// locally.  Returns 0, or -1 when the file cannot be created or written
// (the crawl reports nothing then: the page itself is saved all the same).
// The file is created with made.
[[nodiscard]] int write_info_file(made_directories& made, const char* save_name);

}  // namespace corvane
