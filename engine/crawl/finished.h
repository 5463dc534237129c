// What becomes of the finished response of the current entry.
//
// A response without a body is reported; a redirection becomes a generated
// "Page has moved" page or a corrected entry; a failure is retried by
// appending a copy of the entry, or reported and possibly followed by the
// whole host being abandoned; a good response goes into the cache and is
// then either scanned (an HTML page, whose rewritten copy is saved) or
// saved as received.  Saved Java classes are handed to the class scanner.
#pragma once

#include "engine/crawl/crawl_state.h"

namespace corvane {

enum class finish_result {
  done,   // the entry was handled (saved, skipped or retried); go on
  fatal,  // a full link table or a memory failure, already reported: the
          // crawl ends as a failure
};

// Handles state.response for the entry state.current, which must exist.
// The response's body is released here or at the end of the iteration.
[[nodiscard]] finish_result handle_finished(crawl_state& state);

// Takes back the outcomes of the page copies saved so far (all of them,
// waiting for the writer, with wait): a copy that could not be saved is
// said on the error log and uncounted, in the order the pages were
// scanned; a failure that stops the run reaches the run's directories.
void take_page_saves(crawl_state& state, bool wait);

}  // namespace corvane
