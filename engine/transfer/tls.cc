#include "engine/transfer/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <new>
#include <system_error>

#include "engine/transfer/sockets.h"

namespace corvane {
namespace {

struct ctx_free {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct method_free {
  void operator()(BIO_METHOD* method) const { BIO_meth_free(method); }
};
struct session_free {
  void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};

// The type of our socket BIO.  A fixed number rather than
// BIO_get_new_index(), whose few numbers a long session of runs would use
// up; the type only matters to BIO_find_type.
constexpr int socket_bio_type = 200 | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR;

// What "http/1.1" looks like in ALPN's wire format.
constexpr unsigned char alpn_http11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

int bio_fd(BIO* bio) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

// The socket BIO sends through socket_send, which never raises SIGPIPE;
// OpenSSL's own socket BIO writes with write() and would.
int bio_write(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const int n = socket_send(bio_fd(bio), data, static_cast<std::size_t>(size));
  if (n < 0 && socket_would_block()) BIO_set_retry_write(bio);
  return n;
}

int bio_read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const int n = socket_recv(bio_fd(bio), data, static_cast<std::size_t>(size));
  if (n < 0 && socket_would_block()) BIO_set_retry_read(bio);
  // OpenSSL asks BIO_eof to tell an end of the connection from an error.
  if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return n;
}

long bio_ctrl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    case BIO_C_GET_FD:
      return bio_fd(bio);
    default:
      return 0;
  }
}

int bio_create(BIO* bio) {
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
  BIO_set_init(bio, 1);
  return 1;
}

// The reason of the oldest error in this thread's queue, or fallback.
std::string queue_reason(const char* fallback) {
  const unsigned long e = ERR_peek_error();
  if (e == 0) return fallback;
  const char* reason = ERR_reason_error_string(e);
  if (reason != nullptr) return reason;
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

}  // namespace

struct tls_client::state {
  std::unique_ptr<SSL_CTX, ctx_free> ctx;
  std::unique_ptr<BIO_METHOD, method_free> method;
  bool check_certificates = true;
  std::map<std::string, std::unique_ptr<SSL_SESSION, session_free>> sessions;
};

namespace {

// Keeps each new client session under the name its stream was begun for.
// A resumable TLS 1.3 session arrives after the handshake, so the session
// is taken here rather than once the handshake finishes.
int keep_session(SSL* ssl, SSL_SESSION* session) {
  auto* st = static_cast<tls_client::state*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  const auto* key = static_cast<const std::string*>(SSL_get_app_data(ssl));
  if (st == nullptr || key == nullptr) return 0;
  try {
    st->sessions[*key].reset(session);
  } catch (const std::bad_alloc&) {
    return 0;  // not kept: the next connection makes a full handshake
  }
  return 1;
}

}  // namespace

const char* tls_step_name(tls_step s) {
  switch (s) {
    case tls_step::done:
      return "done";
    case tls_step::want_read:
      return "want_read";
    case tls_step::want_write:
      return "want_write";
    case tls_step::closed:
      return "closed";
    case tls_step::failed:
      return "failed";
  }
  return "?";
}

tls_client::tls_client() = default;

tls_client::~tls_client() {
  // A stream's SSL keeps the context alive; its call-back must not reach
  // this state any more.
  if (state_ && state_->ctx) SSL_CTX_set_app_data(state_->ctx.get(), nullptr);
}

tls_client::tls_client(tls_client&&) noexcept = default;

tls_client& tls_client::operator=(tls_client&& other) noexcept {
  if (this != &other) {
    if (state_ && state_->ctx) SSL_CTX_set_app_data(state_->ctx.get(), nullptr);
    state_ = std::move(other.state_);
  }
  return *this;
}

std::size_t tls_client::session_count() const { return state_ ? state_->sessions.size() : 0; }

