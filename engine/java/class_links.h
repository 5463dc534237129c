// The crawl's side of the Java class scanner.
//
// After the crawl has saved a file whose save name ends in ".class", it
// calls record_class_links: the saved file is scanned (class_scanner.h),
// and each name it yields is resolved against the applet's code base (or,
// without one, the directory the class was loaded from as a class of its
// package: "/x/" for "pkg/Main" at "/x/pkg/Main.class"), given its save
// name and added to the link
// table like a link found on a page, so that the walk fetches it later.
// A name whose file is already in the table only raises that entry's
// depth.  The function writes its own log and error-log lines.
#pragma once

#include "engine/record/mirror_options.h"
#include "engine/table/link_table.h"

namespace corvane {

// Scans the saved file of entry index (which must be counted) and records
// what it names.  Nothing happens when parse_java is 0, when the save
// name is 6 characters or shorter or does not end in ".class" (letter
// case ignored), or when the saved file does not exist.  New entries get
// the entry's depth minus 1 (not below 0), its scope_root, index as
// referrer, options.retries, and the base as code base when they are
// class files themselves.  Names that do not resolve are skipped, and so
// are names that would make a class fetched from a server read a local
// file.  Returns 0 when the crawl goes on (also after a file that could
// not be parsed, which is reported in the error log); -1 when it must end
// as a failure: the table is full ("Too many URLs") or an entry could not
// be allocated, both reported here.  Blocks on the local file.
[[nodiscard]] int record_class_links(link_table& table, int index, const mirror_options& options);

}  // namespace corvane
