// Dates and durations as text.
//
// The HTTP date goes into the cache index and from there into
// "If-Modified-Since:" lines, so it must be the exact form servers parse:
// English day and month names and " GMT", whatever language the user's
// system speaks.  The local date heads log files and generated pages,
// which other tools read as well, so it uses the same English names.  The
// names come from our own tables; the C library's locale is never asked.
#pragma once

#include <cstddef>
#include <ctime>

namespace corvane {

// Room the callers give the date functions.
inline constexpr std::size_t date_text_size = 256;

// Writes when, in Coordinated Universal Time, as
// "%a, %d %b %Y %H:%M:%S GMT" ('Mon, 21 Dec 1998 14:05:09 GMT') into out
// (n bytes).  When the platform cannot give the universal time the local
// time is written with the same text; when it can give neither, the
// epoch is written, so out always holds a date servers can parse.
void format_http_date(char* out, std::size_t n, std::time_t when);

// format_http_date of the current time into a date_text_size-byte buffer.
void http_date_now(char* out);

// Writes the current local time as "%a, %d %b %Y %H:%M:%S" with English
// names into a date_text_size-byte buffer.
void local_date_now(char* out);

// Writes a duration in words into out (n bytes): "%d days, %d hours %d
// minutes %d seconds", dropping the leading units that are zero
// ('59 seconds', '1 minutes 0 seconds').  Fractions are cut toward zero.
// Negative and not-a-number durations count as 0; durations beyond a
// million years are held at that bound, so every count fits its field.
void format_duration(char* out, std::size_t n, double seconds);

}  // namespace corvane
