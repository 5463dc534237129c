// The pieces of an HTTP/1.1 exchange that do not depend on a connection:
// the request text, what a response's header text says about its body and
// its connection, and the reading of a body through its framing (length,
// chunked coding or the end of the connection) and its content coding.
//
// These serve the transfers that go through TLS, keep their connection or
// ask for compressed bodies.  Plain transfers without those options keep
// their HTTP/1.0 exchange of http.h, byte for byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/transfer/chunked.h"
#include "engine/transfer/content_decoder.h"

namespace corvane {

// What one request says.
struct request_form {
  bool head = false;
  bool http11 = false;          // HTTP/1.1 with CR LF line ends; else the HTTP/1.0 form
  bool through_proxy = false;   // the absolute address in the request line
  std::string_view host;        // host address, TLS marker included
  std::string_view path;
  std::string_view user_agent;  // empty: no "User-Agent:" line
  bool compression = false;     // "Accept-Encoding: gzip, deflate"
  std::string_view extra_headers;  // lines ending in "\n" (a conditional request), or empty
};

// The request text.  The HTTP/1.0 form is that of send_request (single
// line feeds) with the "Accept-Encoding:" line added when asked; the
// HTTP/1.1 form ends every line with CR LF.  The Host line names the site
// without the TLS marker.  Throws only when memory runs out.
[[nodiscard]] std::string request_text(const request_form& form);

// The CONNECT request that opens a tunnel through a proxy to host (the
// TLS marker left out; the port 443 put in when the address has none).
[[nodiscard]] std::string tunnel_request(std::string_view host);

// How a body ends.
enum class body_framing {
  none,         // no body: HEAD, 1xx, 204, 304
  by_length,    // Content-Length bytes
  chunked,      // the chunked transfer coding
  until_close,  // the end of the connection
};

// What a response's header text says beyond what parse_header_text keeps.
struct response_frame {
  body_framing framing = body_framing::until_close;
  long long length = 0;         // by_length: the announced length
  bool keep_connection = false; // the connection may carry the next request
  std::string coding;           // "Content-Encoding:" value, lower case; empty: identity
  bool bad_length = false;      // a length that cannot be read or disagrees with itself
};

// Reads the frame from header text (status line first, any line ends).
// head: the request was HEAD.  A connection is kept when the response is
// HTTP/1.1 without "Connection: close", or HTTP/1.0 with "Connection:
// keep-alive", and its body has an end of its own.
[[nodiscard]] response_frame read_frame(std::string_view header_text, int status_code,
                                        bool head);

// The position just after the empty line that ends the header text at the
// start of data ("\r\n\r\n" or "\n\n", mixed forms included), or npos
// when it has not all arrived.
[[nodiscard]] std::size_t header_end(std::string_view data);

enum class body_status { more, complete, failed };

// Where a body_reader puts the body: each piece as it is read (decoded
// when the reader decodes), valid during the call only.
class body_sink {
 public:
  virtual ~body_sink() = default;
  virtual void put(std::string_view bytes) = 0;
};

// Reads one body through its framing and, when decode is set and the
// response names gzip or deflate, its content coding.  Bytes come in
// pieces of any size; decoded body bytes are appended to the caller's
// string.  The bytes after a complete body (the next response on a kept
// connection) are not consumed.
class body_reader {
 public:
  body_reader() = default;
  // max_decoded bounds the decoded size of a compressed body.
  body_reader(const response_frame& frame, bool decode, std::size_t max_decoded);

  struct result {
    body_status status = body_status::more;
    std::size_t consumed = 0;
  };

  // Takes what it can of size bytes at data.  The sink form hands a
  // plain body on as spans of data, with no copy.
  [[nodiscard]] result feed(const char* data, std::size_t size, std::string& out);
  [[nodiscard]] result feed(const char* data, std::size_t size, body_sink& sink);

  // The connection ended: complete for a body read to the end of the
  // connection (and a compressed stream that ended properly), failed for
  // a body cut short.
  [[nodiscard]] body_status end_of_stream(std::string& out);
  [[nodiscard]] body_status end_of_stream(body_sink& sink);

  [[nodiscard]] body_status status() const { return status_; }
  // Why it failed; "" otherwise.
  [[nodiscard]] const char* reason() const { return reason_; }
  // Raw bytes received so far (before decoding).
  [[nodiscard]] long long received() const { return received_; }
  [[nodiscard]] bool decoding() const { return decoder_.has_value(); }

 private:
  body_status fail(const char* reason);
  body_status take(std::string_view piece, body_sink& sink);
  body_status finish_body();

  body_framing framing_ = body_framing::none;
  long long remaining_ = 0;
  long long received_ = 0;
  chunked_decoder chunks_;
  std::optional<content_decoder> decoder_;
  std::string decoded_;  // one piece's decoded bytes on their way to the sink
  body_status status_ = body_status::more;
  const char* reason_ = "";
};

}  // namespace corvane
