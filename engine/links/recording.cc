/*
 * Names the links found on a page and enters the accepted ones in the link table. name_link
 * derives a save name against the table as it stands, and record_link uses that name to tell a
 * duplicate from a new link. Both ask is_put_off about a link: one to word its log line, the
 * other, through new_link_depth, to set its depth. A new entry takes its scope root and referrer
 * from the page being recorded.
 */
#include "engine/links/recording.h"

#include <cstring>
#include <string_view>

#include "engine/common/text.h"
#include "engine/links/link_log.h"
#include "engine/naming/mime.h"
#include "engine/naming/url.h"

namespace corvane {
namespace {

// The code base a class file keeps for the class scanner.
bool takes_codebase(const char* link_path, const char* codebase) {
  // A path must be longer than the extension itself: "/A.class" qualifies in any letter case, a
  // bare ".class" does not.
  if (!codebase || codebase[0] == '\0') return false;
  const std::string_view path(link_path);
  return path.size() > 6 && equal_nocase(path.substr(path.size() - 6), ".class") != 0;
}

}  // namespace

bool is_put_off(const mirror_options& options, const char* link_path) {
  return options.priority.html_first && is_html_name(link_path) == 0;
}

// The put-off test comes first, so an image that is a requisite still gets -1, not 0, when pages
// come first.
int new_link_depth(const mirror_options& options, int page_depth, const char* link_path,
                   bool requisite) {
  if (is_put_off(options, link_path)) return -1;
  return requisite ? 0 : page_depth - 1;
}

void name_link(const mirror_options& options, const link_table& table, const char* link_address,
               const char* link_path, verdict judged, char (&save_name)[save_name_size],
               bool style_sheet) {
  save_name[0] = '\0';
  (void)derive_save_name(link_address, link_path, save_name, options, &table, table.count,
                         style_sheet);
  // Refusal is tested first, so a refused link is logged as external even when it would also be
  // put off.
  if (judged == verdict::refused) {
    log_link_line(options, link_detail, "External: at %s file %s\r\n", link_address, link_path);
  } else if (is_put_off(options, link_path)) {
    log_link_line(options, link_detail, "Record after: at %s file %s -> %s\r\n", link_address,
                  link_path, save_name);
  } else {
    log_link_line(options, link_detail, "Record: at %s file %s -> %s\r\n", link_address,
                  link_path, save_name);
  }
}

record_result record_link(const mirror_options& options, link_table& table,
                          const recording_page& page, const char* link_address,
                          const char* link_path, const char* save_name, const char* codebase,
                          link_entry** holder, link_entry* known) {
  // The capacity counts duplicates too: a table this close to full ends
  // the crawl whatever the link would have become.
  if (!check_room_for_link(table, options.error_log)) {
    flush_logs_if_asked(options);
    return record_result::table_full;
  }
  const int depth = new_link_depth(options, page.depth, link_path, page.requisite_link);

  if (known == nullptr) known = find_by_save_name(table, save_name);
  if (known != nullptr) {
    if (holder) *holder = known;
    // Depth only grows: an entry at depth 2 found again from a page of depth 5 rises to 4, while
    // one at 6 stays.
    if (depth > known->depth) known->depth = depth;
    log_link_line(options, link_detail, "link has already been recorded, cancelled: %s\r\n",
                  save_name);
    return record_result::duplicate;
  }

  // The new entry is not counted until ++table.count below, so a failure here leaves the count as
  // it was.
  link_entry* entry = append_entry(table, link_address, link_path, save_name,
                                   takes_codebase(link_path, codebase) ? codebase : nullptr);
  if (!entry) {
    report_table_memory_failure(place_recorded_link, options.error_log);
    flush_logs_if_asked(options);
    return record_result::out_of_memory;
  }
  entry->depth = depth;
  // A link on its page's own site shares that page's scope root; one on another site takes the
  // page itself as root. From page 7 with root 3, the first gets 3 and the second 7.
  if (page.index == 0) {
    entry->scope_root = 0;
  } else if (equal_nocase(site_of(link_address), site_of(page.address)) != 0) {
    entry->scope_root = page.scope_root;
  } else {
    entry->scope_root = page.index;
  }
  entry->referrer = page.index;
  entry->retries_left = options.retries;
  ++table.count;
  if (holder) *holder = entry;
  log_link_line(options, link_detail, "OK, NOTE: at %s file %s -> %s\r\n", entry->address,
                entry->path, entry->save_name);
  return record_result::recorded;
}

}  // namespace corvane
