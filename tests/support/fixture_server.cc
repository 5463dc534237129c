/*
 * Runs a scripted HTTP server on a loopback port, plain or over TLS, in a thread of its own, and
 * also offers a listener that leaves clients waiting. Tests set replies and read records under
 * mutex_, while run() polls non-blocking sockets and moves the connections from phase to phase. A
 * complete request header makes pick_reply copy a reply, whose timing fields steer how run()
 * sends, pauses or cuts it; finish_reply then keeps or ends the connection. TLS goes through a
 * custom BIO over the same sockets.
 */
#include "tests/support/fixture_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "tests/support/tls_fixture.h"

namespace corvane::testing {
namespace {

using clock_type = std::chrono::steady_clock;

// Returns a non-blocking listening socket that the caller has to close. Port 0 lets the kernel
// pick a free port, which getsockname reads back, so servers running side by side do not collide.
// Failure to create, bind or listen throws.
int listen_on_loopback(int backlog, int& port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("fixture: socket failed");
  const int yes = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  where.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(s, backlog) != 0) {
    ::close(s);
    throw std::runtime_error("fixture: bind/listen failed");
  }
  socklen_t len = sizeof where;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&where), &len);
  port = ntohs(where.sin_port);
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL, 0) | O_NONBLOCK);
  return s;
}

// Takes the second word of the request line: "GET /a.html HTTP/1.0" yields "/a.html". Without a
// version the target ends at the line break, and a request without a space gives an empty one.
std::string request_target(const std::string& request) {
  const std::size_t first = request.find(' ');
  if (first == std::string::npos) return {};
  const std::size_t end = request.find_first_of(" \r\n", first + 1);
  return request.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
}

// Bytes of a request header section, or npos while it is incomplete.
std::size_t request_end(const std::string& in) {
  const std::size_t crlf = in.find("\r\n\r\n");
  const std::size_t lf = in.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::string::npos;
  // Both separators can be present when more bytes follow the first header; the one that ends
  // first counts. With "\n\n" at 20 and "\r\n\r\n" at 30 the result is 22.
  if (lf == std::string::npos || (crlf != std::string::npos && crlf + 4 < lf + 2)) return crlf + 4;
  return lf + 2;
}

