#include "engine/transfer/socket_closer.h"

#include "engine/transfer/sockets.h"

namespace corvane {

socket_closer::~socket_closer() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    thread_.stop_locked();
  }
  thread_.join();
  // The thread closes what it found queued before it ends; nothing is
  // left when it never ran.
  for (const int fd : queued_) socket_close(fd);
}

void socket_closer::close_later(int fd) {
  if (fd < 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (no_thread_ || queued_.size() + closing_ >= queue_limit) {
    lock.unlock();
    socket_close(fd);
    return;
  }
  if (!thread_.started() && !thread_.start([this] { run(); })) {
    no_thread_ = true;
    lock.unlock();
    socket_close(fd);
    return;
  }
  queued_.push_back(fd);
  // A thread still at work takes this one with its next batch: no wake-up
  // call for it.
  const bool wake = thread_.posted_locked();
  lock.unlock();
  if (wake) thread_.wake();
}

std::size_t socket_closer::pending() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return queued_.size() + closing_;
}

void socket_closer::run() {
  std::vector<int> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  while (thread_.wait_for_work(lock, [this] { return !queued_.empty(); })) {
    batch.swap(queued_);
    closing_ = batch.size();
    lock.unlock();
    for (const int fd : batch) socket_close(fd);
    batch.clear();
    lock.lock();
    closing_ = 0;
  }
}

}  // namespace corvane
