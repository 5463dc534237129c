#include "engine/transfer/socket_connector.h"

#include <cstring>
#include <new>

#include "engine/transfer/sockets.h"

namespace corvane {

socket_connector::~socket_connector() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    thread_.stop_locked();
  }
  thread_.join();
  // The thread is gone: whatever it left queued or reported is closed
  // here, connected or not.
  for (const request& r : queued_) socket_close(r.fd);
  for (const request& r : working_) socket_close(r.fd);
  for (const result& r : results_) socket_close(r.fd);
  socket_close(wake_pair_[0]);
  socket_close(wake_pair_[1]);
}

bool socket_connector::start_locked() {
  if (hold_limit_ == 0) return false;
  try {
    queued_.reserve(hold_limit_);
    working_.reserve(hold_limit_);
    results_.reserve(hold_limit_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!socket_open_pair(wake_pair_)) return false;
  if (!thread_.start([this] { run(); })) {
    socket_close(wake_pair_[0]);
    socket_close(wake_pair_[1]);
    wake_pair_[0] = wake_pair_[1] = -1;
    return false;
  }
  return true;
}

std::uint64_t socket_connector::connect_later(int slot, int fd, const unsigned char* address,
                                              int port) {
  if (fd < 0) return 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (no_thread_ || stopping_ || held_ >= hold_limit_) return 0;
  if (!thread_.started() && !start_locked()) {
    no_thread_ = true;
    return 0;
  }
  request r{};
  r.slot = slot;
  r.ticket = ++last_ticket_;
  r.fd = fd;
  std::memcpy(r.address, address, sizeof r.address);
  r.port = port;
  // Within the room reserved at the start: held_ counts every request
  // queued, in the thread's batch or reported.
  queued_.push_back(r);
  ++held_;
  const bool wake = thread_.posted_locked();
  lock.unlock();
  if (wake) thread_.wake();
  return r.ticket;
}

void socket_connector::take_results(std::vector<result>& out) {
  out.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  if (!signalled_ && results_.empty()) return;
  out.insert(out.end(), results_.begin(), results_.end());
  held_ -= results_.size();
  results_.clear();
  if (signalled_) {
    // One byte per batch was written, under this lock: one read takes it,
    // the loop bounds the reads all the same.
    char bytes[16];
    for (int round = 0; round < 4 && socket_recv(wake_pair_[0], bytes, sizeof bytes) > 0;
         ++round) {
    }
    signalled_ = false;
  }
}

int socket_connector::wake_socket() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return wake_pair_[0];
}

std::size_t socket_connector::held() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return held_;
}

void socket_connector::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // At the end the connects still queued are not made: the destructor
  // closes their sockets.
  while (thread_.wait_for_work(lock, [this] { return !stopping_ && !queued_.empty(); })) {
    working_.swap(queued_);
    lock.unlock();
    for (std::size_t i = 0; i < working_.size(); ++i) {
      const request& r = working_[i];
      // Non-blocking: returns at once, connected, refused or in progress;
      // poll on the loop's thread tells which.
      (void)socket_connect_ipv4(r.fd, r.address, r.port);
      lock.lock();
      results_.push_back(result{r.slot, r.ticket, r.fd});
      if (!signalled_) {
        // Written under the lock, so that the byte and the flag agree when
        // take_results drains; the loop may be waiting in poll.
        signalled_ = true;
        const char byte = 1;
        (void)socket_send(wake_pair_[1], &byte, 1);
      }
      lock.unlock();
    }
    // Every request of the batch is reported: none is left for the end
    // to close twice.
    lock.lock();
    working_.clear();
  }
}

}  // namespace corvane
