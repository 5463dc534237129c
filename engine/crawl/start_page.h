// The built-in start page, entry 0 of every crawl.
//
// Start addresses enter the link table through the same link pipeline as
// every other link: the crawl writes one marker line per start address into
// a generated page, and scanning that page records them.  The page is never
// saved.  Its room is fixed; an address that no longer fits is left out
// with an error-log line rather than cut, since a cut address would name a
// different document.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/record/mirror_options.h"

namespace corvane {

// False when a start address names a scheme the crawl can not fetch: any
// scheme before "://" but http, https and file (letter case ignored).  An
// address without "://" is true.
[[nodiscard]] bool is_fetchable_start(std::string_view token);

// The next space-separated token of rest (runs of spaces between them),
// taken off rest; empty when only spaces are left.
[[nodiscard]] std::string_view next_url_token(std::string_view& rest);

// Room of the start page: 32767 characters and the terminator.
inline constexpr std::size_t start_page_size = 32768;

// Writes one marker line, "<PRIMARY=\"" + address + "\">\n", for every
// start address of url_list (tokens separated by runs of spaces; filter
// tokens are skipped), in the order given, into page (n bytes, emptied
// first, always terminated).  An address without ":/" gets "http://" in
// front of it.  A line that does not fit is left out and reported in the
// options' error log.  An address of a scheme that can not be fetched is
// left out with an error line on standard output and in the error log, and
// so is one whose port is not address_port_in_range.
// Returns the page's length.
std::size_t build_start_page(const char* url_list, char* page, std::size_t n,
                             const mirror_options& options);

}  // namespace corvane
