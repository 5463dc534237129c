// Closes finished connections on a thread of its own, so that the poll
// loop's thread does not wait on the kernel for the end of every TCP
// connection (the close of a socket is a tenth of the crawl's kernel time
// when every file has its own connection).
//
// The loop hands over a descriptor it will never touch again; the closer
// only closes.  At most queue_limit descriptors wait at once: past that,
// or when no thread could be started, the descriptor is closed on the
// caller's thread, so that the handed-over descriptors never take more
// than queue_limit of the process's room.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "engine/common/worker_thread.h"

namespace corvane {

class socket_closer {
 public:
  static constexpr std::size_t queue_limit = 8;

  socket_closer() = default;
  // Closes what is still queued and ends the thread.
  ~socket_closer();
  socket_closer(const socket_closer&) = delete;
  socket_closer& operator=(const socket_closer&) = delete;

  // Closes fd, now or soon; negative ones are ignored.  Never blocks on
  // the closes of others.  The thread starts with the first descriptor.
  void close_later(int fd);

  // Descriptors handed over and not closed yet.
  [[nodiscard]] std::size_t pending() const;

 private:
  void run();

  mutable std::mutex mutex_;
  std::vector<int> queued_;
  std::size_t closing_ = 0;  // taken from queued_, being closed
  bool no_thread_ = false;  // starting one failed: every close is done here
  worker_thread thread_;
};

}  // namespace corvane
