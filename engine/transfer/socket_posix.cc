// POSIX sockets: BSD calls, poll() for readiness, getaddrinfo for names.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "engine/transfer/sockets.h"

namespace corvane {

// Closes the held handle before taking the new one. Passing the handle already held closes
// nothing, so it stays usable; the default -1 closes it and leaves the object empty, which is how
// the destructor works.
void socket_handle::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) socket_close(fd_);
  fd_ = fd;
}

int socket_open_stream() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  return s >= 0 ? s : -1;
}

int socket_open_stream_nonblocking() {
#ifdef SOCK_NONBLOCK
  // One call instead of three: this runs for every transfer.
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  return s >= 0 ? s : -1;
#else
  const int s = socket_open_stream();
  // A socket that can't be switched is closed here, since the caller gets only -1 and would have
  // no handle left to close.
  if (s >= 0 && !socket_set_nonblocking(s)) {
    socket_close(s);
    return -1;
  }
  return s;
#endif
}

bool socket_open_pair(int (&fds)[2]) {
  // The pair is built in a local array and copied out only at the end, so every failure leaves fds
  // as it was.
  int pair[2];
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return false;
#else
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
  for (const int s : pair) {
    if (!socket_set_nonblocking(s) || ::fcntl(s, F_SETFD, FD_CLOEXEC) != 0) {
      socket_close(pair[0]);
      socket_close(pair[1]);
      return false;
    }
  }
#endif
  fds[0] = pair[0];
  fds[1] = pair[1];
  return true;
}

bool socket_set_nonblocking(int s) {
  // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
  // alone would clear the others.
  const int flags = ::fcntl(s, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

int socket_connect_ipv4(int s, const unsigned char* address, int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<unsigned short>(port));
  std::memcpy(&where.sin_addr, address, 4);
  int rc;
  do {
    rc = ::connect(s, reinterpret_cast<const sockaddr*>(&where), sizeof where);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0 || errno == EINPROGRESS) return 0;
  return -1;
}

int socket_send(int s, const char* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::send(s, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  // The count may be less than size, and the caller then sends the rest itself.
  return n < 0 ? -1 : static_cast<int>(n);
}

int socket_recv(int s, char* data, std::size_t size) {
  // A signal ends a blocking read instead of restarting it: the host's
  // stop (Ctrl-C) must not wait for a server that sends a byte at a time.
  const ssize_t n = ::recv(s, data, size, 0);
  // After an interrupting signal errno is EINTR, so socket_would_block() is false and the caller
  // sees an error rather than a socket that isn't ready.
  return n < 0 ? -1 : static_cast<int>(n);
}

// Reads errno, so call it straight after the failed call, before anything else can overwrite it.
bool socket_would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

int socket_peek(int s, char* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(s, data, size, MSG_PEEK);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int>(n);
}

void socket_close(int s) {
  if (s >= 0) ::close(s);
}

int socket_lookup_ipv4(const char* name, unsigned char* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return -1;
  int rc = -1;
  // The first IPv4 entry wins; out is written only when one is found.
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      std::memcpy(out, &in->sin_addr, 4);
      rc = 0;
      break;
    }
  }
  ::freeaddrinfo(found);
  return rc;
}

int socket_wait(socket_readiness* entries, std::size_t count, int timeout_ms) {
  std::vector<pollfd> fds;
  try {
    fds.resize(count);
  } catch (const std::bad_alloc&) {
    return -1;  // no exception leaves the engine; nothing counts as ready
  }
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].fd = entries[i].socket;
    // poll() reports errors and hang-ups even when neither direction is wanted, so such an entry
    // can still come back failed.
    fds[i].events = static_cast<short>((entries[i].want_read ? POLLIN : 0) |
                                       (entries[i].want_write ? POLLOUT : 0));
    // Cleared before the wait, so a time-out or a poll() error leaves no result from an earlier
    // round.
    entries[i].readable = entries[i].writable = entries[i].failed = false;
  }
  int rc;
  do {
    rc = ::poll(fds.data(), static_cast<nfds_t>(count), timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return rc < 0 ? -1 : 0;
  for (std::size_t i = 0; i < count; ++i) {
    // For example, POLLIN with POLLHUP gives readable and not failed; once the data is drained,
    // POLLHUP alone gives failed.
    const short got = fds[i].revents;
    entries[i].readable = (got & POLLIN) != 0;
    entries[i].writable = (got & POLLOUT) != 0;
    // A peer that closed after sending still has data to drain: a hang-up
    // counts as failure only when nothing is left to read.
    entries[i].failed = (got & (POLLERR | POLLNVAL)) != 0 ||
                        ((got & POLLHUP) != 0 && (got & POLLIN) == 0);
  }
  return rc;
}

}  // namespace corvane
