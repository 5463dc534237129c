/*
 * Keeps idle connections in a vector in parking order, so eviction works from the front and reuse
 * searches from the back. A taken connection leaves the pool and must be parked again to be
 * reused. The TLS client is built on the first call to tls(), from settings copied in the
 * constructor.
 */
#include "engine/transfer/web_transfers.h"

#include <algorithm>

#include "engine/common/text.h"

namespace corvane {
namespace {

// A kept connection on which the server has said something unasked (most
// often the end of the connection) cannot carry another request.
bool still_open(const idle_connection& c) {
  socket_readiness ready;
  ready.socket = c.socket.get();
  ready.want_read = true;
  // The zero timeout makes this a poll, so a quiet socket gives 0 at once.
  const int n = socket_wait(&ready, 1, 0);
  return n == 0 && !ready.failed;
}

}  // namespace

void connection_pool::set_limit(std::size_t limit) {
  limit_ = limit;
  while (idle_.size() > limit_) idle_.erase(idle_.begin());
}

void connection_pool::park(std::string_view host, socket_handle socket,
                           std::unique_ptr<tls_stream> tls, double now) {
  // With a limit of 0 the erase below would run on an empty vector.
  if (limit_ == 0 || !socket) return;
  if (idle_.size() >= limit_) idle_.erase(idle_.begin());
  idle_connection c;
  c.host.assign(host);
  c.socket = std::move(socket);
  c.tls = std::move(tls);
  c.since = now;
  idle_.push_back(std::move(c));
}

bool connection_pool::take(std::string_view host, double now, idle_connection& out) {
  for (std::size_t i = idle_.size(); i-- > 0;) {
    idle_connection& c = idle_[i];
    if (equal_nocase(c.host, host) == 0) continue;
    const bool usable = now - c.since < idle_seconds && still_open(c);
    idle_connection taken = std::move(c);
    // Erasing shifts only entries already visited, so the downward index stays valid.
    idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
    if (usable) {
      out = std::move(taken);
      return true;
    }
  }
  return false;
}

bool connection_pool::close_oldest() {
  if (idle_.empty()) return false;
  idle_.erase(idle_.begin());
  return true;
}

void connection_pool::close_host(std::string_view host) {
  std::erase_if(idle_, [&](const idle_connection& c) { return equal_nocase(c.host, host) != 0; });
}

// A negative socket count becomes 0, which keeps nothing, instead of wrapping to a huge limit.
web_transfers::web_transfers(const mirror_options& options)
    : pool_(options.sockets > 0 ? static_cast<std::size_t>(options.sockets) : 0),
      login_(options) {
  settings_.check_certificates = options.check_certificates;
  settings_.ca_file = options.ca_certificate;
}

tls_client* web_transfers::tls() {
  if (!tried_) {
    // Set before the attempt, so a failure is remembered and not retried.
    tried_ = true;
    if (!tls_client::make(settings_, client_, failure_) && failure_.empty()) {
      failure_ = "TLS set-up failed";
    }
  }
  return client_ ? &client_ : nullptr;
}

}  // namespace corvane