bool tls_client::make(const tls_settings& settings, tls_client& out, std::string& error) {
  ERR_clear_error();
  std::unique_ptr<state> st;
  try {
    st = std::make_unique<state>();
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  st->check_certificates = settings.check_certificates;
  st->ctx.reset(SSL_CTX_new(TLS_client_method()));
  st->method.reset(BIO_meth_new(socket_bio_type, "corvane socket"));
  if (!st->ctx || !st->method || BIO_meth_set_write(st->method.get(), bio_write) != 1 ||
      BIO_meth_set_read(st->method.get(), bio_read) != 1 ||
      BIO_meth_set_ctrl(st->method.get(), bio_ctrl) != 1 ||
      BIO_meth_set_create(st->method.get(), bio_create) != 1) {
    error = queue_reason("cannot make the TLS context");
    return false;
  }
  SSL_CTX* ctx = st->ctx.get();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    error = queue_reason("cannot make the TLS context");
    return false;
  }
  // Partial writes let write() report what it took; the moving buffer lets
  // the caller pass the same bytes again from a grown or moved buffer.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                           SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_verify(ctx, settings.check_certificates ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  if (settings.ca_file.empty()) {
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
      error = "cannot load the system's trusted certificates: " + queue_reason("unknown error");
      return false;
    }
  } else if (SSL_CTX_load_verify_locations(ctx, settings.ca_file.c_str(), nullptr) != 1) {
    error = settings.ca_file + ": " + queue_reason("no certificate found");
    return false;
  }
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, keep_session);
  SSL_CTX_set_app_data(ctx, st.get());
  out = tls_client();
  out.state_ = std::move(st);
  return true;
}

void tls_stream::ssl_free::operator()(ssl_st* ssl) const { SSL_free(ssl); }

tls_stream::tls_stream() = default;
tls_stream::~tls_stream() { end(); }
tls_stream::tls_stream(tls_stream&&) noexcept = default;

tls_stream& tls_stream::operator=(tls_stream&& other) noexcept {
  if (this != &other) {
    end();
    ssl_ = std::move(other.ssl_);
    session_key_ = std::move(other.session_key_);
    sound_ = other.sound_;
    close_notify_ = other.close_notify_;
    certificate_refused_ = other.certificate_refused_;
    failure_ = std::move(other.failure_);
  }
  return *this;
}

