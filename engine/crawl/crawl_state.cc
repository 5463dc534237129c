/*
 * Sizes and empties the slot array, tallies links that failed for good, and fills the request that
 * page and style sheet scans start from.
 */
#include "engine/crawl/crawl_state.h"

#include <climits>

namespace corvane {

bool slot_array::allocate(int sockets, long long& bytes) {
  release_all();
  // Room for every transfer running and for those finished ahead of the
  // walk; it bounds the memory that received bodies can hold.
  const long long count = 8LL * sockets + 16;
  bytes = count * static_cast<long long>(sizeof(transfer_slot));
  // For 4 sockets the count is 48; bytes is already set, so either failure below still reports the
  // size.
  if (count > INT_MAX) return false;
  slots_ = make_slot_array(static_cast<int>(count));
  if (!slots_) return false;
  // Set only once the array exists: after a failure it stays 0 and release_all visits no slot.
  count_ = static_cast<int>(count);
  return true;
}

void note_failed_link(crawl_state& s, const response_block& block) {
  ++s.failed_links;
  const failure_kind kind = kind_of_failure(block);
  if (kind == failure_kind::none) return;
  // A later kind replaces the kept one only when lower, so the order of failure_kind's values
  // matters.
  if (s.failure == failure_kind::none || kind < s.failure) s.failure = kind;
}

scan_request current_scan_request(crawl_state& s, std::string_view body) {
  scan_request request;
  request.page_index = s.current;
  request.body = body;
  // These pointers reach into s, which must outlive the request.
  request.options = &s.options;
  request.host = &s.host;
  request.lookups = &s.memory.lookups;
  request.transfers = &s.cache;
  request.accept_filters = &s.accept_filters;
  request.refuse_filters = &s.refuse_filters;
  request.table = s.table.get();
  request.memory = &s.link_values;
  return request;
}

void slot_array::release_all() {
  for (int i = 0; i < count_; ++i) {
    if (slots_[i].state != slot_state::free) (void)slot_release(slots_.get(), i);
  }
  slots_.reset();
  count_ = 0;
}

}  // namespace corvane
