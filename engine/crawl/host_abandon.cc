/*
 * Drops a host in three steps: its transfer slots, then its table entries by a scan of the whole
 * table, then a refusing pattern for the rest of the run.
 */
#include "engine/crawl/host_abandon.h"

#include <cstdio>

#include "engine/common/text.h"

namespace corvane {

void abandon_host(const mirror_options& options, link_table& table, transfer_slot* slots,
                  int count, filter_list& refuse, const char* host) {
  cancel_host_slots(options, slots, count, host);
  const bool detail = options.log_detail >= detail_level::debug && options.log;
  for (int i = 0; i < table.count; ++i) {
    link_entry* entry = table.entries[static_cast<std::size_t>(i)];
    if (!entry || !equal_nocase(entry->address, host)) continue;
    if (detail) {
      std::fprintf(options.log, "Cancel: %s%s\r\n", entry->address, entry->path);
      if (options.flush_logs) {
        std::fflush(options.log);
        if (options.error_log) std::fflush(options.error_log);
      }
    }
    cancel_entry(table, i);
  }
  char pattern[1024];
  // A full list keeps what it has; so does a host too long for a pattern.
  if (copy_text(pattern, host) && append_text(pattern, "/*")) refuse.add(pattern);
}

}  // namespace corvane
