// Connection set-up, local files and the two blocking exchanges.
//
// Every exchange begins with open_fetch: the host address "$" opens a file
// on the local disk and presents it as a successful response; any other
// host address is looked up (each host name once per session), connected to
// directly or through the proxy, and, in blocking use, sent its request
// with the response headers read at once.  The transfer slots use the
// non-blocking form and do the rest themselves.  fetch_url_blocking and
// test_url_head are complete blocking exchanges on a fresh block: they
// never use the proxy or the user agent.
#pragma once

#include <atomic>

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/transfer/http.h"

namespace corvane {

// One remembered name look-up.  Nodes are zero-filled when created and
// appended at the end of the list.
struct host_cache_node {
  char name[1024];
  unsigned char address[16];
  int address_length;
  host_cache_node* next;
};

// The answer to a look-up: address family, length and bytes.
struct host_answer {
  int address_type;
  int address_length;
  unsigned char address[16];
};

// A replacement name service for tests: fills 4 address bytes and
// returns 0, or returns -1.
using name_service_function = int (*)(const char* name, unsigned char* out);

// The remembered name look-ups of a host's runs: a list that begins with a
// head named "*" (never a real host) and owns the nodes after it, so that
// their plain next pointers stay valid.  The runs of one session share it;
// separate sessions share nothing.
class host_lookups {
 public:
  host_lookups();
  host_lookups(const host_lookups&) = delete;
  host_lookups& operator=(const host_lookups&) = delete;

  // The list head used by open_connection.
  [[nodiscard]] host_cache_node& head() { return head_; }

  // Forgets every remembered look-up.
  void forget();

  // Number of name-service calls made by resolve_host_cached so far.
  [[nodiscard]] int name_service_calls() const { return name_service_calls_; }

  // Replaces the platform's name service (tests); null restores it.
  void set_name_service(name_service_function service) { name_service_ = service; }

 private:
  friend const host_answer* resolve_host_cached(host_lookups& lookups, const char* name,
                                                host_answer& answer);
  host_cache_node head_{};
  std::vector<std::unique_ptr<host_cache_node>> nodes_;
  int name_service_calls_ = 0;
  name_service_function name_service_ = nullptr;
};

// Looks name up: first in the list of lookups (exact comparison, letter
// case counts), then with the name service, remembering a fresh answer at
// the end of the list.  Returns answer filled in, or null when the name is
// unknown.  Blocks during a name-service call.
[[nodiscard]] const host_answer* resolve_host_cached(host_lookups& lookups, const char* name,
                                                     host_answer& answer);

// Splits a host address "name[:port]" into the name (buffer of name_size
// bytes) and the port: the port_number after the first ":", 0 when that
// text names no port from 1 to 65535, or 80 when there is no ":" or nothing
// after it.  A host address
// with the TLS marker is read without it, and its port is 443 by default.  False when the
// name had to be cut to fit.
bool split_host_port(const char* host_address, char* name, std::size_t name_size, int& port);

// Where a non-blocking connect left to the caller goes.
struct deferred_connect {
  bool wanted = false;        // set by the caller: make the socket, do not connect
  bool pending = false;       // set on return: the socket is made and not connected
  unsigned char address[4] = {};  // IPv4, network order
  int port = 0;
};

// Opens a connection to host_address.  port -1 takes the port from the
// host address; any other port uses the whole text as the name (the proxy
// case).  blocking 0 starts a non-blocking connect and returns at once.
// Returns the handle (the caller closes it), -1 on failure with the reason
// in error (error_size bytes, may be null) (a port outside 1 to 65535
// included), or local_file_socket when the
// host address begins with "$".  Blocks during a name look-up and, in
// blocking use, during the connect.  In non-blocking use with a defer
// that is wanted, the socket is made but not connected: its address and
// port go to defer, which then is pending, and the caller connects it.
[[nodiscard]] int open_connection(host_lookups& lookups, const char* host_address, char* error,
                                  std::size_t error_size, int port, int blocking,
                                  deferred_connect* defer = nullptr);

// Starts an exchange in block: resets body, size, message and status, then
// opens the local file or the connection (through the block's proxy when
// proxy_active is set).  In blocking use it sends the request (HEAD when
// head is 1, with extra_headers when not null) and, with read_headers,
// reads and parses the status line and header lines.  The block owns the
// connection or the local file it opened.  Returns the connection,
// local_file_socket for an opened local file (status 200, "OK", its type
// and size), or -1 with the reason in message.  defer as in
// open_connection (non-blocking use only).
[[nodiscard]] int open_fetch(host_lookups& lookups, int head, int read_headers, int blocking,
                             const char* extra_headers, const char* host_address, const char* path,
                             response_block& block, deferred_connect* defer = nullptr);

// Reads the rest of the exchange on the block's connection (or local
// file) into block, 65535 bytes at a time, until it ends.  With no body
// and no message the message becomes "Unable to read".  A block without a
// connection (socket -1) ends at once.
void read_whole_response(response_block& block);

// A complete blocking GET on a fresh block; the connection or file is
// closed and the socket -1 when it returns.
// location, when given, is a 1024-byte buffer that receives the
// "Location:" value (the block's location points at it), so that a moved
// page can be followed.  stop, when given, ends the exchange between two
// reads once it is set (the signal that sets it ends the read under way).
[[nodiscard]] response_block fetch_url_blocking(host_lookups& lookups, const char* host_address,
                                                const char* path, char* location = nullptr,
                                                const std::atomic<bool>* stop = nullptr);

// The limit of a test of a refused link, on the engine clock.
inline constexpr double head_test_seconds = 30.0;

// A HEAD request with a 30-second limit on the engine clock.  location is
// a 1024-byte buffer that receives the "Location:" value.  The block holds
// status, message, content type and length and no body; nothing stays
// open.  A server that stays silent or drips its headers past the limit
// gives -2 "Timeout While Testing".  extra_headers, when not null, are
// lines ending in "\n" sent after the designed ones.
[[nodiscard]] response_block test_url_head(host_lookups& lookups, const char* host_address,
                                           const char* path, char* location,
                                           const char* extra_headers = nullptr);

}  // namespace corvane
