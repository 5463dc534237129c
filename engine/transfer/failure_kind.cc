#include "engine/transfer/failure_kind.h"

#include <cstring>
#include <initializer_list>

#include "engine/transfer/outcomes.h"

namespace corvane {
namespace {

bool is_one_of(const char* message, std::initializer_list<const char*> texts) {
  for (const char* t : texts) {
    if (std::strcmp(message, t) == 0) return true;
  }
  return false;
}

}  // namespace

failure_kind kind_of_failure(const response_block& block) {
  const int code = block.status_code;
  if (code == 200) return failure_kind::none;
  if (code == 401 || code == 407) return failure_kind::authentication;
  // Every other answer with a status line that did not lead to the
  // document: 4xx, 5xx, and the 1xx, 2xx and 3xx codes the crawl does
  // not take as a document or a redirection.
  if (code > 0) return failure_kind::error_answer;
  if (code == status_timeout || code == status_too_slow) return failure_kind::network;
  const char* m = block.message;
  if (block.certificate_refused) return failure_kind::certificate;
  if (is_one_of(m, {msg_no_address, msg_no_socket, msg_no_connect, msg_connect_error,
                    msg_receive_error, msg_broken_pipe, msg_body_cut}) ||
      std::strncmp(m, "TLS: ", 5) == 0) {
    return failure_kind::network;
  }
  // A local start file that is not there is the local form of a 404.
  if (is_one_of(m, {msg_open_failed, msg_file_empty, msg_local_head})) {
    return failure_kind::error_answer;
  }
  // Failures of the run's own files tell nothing of the server.
  if (is_one_of(m, {msg_save_failed, msg_cache_read_3, msg_cache_memory, msg_cache_read,
                    msg_cache_read_2, msg_cache_read_1, msg_decode_memory})) {
    return failure_kind::none;
  }
  // Everything else the transfer code reports is an answer it could not
  // read: no status line, a bad length, broken chunks or compression, a
  // proxy that would not tunnel.
  return failure_kind::protocol;
}

}  // namespace corvane
