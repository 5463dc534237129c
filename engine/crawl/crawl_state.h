// The state of one crawl, owned by run_mirror for the duration of the
// call.
//
// Everything here lives exactly as long as one crawl and is released on
// every way out of it, normal or not: the crawl's own copy of the options,
// the link table, the filter lists, the slot array with the bodies its
// slots hold, the cache streams, the local index and the current
// response.  The two logs inside the options belong to the caller and are
// only flushed.
#pragma once

#include <memory>
#include <vector>

#include "engine/common/save_queue.h"
#include "engine/crawl/local_index.h"
#include "engine/crawl/manners.h"
#include "engine/crawl/reports.h"
#include "engine/crawl/sitemaps.h"
#include "engine/links/filters.h"
#include "engine/links/pipeline.h"
#include "engine/links/page_copy.h"
#include "engine/links/value_memory.h"
#include "engine/record/mirror_options.h"
#include "engine/record/shell_hooks.h"
#include "engine/table/link_table.h"
#include "engine/transfer/cache.h"
#include "engine/transfer/failure_kind.h"
#include "engine/transfer/http.h"
#include "engine/transfer/slots.h"
#include "engine/transfer/web_transfers.h"

namespace corvane {

// Releases every slot of the array on every way out of the crawl.
class slot_array {
 public:
  slot_array() = default;
  slot_array(const slot_array&) = delete;
  slot_array& operator=(const slot_array&) = delete;
  ~slot_array() { release_all(); }

  // 8 * sockets + 16 usable slots, all free.  false when the memory cannot
  // be had (bytes then holds the size that was asked for).
  [[nodiscard]] bool allocate(int sockets, long long& bytes);
  void release_all();

  [[nodiscard]] transfer_slot* data() { return slots_.get(); }
  [[nodiscard]] const transfer_slot* data() const { return slots_.get(); }
  [[nodiscard]] int count() const { return count_; }

 private:
  std::unique_ptr<transfer_slot[]> slots_;
  int count_ = 0;
};

struct crawl_state {
  crawl_state(engine_host& run_host, session_memory& run_memory, const mirror_options& given,
              int depth_limit)
      : host(run_host),
        memory(run_memory),
        options(given),
        max_depth(depth_limit),
        index(run_memory.directories, options, depth_limit) {
    cache.memory = &run_memory;
    cache.web = &web;
  }
  crawl_state(const crawl_state&) = delete;
  crawl_state& operator=(const crawl_state&) = delete;
  ~crawl_state() {
    // The cache first: its error log is the caller's and stays open.
    (void)close_cache(cache);
  }

  engine_host& host;       // the call-backs, for the whole crawl
  session_memory& memory;  // the directories made and the host look-ups
  mirror_options options;  // the crawl's own copy
  int max_depth;
  std::unique_ptr<link_table> table;
  int current = 0;
  int second_pass = 0;
  // Every entry between current and this index that the present pass may
  // take has had its transfer started already, so the start-ahead step
  // need not look at them again (which would cost the whole table per
  // entry when many entries wait for the second pass).
  int ahead_cursor = 0;
  filter_list accept_filters;
  filter_list refuse_filters;
  crawl_manners manners{options};  // robots.txt rules and waits, per host
  crawl_sitemaps sitemaps;         // --sitemaps: the start hosts' sitemap pages
  value_memory link_values;  // what the pipeline learnt of link values
  page_copy page_copy_room;  // the rewritten page, its buffer kept from page to page
  body_buffer start_page;        // until it becomes entry 0's body
  std::size_t start_page_length = 0;
  // Before the slots, so that their TLS streams end before the context.
  web_transfers web{options};
  // Closes the finished transfers' connections when the descriptor limit
  // leaves room for those waiting (see fit_to_descriptors); before the
  // slots, which point at it.
  std::unique_ptr<socket_closer> closer;
  // Makes the transfers' connects when the descriptor limit leaves room
  // for what it may hold (see fit_to_descriptors); before the slots, which
  // point at it.
  std::unique_ptr<socket_connector> connector;
  slot_array slots;
  std::vector<transfer_progress> progress_rows;  // what refresh shows of the slots
  cache_context cache;
  // The response of the current entry, taken from a slot (or built)
  // with std::move; cleared at the end of each iteration.
  response_block response;
  char location[location_capacity] = {};  // the current response's Location
  long long bytes_overall = 0;   // written to saved files
  long long bytes_received = 0;  // bodies received
  int files_written = 0;
  bool document_fetched = false;  // a document other than the start page was had
  bool file_error = false;  // a file could not be written in full: the crawl stops
  bool user_stop = false;   // the user asked the crawl to end
  int failed_links = 0;     // links that failed for good
  failure_kind failure = failure_kind::none;  // the lowest kind among them
  double start_time = 0;
  bool exit_requested = false;
  bool stop_now = false;  // "K!": release everything and return -1
  // A stop request or the time limit ended a wait: the transfers are cut
  // and the walk ends.
  bool waits_cut = false;
  // The last scanned page's save name held a file already: the next one
  // is compared before it is created (see save_page_copy).
  bool expect_page_file = false;
  report_state reports;   // report files and the control and screen timers
  local_index index;
  // The scanned pages' copies on their way to disk (made with the first
  // one); last, so that it is finished before anything else goes.
  std::unique_ptr<save_queue> page_saves;
};

// Counts a link that failed for good and keeps the lowest kind of failure
// seen (block as the transfer left it).
void note_failed_link(crawl_state& s, const response_block& block);

// A scan of body as a page (or style sheet) of the current entry, with the
// crawl's options, call-backs, look-ups, filters, table and link memory;
// no page copy and no index step (the caller adds them when it keeps one).
[[nodiscard]] scan_request current_scan_request(crawl_state& s, std::string_view body);

}  // namespace corvane
