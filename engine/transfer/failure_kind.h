// What kind of failure a finished transfer reports.
//
// A run tells its caller, through its exit status, why a start address
// could not be copied: its server was not reached, its certificate was
// refused, it asked for a password, it answered something that is not
// HTTP, or it answered with an error.  The transfer code knows which of
// its own messages means what, so the kinds are decided here, from the
// block's code and message, and the crawl only keeps the answer.
#pragma once

#include "engine/transfer/http.h"

namespace corvane {

// Ordered as the exit statuses they give: when start addresses fail in
// different ways the lowest kind wins, as GNU Wget's statuses do.
enum class failure_kind : int {
  none = 0,            // a document, or nothing the exit status tells
  network = 4,         // look-up, socket, connect, reset, time-out, rate floor
  certificate = 5,     // the server's certificate was refused
  authentication = 6,  // 401 or 407
  protocol = 7,        // an answer that could not be read as HTTP
  error_answer = 8,    // any other error answer, or a local file missing
};

// The kind of the failure block reports (status_code and message as the
// transfer code left them).  failure_kind::none for a 200 answer and for
// the engine's own failures that say nothing of the server (the cache,
// a save file).
[[nodiscard]] failure_kind kind_of_failure(const response_block& block);

}  // namespace corvane
