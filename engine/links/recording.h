// Link recording: the save name of every resolved link, and the entry of
// every accepted one.
//
// Recording works in two steps around the rewriting of the page copy.
// First every resolved link, accepted or refused, gets its local save name
// and a decision line in the log.  Then an accepted link is appended to the
// link table, unless an entry with the same save name is there already: a
// duplicate only raises that entry's depth, so that a page reached again by
// a shorter way is scanned deeper.  The table's capacity ends the crawl.
//
// A page requisite taken as one (page_requisites) gets depth 0 whatever
// the depth of its page: the crawl fetches it, and when it is a page (an
// inline frame, an image served as HTML) the crawl takes only its own
// requisites, never its links to other pages.  Depth 0 is also the mark
// of a page at the end of the link depth, whose requisites are taken the
// same way.
#pragma once

#include "engine/links/acceptance.h"
#include "engine/links/scanner.h"
#include "engine/naming/save_name.h"
#include "engine/record/mirror_options.h"
#include "engine/table/link_table.h"

namespace corvane {

// The page whose links are recorded.
struct recording_page {
  int index = 0;
  int depth = 0;
  int scope_root = 0;
  const char* address = "";
  // The link being recorded is a page requisite judged as one.
  bool requisite_link = false;
};

// Step 1: derives the save name of link_address and link_path into
// save_name and writes the decision line ("External:",
// "Record after:" or "Record:").
// style_sheet: the link names a style sheet (found_value::style_sheet).
void name_link(const mirror_options& options, const link_table& table, const char* link_address,
               const char* link_path, verdict judged, char (&save_name)[save_name_size],
               bool style_sheet = false);

enum class record_result { recorded, duplicate, table_full, out_of_memory };

// Step 2, for an accepted link: checks the capacity (reporting a full
// table), merges a duplicate by its save name (raising its depth) or
// appends a new entry with the fields of the page and the link.
// codebase is the applet's code base in force (may be empty).
// holder, when given, receives the entry that holds save_name after a
// recorded or duplicate link.  known, when given, is the entry that
// find_by_save_name would find (the caller knows it has not changed) and
// spares the look-up.
[[nodiscard]] record_result record_link(const mirror_options& options, link_table& table,
                                        const recording_page& page, const char* link_address,
                                        const char* link_path, const char* save_name,
                                        const char* codebase, link_entry** holder = nullptr,
                                        link_entry* known = nullptr);

// True for a file put off to the second pass when pages come first
// (priority.html_first): an extension that is no page.
[[nodiscard]] bool is_put_off(const mirror_options& options, const char* link_path);

// The depth a link found on a page of page_depth gets: -1 for a non-page
// put off to the second pass (priority.html_first), else 0 for a page
// requisite judged as one (requisite), else page_depth - 1.
[[nodiscard]] int new_link_depth(const mirror_options& options, int page_depth,
                                 const char* link_path, bool requisite = false);

}  // namespace corvane