void tls_stream::end() {
  // OpenSSL drops the session of a connection freed without a shutdown,
  // as a guard against cut streams.  HTTP ends its own messages and most
  // servers just close, so a stream with no failure keeps its session for
  // the next connection; one that failed loses it.
  if (ssl_ && sound_) SSL_set_shutdown(ssl_.get(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  ssl_.reset();
  sound_ = false;
}

bool tls_stream::begin(tls_client& client, int fd, std::string_view server_name) {
  ERR_clear_error();
  end();
  close_notify_ = false;
  certificate_refused_ = false;
  failure_.clear();
  if (!client.state_) {
    failure_ = "no TLS context";
    return false;
  }
  tls_client::state& st = *client.state_;
  try {
    session_key_ = std::make_unique<std::string>(server_name);
  } catch (const std::bad_alloc&) {
    failure_ = "out of memory";
    return false;
  }
  const char* name = session_key_->c_str();
  std::unique_ptr<ssl_st, ssl_free> ssl(SSL_new(st.ctx.get()));
  BIO* bio = ssl ? BIO_new(st.method.get()) : nullptr;
  if (!bio) {
    failure_ = queue_reason("cannot start TLS");
    return false;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  SSL_set_bio(ssl.get(), bio, bio);  // the SSL owns the BIO from here
  SSL_set_connect_state(ssl.get());
  SSL_set_app_data(ssl.get(), session_key_.get());

  // An address is checked against the certificate's IP entries and is
  // never sent as SNI, which carries host names only.
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(name);
  const bool is_ip = ip != nullptr;
  ASN1_OCTET_STRING_free(ip);
  bool ok = SSL_set_alpn_protos(ssl.get(), alpn_http11, sizeof alpn_http11) == 0;
  if (ok && !is_ip && !session_key_->empty()) ok = SSL_set_tlsext_host_name(ssl.get(), name) == 1;
  if (ok && st.check_certificates) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ok = is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name) == 1
               : SSL_set1_host(ssl.get(), name) == 1;
  }
  if (ok) {
    if (const auto kept = st.sessions.find(*session_key_); kept != st.sessions.end()) {
      // A session that cannot be offered only costs a full handshake.
      if (SSL_set_session(ssl.get(), kept->second.get()) != 1) ERR_clear_error();
    }
  }
  if (!ok) {
    failure_ = queue_reason("cannot start TLS");
    return false;
  }
  ssl_ = std::move(ssl);
  return true;
}

tls_step tls_stream::outcome(int rc, bool in_handshake) {
  const tls_step step = classify(rc, in_handshake);
  if (step == tls_step::failed) sound_ = false;
  return step;
}

tls_step tls_stream::classify(int rc, bool in_handshake) {
  const int error = SSL_get_error(ssl_.get(), rc);
  switch (error) {
    case SSL_ERROR_WANT_READ:
      return tls_step::want_read;
    case SSL_ERROR_WANT_WRITE:
      return tls_step::want_write;
    case SSL_ERROR_ZERO_RETURN:
      if (!in_handshake) {
        close_notify_ = true;
        return tls_step::closed;
      }
      failure_ = "the server closed the connection during the TLS handshake";
      return tls_step::failed;
    case SSL_ERROR_SSL:
      if (!in_handshake && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        close_notify_ = false;
        return tls_step::closed;
      }
      break;
    default:
      break;
  }
  if (in_handshake && SSL_get_verify_mode(ssl_.get()) != SSL_VERIFY_NONE) {
    const long verdict = SSL_get_verify_result(ssl_.get());
    if (verdict != X509_V_OK) {
      failure_ = X509_verify_cert_error_string(verdict);
      certificate_refused_ = true;
      ERR_clear_error();
      return tls_step::failed;
    }
  }
  if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    const int code = errno;
    failure_ =
        code != 0 ? std::generic_category().message(code) : "the connection ended unexpectedly";
  } else {
    failure_ = queue_reason("TLS failure");
  }
  ERR_clear_error();
  return tls_step::failed;
}

tls_step tls_stream::handshake() {
  if (!ssl_) {
    if (failure_.empty()) failure_ = "no TLS stream";
    return tls_step::failed;
  }
  ERR_clear_error();
  errno = 0;
  const int rc = SSL_connect(ssl_.get());
  if (rc != 1) return outcome(rc, true);
  sound_ = true;
  return tls_step::done;
}

tls_step tls_stream::read(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (!ssl_) {
    if (failure_.empty()) failure_ = "no TLS stream";
    return tls_step::failed;
  }
  ERR_clear_error();
  errno = 0;
  const int rc = SSL_read_ex(ssl_.get(), data, size, &got);
  return rc == 1 ? tls_step::done : outcome(rc, false);
}

tls_step tls_stream::write(const char* data, std::size_t size, std::size_t& sent) {
  sent = 0;
  if (!ssl_) {
    if (failure_.empty()) failure_ = "no TLS stream";
    return tls_step::failed;
  }
  if (size == 0) return tls_step::done;
  ERR_clear_error();
  errno = 0;
  const int rc = SSL_write_ex(ssl_.get(), data, size, &sent);
  return rc == 1 ? tls_step::done : outcome(rc, false);
}

bool tls_stream::has_buffered() const { return ssl_ && SSL_pending(ssl_.get()) > 0; }

bool tls_stream::resumed() const { return ssl_ && SSL_session_reused(ssl_.get()) == 1; }

std::string tls_stream::alpn() const {
  if (!ssl_) return {};
  const unsigned char* chosen = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl_.get(), &chosen, &length);
  return chosen ? std::string(reinterpret_cast<const char*>(chosen), length) : std::string();
}

}  // namespace corvane
