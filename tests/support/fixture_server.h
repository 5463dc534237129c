// A scripted HTTP server on 127.0.0.1 for tests.
//
// The server listens on an ephemeral port and runs in its own thread, one
// poll loop over every connection, so a test can hold a hundred or more
// connections at once.  Each test scripts its replies: per request target
// (the second word of the request line, e.g. "/a.html" or, through a
// proxy, "http://host/a.html"), or in arrival order.  A reply is exact
// bytes plus timing: a delay before answering, a stall or an early close
// after part of the bytes, a slow drip.  Every request's bytes are kept,
// with the time it arrived.  A reply may keep its connection open for the
// next request.  Given a TLS identity, the server speaks TLS on every
// connection: a non-blocking handshake in the same poll loop, then the same
// scripting through TLS, with the SNI name and the ALPN protocols each
// client offered recorded.  All waits are bounded; the destructor stops
// the thread and closes every connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

struct fixture_reply {
  std::string bytes;                       // exact response bytes
  int delay_ms = 0;                        // wait after the request before the first byte
  std::size_t pause_after = std::string::npos;  // bytes sent before a pause
  int pause_ms = -1;                       // pause length; -1 stalls until the server stops
  bool close_after_pause = false;          // close instead of pausing
  std::size_t drip_bytes = 0;              // > 0: send this many bytes ...
  int drip_interval_ms = 0;                // ... every interval
  bool silent = false;                     // accept, never read, never answer
  // After the reply the connection stays open and the next request on it
  // (ending at its blank line) gets the next reply; false closes it.
  bool keep_open = false;
  // With keep_open: when no next request has begun after this many
  // milliseconds, the server closes the idle connection; -1 never does.
  int close_idle_after_ms = -1;
};

struct tls_identity;

// A plain "HTTP/1.0 <status>" reply with Content-length and Content-type.
fixture_reply http_reply(const std::string& body, const std::string& content_type = "text/html",
                         int status = 200, const std::string& reason = "OK");

class fixture_server {
 public:
  fixture_server();
  // A server that speaks TLS with this certificate and key.
  explicit fixture_server(const tls_identity& identity);
  ~fixture_server();
  fixture_server(const fixture_server&) = delete;
  fixture_server& operator=(const fixture_server&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", the host address form the engine uses.
  std::string host() const;

  // The reply for one request target (replaces an earlier one).
  void serve(const std::string& target, const fixture_reply& reply);
  // Replies handed out in order, before any per-target reply.
  void queue(const fixture_reply& reply);
  // The reply when nothing else matches (a 404 page unless set).
  void set_default(const fixture_reply& reply);

  // Bytes of every request received so far, in arrival order.  A silent
  // connection records nothing.
  std::vector<std::string> requests() const;
  // When each request of requests() was complete, on the steady clock.
  std::vector<std::chrono::steady_clock::time_point> request_times() const;
  // Requests received for one target.
  int request_count(const std::string& target) const;
  // Connections accepted so far.
  int connection_count() const;
  // Waits up to timeout_ms until at least n requests arrived.
  bool wait_for_requests(std::size_t n, int timeout_ms) const;

  // TLS mode: for each finished handshake, in order, the SNI name the
  // client sent ("" when none) and the ALPN protocols it offered, joined
  // with commas ("" when none).
  std::vector<std::string> server_names() const;
  std::vector<std::string> alpn_offers() const;

 private:
  struct connection;
  struct tls_context;
  void start();
  void run();
  void pick_reply(connection& c);
  void step_handshake(connection& c);
  void finish_reply(connection& c);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, fixture_reply> by_target_;
  std::deque<fixture_reply> in_order_;
  fixture_reply fallback_;
  std::vector<std::string> requests_;
  std::vector<std::chrono::steady_clock::time_point> request_times_;
  std::map<std::string, int> counts_;
  int connections_ = 0;
  std::vector<std::string> server_names_;
  std::vector<std::string> alpn_offers_;
  std::unique_ptr<tls_context> tls_;
  std::thread thread_;
};

// A listener whose connections never complete: it listens with a backlog
// of zero, never accepts and fills that backlog itself, so that further
// connects stay pending until they time out.  For "connect time-out" cases.
class unanswered_listener {
 public:
  unanswered_listener();
  ~unanswered_listener();
  unanswered_listener(const unanswered_listener&) = delete;
  unanswered_listener& operator=(const unanswered_listener&) = delete;
  int port() const { return port_; }
  std::string host() const;

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

}  // namespace corvane::testing