struct ssl_free {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// The server's socket BIO sends with MSG_NOSIGNAL: a client that goes away
// mid-reply must not kill the test process with SIGPIPE.
int fd_of(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

int bio_write(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(fd_of(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  // The retry flag is what lets SSL_get_error report a full socket as SSL_ERROR_WANT_WRITE;
  // without it the connection would count as failed. bio_read does the same for a socket with
  // nothing to read.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int bio_read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(fd_of(bio), data, static_cast<std::size_t>(size), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return static_cast<int>(n);
}

long bio_ctrl(BIO* bio, int command, long, void*) {
  // Nothing is buffered here, so a flush has no work to do, but it must report success or the
  // handshake fails.
  if (command == BIO_CTRL_FLUSH) return 1;
  if (command == BIO_CTRL_EOF) return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
  return 0;
}

int bio_create(BIO* bio) {
  // OpenSSL refuses to read or write through a BIO that is not marked initialised. run() attaches
  // the descriptor later. No destroy call-back is set, so freeing the BIO leaves the descriptor to
  // its connection.
  BIO_set_init(bio, 1);
  return 1;
}

// Records the protocols the client offered and picks http/1.1 when it is
// among them.
int select_alpn(SSL* ssl, const unsigned char** out, unsigned char* out_size,
                const unsigned char* in, unsigned int in_size, void*) {
  if (auto* offered = static_cast<std::string*>(SSL_get_app_data(ssl))) {
    offered->clear();
    // The offer is a row of names, each preceded by a byte with its length: 2 "h2" 8 "http/1.1" is
    // recorded as "h2,http/1.1". A length that reaches past in_size ends the loop.
    for (unsigned int i = 0; i < in_size;) {
      const unsigned int n = in[i];
      if (i + 1 + n > in_size) break;
      if (!offered->empty()) *offered += ',';
      offered->append(reinterpret_cast<const char*>(in + i + 1), n);
      i += 1 + n;
    }
  }
  // Static because the chosen name may point into this array and is read after the call-back has
  // returned.
  static const unsigned char ours[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, out_size, ours, sizeof ours, in, in_size) !=
      OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_NOACK;
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

// >0 bytes, 0 at the end, -1 not ready, -2 failed.
long conn_io_result(SSL* ssl, int rc, std::size_t n) {
  if (rc == 1) return static_cast<long>(n);
  // SSL_get_error looks at the thread's error queue, so it has to run before the queue is cleared.
  // The connections share that queue, and an entry left behind could make another connection's
  // retry look like a failure.
  const int e = SSL_get_error(ssl, rc);
  ERR_clear_error();
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return -1;
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  return -2;
}

}  // namespace

struct fixture_server::tls_context {
  SSL_CTX* ctx = nullptr;
  BIO_METHOD* method = nullptr;
  // The BIOs of the connections use method, so they must be gone before it is freed.
  // ~fixture_server sees to that by joining the thread whose run() owns the connections.
  ~tls_context() {
    SSL_CTX_free(ctx);
    BIO_meth_free(method);
  }
};

fixture_reply http_reply(const std::string& body, const std::string& content_type, int status,
                         const std::string& reason) {
  fixture_reply reply;
  reply.bytes = "HTTP/1.0 " + std::to_string(status) + " " + reason +
                "\r\nContent-Type: " + content_type +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return reply;
}

// A TLS connection starts in handshaking, a plain one in reading. A request leads to waiting for
// the reply's delay and then to sending, which may stop once in stalled; after the reply comes
// reading again or draining. A silent connection stays so until the server stops.
enum class phase { handshaking, reading, waiting, sending, stalled, draining, silent };

// The state of one client, used by the server thread alone. It is held through a unique_ptr and
// must not move, because the SSL object keeps the address of alpn_offer.
struct fixture_server::connection {
  int fd = -1;
  phase state = phase::reading;
  std::string in;
  fixture_reply reply;
  std::size_t sent = 0;
  bool paused_once = false;
  // When the next timed step is due: the start of the reply, the end of a stall, the next drip or
  // the end of draining, depending on state.
  clock_type::time_point next{};
  bool idle_close = false;  // reading a kept connection: close at idle_until
  clock_type::time_point idle_until{};
  std::unique_ptr<SSL, ssl_free> ssl;
  std::string alpn_offer;
  ~connection() {
    if (fd >= 0) ::close(fd);
  }
  // Sends close_notify (TLS) and closes.
  void close_now(bool close_notify) {
    if (ssl && close_notify) {
      SSL_shutdown(ssl.get());
      ERR_clear_error();
    }
    ::close(fd);
    // Marks the connection for removal at the end of the pass in run(), and keeps the destructor
    // from closing a descriptor number that may belong to another socket by then.
    fd = -1;
  }
  // Plain sockets and TLS share the results of conn_io_result, so run() need not tell them apart;
  // transmit does the same.
  long receive(char* data, std::size_t size) {
    if (!ssl) {
      const ssize_t n = ::recv(fd, data, size, 0);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
      return static_cast<long>(n);
    }
    std::size_t got = 0;
    const int rc = SSL_read_ex(ssl.get(), data, size, &got);
    return conn_io_result(ssl.get(), rc, got);
  }
  long transmit(const char* data, std::size_t size) {
    if (!ssl) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
      return static_cast<long>(n);
    }
    std::size_t sent_now = 0;
    const int rc = SSL_write_ex(ssl.get(), data, size, &sent_now);
    return conn_io_result(ssl.get(), rc, sent_now);
  }
};

fixture_server::fixture_server() { start(); }

fixture_server::fixture_server(const tls_identity& identity) {
  tls_ = std::make_unique<tls_context>();
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  tls_->method = BIO_meth_new(201 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "fixture socket");
  if (!tls_->ctx || !tls_->method) throw std::runtime_error("fixture: TLS context failed");
  BIO_meth_set_write(tls_->method, bio_write);
  BIO_meth_set_read(tls_->method, bio_read);
  BIO_meth_set_ctrl(tls_->method, bio_ctrl);
  BIO_meth_set_create(tls_->method, bio_create);
  BIO* cert_bio =
      BIO_new_mem_buf(identity.cert_pem.data(), static_cast<int>(identity.cert_pem.size()));
  X509* cert = cert_bio ? PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(cert_bio);
  BIO* key_bio =
      BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
  EVP_PKEY* key = key_bio ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(key_bio);
  // The key goes in after the certificate, so that OpenSSL also checks that the two belong
  // together.
  const bool ok = cert && key && SSL_CTX_use_certificate(tls_->ctx, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(tls_->ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("fixture: bad TLS identity");
  // SSL_write_ex may then report part of the data as written, which run() adds to sent, and a
  // repeated write may come from another address.
  SSL_CTX_set_mode(tls_->ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_alpn_select_cb(tls_->ctx, select_alpn, nullptr);
  start();
}

void fixture_server::start() {
  // run() uses the listener and the fallback, so both are set before the thread starts. The port
  // is therefore known when the constructor returns.
  listener_ = listen_on_loopback(512, port_);
  fallback_ = http_reply("<html>not found</html>", "text/html", 404, "Not Found");
  thread_ = std::thread([this] { run(); });
}

fixture_server::~fixture_server() {
  // The thread notices the flag after a poll of at most 5 ms. It is joined before the listener is
  // closed, since run() still polls that descriptor.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string fixture_server::host() const { return "127.0.0.1:" + std::to_string(port_); }

void fixture_server::serve(const std::string& target, const fixture_reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  by_target_[target] = reply;
}

// Queued replies go before those of serve() and are used up one by one, whatever the target.
void fixture_server::queue(const fixture_reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  in_order_.push_back(reply);
}

void fixture_server::set_default(const fixture_reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  fallback_ = reply;
}

std::vector<std::string> fixture_server::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// The entries have the same indices as those of requests(), because pick_reply appends to both
// under one lock.
std::vector<clock_type::time_point> fixture_server::request_times() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return request_times_;
}

int fixture_server::request_count(const std::string& target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = counts_.find(target);
  return it == counts_.end() ? 0 : it->second;
}

int fixture_server::connection_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

// One entry for each finished handshake, empty when the client sent no name; alpn_offers() runs
// parallel to it.
std::vector<std::string> fixture_server::server_names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return server_names_;
}

std::vector<std::string> fixture_server::alpn_offers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return alpn_offers_;
}

bool fixture_server::wait_for_requests(std::size_t n, int timeout_ms) const {
  // The condition is checked before the first sleep, so requests that arrived earlier count. False
  // means that the time ran out.
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return requests_.size() >= n; });
}

void fixture_server::pick_reply(connection& c) {
  // Both callers have checked that a complete header is there. Only that part is removed from c.in
  // below; bytes after it stay as the beginning of the next request.
  const std::size_t end = request_end(c.in);
  const std::string request = c.in.substr(0, end);
  const std::string target = request_target(request);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    request_times_.push_back(clock_type::now());
    ++counts_[target];
    if (!in_order_.empty()) {
      c.reply = in_order_.front();
      in_order_.pop_front();
    } else if (const auto it = by_target_.find(target); it != by_target_.end()) {
      c.reply = it->second;
    } else {
      c.reply = fallback_;
    }
  }
  arrived_.notify_all();
  c.in.erase(0, end);
  c.sent = 0;
  c.paused_once = false;
  c.idle_close = false;
  c.state = phase::waiting;
  c.next = clock_type::now() + std::chrono::milliseconds(c.reply.delay_ms);
}

void fixture_server::step_handshake(connection& c) {
  // Called again on later passes until it succeeds or fails, resuming where it stopped.
  // select_alpn has recorded any offer by the time it returns 1.
  const int rc = SSL_accept(c.ssl.get());
  if (rc == 1) {
    const char* name = SSL_get_servername(c.ssl.get(), TLSEXT_NAMETYPE_host_name);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      server_names_.push_back(name ? name : "");
      alpn_offers_.push_back(c.alpn_offer);
    }
    c.state = phase::reading;
    return;
  }
  const int e = SSL_get_error(c.ssl.get(), rc);
  ERR_clear_error();
  if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) c.close_now(false);
}

