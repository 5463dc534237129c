// TLS on the engine's non-blocking sockets, through OpenSSL.
//
// A tls_client holds what one run shares between its TLS connections: the
// library context with the trusted certificates and the verification
// settings, and the last session of each server name, so that a reconnect
// to the same server skips the full handshake.  A tls_stream is one TLS
// connection on a socket that somebody else owns (the response block):
// every call is one non-blocking step that says whether it finished or
// which readiness it waits for, so that the one poll loop keeps deciding.
// Bytes go out with the engine's own socket_send, so a peer that went away
// mid-write gives a failure, never a signal.  Nothing here blocks, throws
// or keeps process-wide state of ours; failures are values with the
// library's reason as text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// OpenSSL's connection type, declared here so that its header stays in tls.cc.
struct ssl_st;

namespace corvane {

struct tls_settings {
  bool check_certificates = true;  // false: any certificate and name are taken
  std::string ca_file;  // PEM file trusted instead of the system store; "" = the system store
};

// The outcome of one step of a tls_stream.
enum class tls_step {
  done,        // the step finished (for read/write: some bytes moved)
  want_read,   // call again once the socket is readable
  want_write,  // call again once the socket is writable
  closed,      // the peer ended the stream (read only; see saw_close_notify)
  failed,      // see failure()
};

const char* tls_step_name(tls_step s);

class tls_stream;

// The TLS context of one run.  Move-only; its streams must end before it.
class tls_client {
 public:
  tls_client();
  ~tls_client();
  tls_client(const tls_client&) = delete;
  tls_client& operator=(const tls_client&) = delete;
  tls_client(tls_client&&) noexcept;
  tls_client& operator=(tls_client&&) noexcept;

  // Makes the context for settings into out.  false, with the reason in
  // error, when the library fails or the ca_file cannot be read or holds no
  // certificate.
  [[nodiscard]] static bool make(const tls_settings& settings, tls_client& out, std::string& error);

  explicit operator bool() const { return state_ != nullptr; }
  // Server names with a session kept for resumption.
  [[nodiscard]] std::size_t session_count() const;

  struct state;

 private:
  friend class tls_stream;
  std::unique_ptr<state> state_;
};

// One TLS connection over a connected (or connecting) non-blocking socket.
// Move-only; does not own or close the socket.
class tls_stream {
 public:
  tls_stream();
  ~tls_stream();
  tls_stream(const tls_stream&) = delete;
  tls_stream& operator=(const tls_stream&) = delete;
  tls_stream(tls_stream&&) noexcept;
  tls_stream& operator=(tls_stream&&) noexcept;

  // Prepares a client connection on fd for server_name (a host name or an
  // IPv4 literal such as "127.0.0.1"): the name is sent as SNI unless it is
  // an IP literal, "http/1.1" is offered by ALPN and, when the client checks
  // certificates, the certificate must name server_name.  A session kept
  // for server_name is offered for resumption.  false (see failure()) when
  // the library fails.
  [[nodiscard]] bool begin(tls_client& client, int fd, std::string_view server_name);

  // One step of the handshake; done once it is complete and, when the
  // client checks certificates, the server's certificate verified.
  [[nodiscard]] tls_step handshake();

  // Reads up to size decrypted bytes into data; got is the count.  done
  // with got > 0, want_read/want_write, closed when the peer ended the
  // stream (saw_close_notify() says whether it did so properly), failed.
  [[nodiscard]] tls_step read(char* data, std::size_t size, std::size_t& got);

  // Writes up to size bytes of data; sent is the count taken (all of them
  // or a part).  After want_read/want_write the same bytes must be passed
  // again.
  [[nodiscard]] tls_step write(const char* data, std::size_t size, std::size_t& sent);

  // Decrypted or received bytes that OpenSSL already holds: poll() cannot
  // see them, so the caller reads again without waiting.
  [[nodiscard]] bool has_buffered() const;

  // After read gave closed: true when the peer sent close_notify, false
  // when the connection just ended (a body may have been cut).
  [[nodiscard]] bool saw_close_notify() const { return close_notify_; }

  // True when the handshake resumed a kept session.
  [[nodiscard]] bool resumed() const;

  // The protocol the server chose by ALPN ("" when none).
  [[nodiscard]] std::string alpn() const;

  // The reason after failed, in the library's words: the certificate
  // verification error ("certificate has expired", "self-signed
  // certificate", "Hostname mismatch", ...) or the error queue's text.
  // Never empty after failed; "" otherwise.
  [[nodiscard]] std::string failure() const { return failure_; }

  // After failed: true when the handshake failed because the server's
  // certificate was refused (not trusted, expired, for another name).
  [[nodiscard]] bool certificate_refused() const { return certificate_refused_; }

  struct ssl_free {
    void operator()(ssl_st* ssl) const;
  };

 private:
  tls_step outcome(int rc, bool in_handshake);
  tls_step classify(int rc, bool in_handshake);
  void end();

  std::unique_ptr<ssl_st, ssl_free> ssl_;
  // Heap-held so that the library's call-back finds it after a move.
  std::unique_ptr<std::string> session_key_;
  bool sound_ = false;  // handshake done and no step failed since
  bool close_notify_ = false;
  bool certificate_refused_ = false;
  std::string failure_;
};

}  // namespace corvane
