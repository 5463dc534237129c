// Local save names: where under the mirror directory a document is kept.
//
// derive_save_name turns a link's host address and path into the name of
// the file that receives the document, following the name-conversion type
// of the options (site structure, "web/" layouts, random names, 8.3 short
// names) and giving a "-n" suffix to a name another document already
// holds.  Names come from addresses that hostile pages choose, so a name
// never climbs out of the mirror directory: "." and ".." components get a
// "_" in front, and with an empty mirror path a leading "/" is dropped.
// Nor does a name hold a control byte (below 0x20, or 0x7F): each is
// written "%XX" with upper-case hexadecimal ('new%0Aline.html').
// Every name fits its 1024-byte buffer; longer ones are cut.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/record/mirror_options.h"
#include "engine/table/link_table.h"

namespace corvane {

inline constexpr std::size_t save_name_size = 1024;

// Writes the save name of the link (address, path) into out, which is
// emptied first: options.mirror_path followed by the name that
// options.structure and options.short_names give.  The crawl's root entry
// (empty address, path "primary") is "primary.html".  When table is not
// null, the name is compared with the save names of its entries below
// count (ASCII case ignored, hidden entries skipped); a name held by
// another document gets the next free "-n" suffix, one held by the same
// document (same address and path, case ignored) is kept.  The search
// finds the same name as a scan of the whole table from the newest entry
// back, through the table's indexes.  With adjusted extensions, a link
// known to name a style sheet (style_sheet) takes ".css" where a page
// would take ".html".  Always returns 0.
int derive_save_name(const char* address, const char* path, char (&out)[save_name_size],
                     const mirror_options& options, const link_table* table, int count,
                     bool style_sheet = false);

// The 8.3 form of every "/"-separated component of name, the separators
// kept.  out is emptied first; the result is cut to 1023 characters.
void short_path_name(char (&out)[save_name_size], std::string_view name);

// The 8.3 form of one component: at most 8 characters before the first
// ".", spaces dropped, then "." and at most 3 characters after the last
// "." when there are any ('longfilename.html' gives 'longfile.htm',
// '.htaccess' '.hta').  out is emptied first.
void short_component_name(char (&out)[save_name_size], std::string_view component);

}  // namespace corvane
