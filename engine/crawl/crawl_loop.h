// The crawl: run_mirror walks the link table from the start page to its
// end, fetching every entry and handing each finished response to the
// handling of finished transfers.
//
// The table is the crawl's queue: links accepted while a page is scanned
// are appended to its end and reached in turn.  Up to `sockets` transfers
// run at once: while the walk waits for the current entry's transfer it
// has already started those of the following entries, and it polls all of
// them, calling the host's refresh at every poll step.
#pragma once

#include "engine/record/mirror_options.h"
#include "engine/record/shell_hooks.h"
#include "engine/transfer/failure_kind.h"
#include "engine/transfer/session_memory.h"

namespace corvane {

class warc_writer;

// What a crawl learnt of its own end that the run's exit status needs.
struct crawl_outcome {
  // Any document was had (answered with a 200 or from the cache, never a
  // moved page or an error): the first such document is a start address
  // or one its redirections led to.
  bool fetched = false;
  // A file of the mirror, the cache or the logs could not be written in
  // full (a full disk, a read-only directory): the crawl stopped there.
  bool file_error = false;
  // The user ended the crawl: the host's stop request, a refresh that
  // answered 0, or the control commands "X!" and "K!".
  bool stopped = false;
  // Links that failed for good (after their retries), each logged in the
  // error log.
  int failed_links = 0;
  // The lowest kind among those failures (none when there was none that
  // tells of a server).  While nothing was fetched every such link is a
  // start address or one its redirections led to, so this is how the
  // start addresses failed.
  failure_kind failure = failure_kind::none;
};

// Runs one crawl over the start addresses and filters of url_list (tokens
// separated by spaces), following links up to max_depth levels, with the
// crawl's own copy of the options.  Returns 1 when the walk ended normally
// (also after a time, size or exit limit), 0 after a fatal failure (memory,
// a full link table, the slot array), with the reason printed and logged,
// and -1 when the control command "K!" stopped it at once (no summary).
// Everything the crawl allocated or opened is released on every path; the
// two logs are only flushed.
// The host's call-backs are reached through host for the whole crawl;
// directories are made and host names looked up with memory.  When
// outcome is not null it is filled on every path.  Every exchange with a
// server goes to warc when it is given (the caller opened it and keeps it).
[[nodiscard]] int run_mirror(engine_host& host, session_memory& memory, const char* url_list,
                             int max_depth, mirror_options options,
                             crawl_outcome* outcome = nullptr, warc_writer* warc = nullptr);

}  // namespace corvane
