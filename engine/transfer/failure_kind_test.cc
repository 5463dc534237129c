/*
 * Runs a table of finished transfers through kind_of_failure and compares each answer with the
 * kind written beside it. A row fills only the three fields that function reads, so no socket or
 * server is needed. The rows cover every failure_kind value, but not every message the function
 * knows.
 */
#include "engine/transfer/failure_kind.h"

#include <gtest/gtest.h>

#include "engine/common/text.h"
#include "engine/transfer/outcomes.h"

namespace corvane {
namespace {

TEST(FailureKind, EachFailureHasTheKindItsStatusTells) {
  const struct {
    int code;
    // Decides the kind only when the code is neither positive nor a time-out or rate code: 303
    // gives error_answer whatever the text, while status_failed with "Bad chunk size" matches no
    // list and ends as protocol.
    const char* message;
    // Tested before the "TLS: " prefix, so "TLS: certificate has expired" gives certificate with
    // true here but would give network with false.
    bool certificate;
    failure_kind kind;
  } rows[] = {
      {200, "OK", false, failure_kind::none},
      {401, "Unauthorized", false, failure_kind::authentication},
      {407, "Proxy Authentication Required", false, failure_kind::authentication},
      {404, "Not Found", false, failure_kind::error_answer},
      {403, "Forbidden", false, failure_kind::error_answer},
      {500, "Internal Server Error", false, failure_kind::error_answer},
      {303, "See Other", false, failure_kind::error_answer},
      {204, "No Content", false, failure_kind::error_answer},
      {status_timeout, msg_connect_timeout, false, failure_kind::network},
      {status_timeout, msg_host_cancelled, false, failure_kind::network},
      {status_too_slow, msg_rate_too_low, false, failure_kind::network},
      {status_failed, msg_no_address, false, failure_kind::network},
      {status_failed, msg_no_connect, false, failure_kind::network},
      {status_failed, msg_connect_error, false, failure_kind::network},
      {status_failed, msg_receive_error, false, failure_kind::network},
      {status_failed, msg_body_cut, false, failure_kind::network},
      {status_failed, "TLS: the server closed the connection during the TLS handshake", false,
       failure_kind::network},
      {status_failed, "TLS: certificate has expired", true, failure_kind::certificate},
      {status_failed, "TLS: Hostname mismatch", true, failure_kind::certificate},
      {status_failed, msg_open_failed, false, failure_kind::error_answer},
      {status_failed, msg_file_empty, false, failure_kind::error_answer},
      {status_failed, msg_unknown_error, false, failure_kind::protocol},
      {status_failed, msg_bad_length, false, failure_kind::protocol},
      {status_failed, "Bad chunk size", false, failure_kind::protocol},
      {status_failed, msg_corrupt_body, false, failure_kind::protocol},
      {status_failed, msg_tunnel_failed, false, failure_kind::protocol},
      {status_failed, msg_save_failed, false, failure_kind::none},
      {status_failed, msg_cache_read, false, failure_kind::none},
  };
  for (const auto& row : rows) {
    // A new block for each row keeps one row's message or flag from reaching the next.
    response_block block;
    block.status_code = row.code;
    copy_text(block.message, row.message);
    block.certificate_refused = row.certificate;
    // EXPECT_EQ lets the remaining rows run after a mismatch; the code and message streamed here
    // tell which row failed.
    EXPECT_EQ(kind_of_failure(block), row.kind) << row.code << " " << row.message;
  }
}

}  // namespace
}  // namespace corvane
