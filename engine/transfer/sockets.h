// The platform's socket calls, behind one header.
//
// The transfer code speaks to the network only through these few calls so
// that each platform keeps its socket interface in one file
// (socket_posix.cc here).  The calls take plain int handles; whoever owns
// a connection (a response_block, or code that opens one for itself)
// holds it in a socket_handle so that every path closes it.  Nothing here
// throws; failures are -1 or false.
#pragma once

#include <cstddef>

namespace corvane {

// Owns one connection and closes it when it goes out of scope.  Move-only.
class socket_handle {
 public:
  socket_handle() = default;
  explicit socket_handle(int fd) : fd_(fd) {}
  ~socket_handle() { reset(); }
  socket_handle(const socket_handle&) = delete;
  socket_handle& operator=(const socket_handle&) = delete;
  socket_handle(socket_handle&& other) noexcept : fd_(other.release()) {}
  socket_handle& operator=(socket_handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership; the caller closes the handle.
  [[nodiscard]] int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A new IPv4 stream socket, -1 on failure.
[[nodiscard]] int socket_open_stream();

// A new IPv4 stream socket already in non-blocking mode, -1 on failure.
[[nodiscard]] int socket_open_stream_nonblocking();

// A connected pair of local stream sockets, both non-blocking and closed
// on exec, into fds; false on failure (fds untouched).  One end wakes a
// poll() waiting on the other.
[[nodiscard]] bool socket_open_pair(int (&fds)[2]);

// Switches the socket to non-blocking mode; false on failure.
[[nodiscard]] bool socket_set_nonblocking(int s);

// Connects to the IPv4 address (4 bytes, network order) and port.  On a
// non-blocking socket a connection in progress counts as success (it is
// later reported writable).  0 on success, -1 on failure.
[[nodiscard]] int socket_connect_ipv4(int s, const unsigned char* address, int port);

// Sends up to size bytes once; the count sent, or -1 on error.  A peer that
// has gone away gives -1, never a signal.
[[nodiscard]] int socket_send(int s, const char* data, std::size_t size);

// Receives up to size bytes once; the count, 0 at the end of data, -1 on
// error (also "would block" on a non-blocking socket).
[[nodiscard]] int socket_recv(int s, char* data, std::size_t size);

// True when the last failed socket_send or socket_recv of this thread
// failed only because a non-blocking socket was not ready.
[[nodiscard]] bool socket_would_block();

// Like socket_recv, but leaves the bytes queued.
[[nodiscard]] int socket_peek(int s, char* data, std::size_t size);

// Closes the handle (negative handles are ignored).
void socket_close(int s);

// One name-service call for an IPv4 address: fills out (4 bytes, network
// order) and returns 0, or returns -1 when the name is unknown.
[[nodiscard]] int socket_lookup_ipv4(const char* name, unsigned char* out);

// Readiness of one socket for socket_wait.
struct socket_readiness {
  int socket = -1;
  bool want_read = false;
  bool want_write = false;
  // Results.
  bool readable = false;
  bool writable = false;
  bool failed = false;  // error or hang-up with nothing left to read
};

// Waits at most timeout_ms for any entry to become ready and fills the
// results.  The count of ready entries, 0 on time-out, -1 on error.
[[nodiscard]] int socket_wait(socket_readiness* entries, std::size_t count, int timeout_ms);

}  // namespace corvane
