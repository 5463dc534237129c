// Giving up a host whose transfers time out or crawl too slowly.
//
// The transfer layer only cancels slots; what else the crawl drops with
// the host (its queued links, and the host itself for the rest of the run)
// is decided here, where the link table and the filter lists live.
#pragma once

#include "engine/links/filters.h"
#include "engine/record/mirror_options.h"
#include "engine/table/link_table.h"
#include "engine/transfer/slots.h"

namespace corvane {

// Gives up host: cancels its running and finished slots ("Link Cancelled
// by host control", -2), cancels every queued link table entry whose
// address is the host (same length, case ignored), and adds "host/*" to
// the refusing filters when they have room.  Logs each cancellation when
// log_detail is debug.
void abandon_host(const mirror_options& options, link_table& table, transfer_slot* slots,
                  int count, filter_list& refuse, const char* host);

}  // namespace corvane
