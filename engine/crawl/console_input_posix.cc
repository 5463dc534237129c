// POSIX side of the console input: a zero-time-out poll, then one read.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/crawl/console_input.h"

namespace corvane {

namespace {

// Bytes that an earlier buffered read took into the stream's own buffer
// and nobody has read yet.  The answer to a start-up question is read
// that way, and a controlling program that sends its first commands with
// the answer would otherwise lose them: they never show on the
// descriptor again.  Only the GNU library lets this be seen; elsewhere
// nothing counts as held.
std::size_t held_in_buffer(std::FILE* stream) {
#if defined(__GLIBC__)
  const char* next = stream->_IO_read_ptr;
  const char* end = stream->_IO_read_end;
  if (next != nullptr && end > next) return static_cast<std::size_t>(end - next);
#else
  (void)stream;
#endif
  return 0;
}

}  // namespace

long read_ready_bytes(std::FILE* stream, char* buf, std::size_t n) {
  if (!stream || n == 0) return -1;
  if (const std::size_t held = held_in_buffer(stream); held > 0) {
    // Taken from the buffer alone: no read of the descriptor, no wait.
    const std::size_t got = std::fread(buf, 1, std::min(n, held), stream);
    if (got > 0) return static_cast<long>(got);
  }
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
