// What the transfers of one run share beyond the slots: the TLS context,
// made when the first https transfer starts, the connections kept open
// between two requests to the same host, and the login of logged-in
// sites (cookies, added header lines, credentials).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record/mirror_options.h"
#include "engine/transfer/login.h"
#include "engine/transfer/sockets.h"
#include "engine/transfer/tls.h"

namespace corvane {

// A connection between two exchanges: the socket and, for https, its TLS
// stream, which must go on from where it stands.
struct idle_connection {
  std::string host;  // host address, TLS marker included
  socket_handle socket;
  std::unique_ptr<tls_stream> tls;
  double since = 0;  // engine-clock time it became idle
};

// The connections kept open, oldest first.  At most limit are kept; a
// connection idle for longer than idle_seconds is closed rather than
// reused, since servers close theirs after a few seconds of silence and a
// request sent into a closing connection costs a round trip.
class connection_pool {
 public:
  static constexpr double idle_seconds = 15.0;

  explicit connection_pool(std::size_t limit = 8) : limit_(limit) {}

  void set_limit(std::size_t limit);
  [[nodiscard]] std::size_t size() const { return idle_.size(); }

  // Keeps the connection for host; the oldest one goes when the pool is
  // full.
  void park(std::string_view host, socket_handle socket, std::unique_ptr<tls_stream> tls,
            double now);

  // Takes the newest live connection for host into out; false when there
  // is none.  Connections found closed by the server, holding unasked-for
  // bytes or idle for too long are closed on the way.
  [[nodiscard]] bool take(std::string_view host, double now, idle_connection& out);

  // Closes the oldest idle connection (of any host); false when none.
  bool close_oldest();
  // Closes every idle connection of host.
  void close_host(std::string_view host);
  // Closes every idle connection whose host busy(host) does not name.
  template <typename Busy>
  void close_unless(Busy busy) {
    std::erase_if(idle_, [&](const idle_connection& c) { return !busy(std::string_view(c.host)); });
  }
  void close_all() { idle_.clear(); }

 private:
  std::size_t limit_;
  std::vector<idle_connection> idle_;
};

// The per-run state of TLS and kept connections.
class web_transfers {
 public:
  explicit web_transfers(const mirror_options& options);

  // The TLS context, made on first use; null after a failure, whose
  // reason failure() gives.
  [[nodiscard]] tls_client* tls();
  [[nodiscard]] const std::string& failure() const { return failure_; }

  [[nodiscard]] connection_pool& pool() { return pool_; }

  [[nodiscard]] login_state& login() { return login_; }

 private:
  tls_settings settings_;
  tls_client client_;
  bool tried_ = false;
  std::string failure_;
  connection_pool pool_;
  login_state login_;
};

}  // namespace corvane