// The whole reply is out: wait for the next request on a kept connection,
// else end the connection.
void fixture_server::finish_reply(connection& c) {
  const auto after = clock_type::now();
  if (c.reply.keep_open) {
    c.state = phase::reading;
    // A negative close_idle_after_ms lets the connection idle without limit.
    c.idle_close = c.reply.close_idle_after_ms >= 0;
    c.idle_until = after + std::chrono::milliseconds(c.reply.close_idle_after_ms);
    // The next request may already lie complete in c.in, and poll() does not report bytes that
    // have been read.
    if (request_end(c.in) != std::string::npos) pick_reply(c);
    return;
  }
  if (c.ssl) {
    // close_notify has to go out before the write side is shut down.
    SSL_shutdown(c.ssl.get());
    ERR_clear_error();
  }
  // Half-close and drain, so that unread bytes never turn the close into a
  // reset that would discard the reply.
  ::shutdown(c.fd, SHUT_WR);
  c.state = phase::draining;
  c.next = after + std::chrono::seconds(2);
}

void fixture_server::run() {
  std::vector<std::unique_ptr<connection>> open;
  std::vector<pollfd> fds;
  while (!stop_) {
    const auto now = clock_type::now();
    fds.clear();
    // The listener has index 0, so open[i] belongs to fds[i + 1].
    fds.push_back({listener_, POLLIN, 0});
    for (const auto& c : open) {
      short events = 0;
      if (c->state == phase::reading || c->state == phase::draining ||
          c->state == phase::handshaking)
        events = POLLIN;
      // POLLOUT is requested only when a chunk is due. A socket with room would otherwise make
      // poll() return at once, over and over, during a drip interval.
      if (c->state == phase::sending && now >= c->next) events = POLLOUT;
      fds.push_back({c->fd, events, 0});
    }
    // A short wait keeps timed replies on schedule and the stop flag seen.
    ::poll(fds.data(), fds.size(), 5);

    if (fds[0].revents & POLLIN) {
      for (int accepted = 0; accepted < 256; ++accepted) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) break;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        auto c = std::make_unique<connection>();
        c->fd = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
        // Silence is decided at accept, before any request: a silent reply at the front of the
        // queue is used up by the connection itself. The fallback counts here only while the queue
        // is empty.
        if (!in_order_.empty() && in_order_.front().silent) {
          in_order_.pop_front();
          c->state = phase::silent;
        } else if (in_order_.empty() && fallback_.silent) {
          c->state = phase::silent;
        } else if (tls_) {
          c->ssl.reset(SSL_new(tls_->ctx));
          BIO* bio = c->ssl ? BIO_new(tls_->method) : nullptr;
          if (bio == nullptr) continue;  // closed by the connection's destructor
          BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
          SSL_set_bio(c->ssl.get(), bio, bio);
          SSL_set_accept_state(c->ssl.get());
          SSL_set_app_data(c->ssl.get(), &c->alpn_offer);
          c->state = phase::handshaking;
        }
        open.push_back(std::move(c));
      }
    }

    const auto after = clock_type::now();
    for (std::size_t i = 0; i < open.size(); ++i) {
      connection& c = *open[i];
      // Connections accepted in this pass have no entry in fds yet and get 0.
      const short got = i + 1 < fds.size() ? fds[i + 1].revents : 0;
      switch (c.state) {
        case phase::handshaking:
          // Tried whatever got says: with nothing to read the call just asks to be repeated, and a
          // handshake that waits for room to write is resumed this way too.
          step_handshake(c);
          break;
        case phase::reading: {
          // TLS may hold decrypted bytes that poll() cannot see.
          const bool ready =
              (got & (POLLIN | POLLHUP | POLLERR)) || (c.ssl && SSL_pending(c.ssl.get()) > 0);
          if (!ready) {
            // A partly received request keeps the connection from being closed as idle.
            if (c.idle_close && c.in.empty() && after >= c.idle_until) c.close_now(true);
            break;
          }
          char buf[4096];
          const long n = c.receive(buf, sizeof buf);
          if (n == -1) break;
          if (n <= 0) {
            c.close_now(false);
            break;
          }
          c.in.append(buf, static_cast<std::size_t>(n));
          if (request_end(c.in) != std::string::npos) pick_reply(c);
          break;
        }
        case phase::waiting:
          if (after >= c.next) c.state = phase::sending;
          break;
        case phase::stalled:
          // A negative pause_ms leaves the connection stalled until the server stops.
          if (c.reply.pause_ms >= 0 && after >= c.next) c.state = phase::sending;
          break;
        case phase::sending: {
          if (after < c.next) break;
          std::size_t want = c.reply.bytes.size() - c.sent;
          if (c.reply.drip_bytes > 0 && want > c.reply.drip_bytes) want = c.reply.drip_bytes;
          if (!c.paused_once && c.reply.pause_after != std::string::npos && c.sent < c.reply.pause_after &&
              c.sent + want > c.reply.pause_after) {
            // Ends the chunk exactly at the pause: with pause_after 100, sent 90 and want 50, only
            // 10 bytes go out.
            want = c.reply.pause_after - c.sent;
          }
          // want is 0 for an empty reply or after a pause at its very end; nothing is sent then,
          // and the checks below finish the reply.
          if (want > 0) {
            const long n = c.transmit(c.reply.bytes.data() + c.sent, want);
            if (n == -1) break;
            if (n < 0) {
              c.close_now(false);
              break;
            }
            c.sent += static_cast<std::size_t>(n);
          }
          if (!c.paused_once && c.reply.pause_after != std::string::npos && c.sent >= c.reply.pause_after) {
            c.paused_once = true;
            if (c.reply.close_after_pause) {
              // An abrupt end: no close_notify either.
              c.close_now(false);
              break;
            }
            c.state = phase::stalled;
            c.next = after + std::chrono::milliseconds(c.reply.pause_ms < 0 ? 0 : c.reply.pause_ms);
            break;
          }
          if (c.sent >= c.reply.bytes.size()) {
            finish_reply(c);
          } else if (c.reply.drip_bytes > 0) {
            // With drip_bytes 10, a reply of 25 bytes leaves in chunks of at most 10, 10 and 5,
            // one interval apart.
            c.next = after + std::chrono::milliseconds(c.reply.drip_interval_ms);
          }
          break;
        }
        case phase::draining: {
          if (got & (POLLIN | POLLHUP | POLLERR)) {
            // Raw bytes: what is left of the client's TLS records is
            // thrown away like plain bytes.
            char buf[4096];
            if (::recv(c.fd, buf, sizeof buf, 0) <= 0) c.close_now(false);
          } else if (after >= c.next) {
            c.close_now(false);
          }
          break;
        }
        case phase::silent:
          break;
      }
    }
    // Removal waits until the loop is over, because the indices of open and fds must match inside
    // it.
    std::erase_if(open, [](const std::unique_ptr<connection>& c) { return c->fd < 0; });
  }
}

unanswered_listener::unanswered_listener() {
  listener_ = listen_on_loopback(0, port_);
  // With a backlog of zero one pending connection fills the queue; the
  // kernel then drops further connection requests, which stay pending.
  filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  where.sin_port = htons(static_cast<unsigned short>(port_));
  ::fcntl(filler_, F_SETFL, ::fcntl(filler_, F_GETFL, 0) | O_NONBLOCK);
  ::connect(filler_, reinterpret_cast<sockaddr*>(&where), sizeof where);
  // Waits up to a second for the filler's connection to be made; until then the queue still has
  // room for a client.
  pollfd p{filler_, POLLOUT, 0};
  ::poll(&p, 1, 1000);
}

unanswered_listener::~unanswered_listener() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

std::string unanswered_listener::host() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace corvane::testing
