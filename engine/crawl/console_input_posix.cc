// POSIX side of the console input: a zero-time-out poll, then one read.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "engine/crawl/console_input.h"

namespace corvane {

long read_ready_bytes(std::FILE* stream, char* buf, std::size_t n) {
  if (!stream || n == 0) return -1;
  const int fd = ::fileno(stream);
  if (fd < 0) return -1;
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  int ready;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  if (p.revents & POLLNVAL) return -1;
  // POLLHUP without POLLIN still lets read report the end (0) at once.
  if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return 0;
  // poll said the descriptor is readable, so this read returns at once
  // with what is there (or 0 at the end).
  ssize_t got;
  do {
    got = ::read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  if (got == 0) return -1;
  return static_cast<long>(got);
}

}  // namespace corvane
