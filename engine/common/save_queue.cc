#include "engine/common/save_queue.h"

#include <system_error>
#include <utility>

namespace corvane {

save_queue::save_queue(made_directories& owner, save_work work)
    : owner_(owner), work_(std::move(work)) {}

save_queue::~save_queue() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_writer_.notify_all();
  // The writer empties the queue before it ends: every save handed over is
  // a whole file the run meant to keep.
  if (writer_.joinable()) writer_.join();
  owner_.note(failure_);
}

bool save_queue::submit(std::string path, std::string bytes, long long counted) {
  if (!writer_.joinable()) {
    writer_made_.copy_roots(owner_);
    try {
      writer_ = std::thread([this] { run_writer(); });
    } catch (const std::system_error&) {
      // No thread: the save is done here, as it was before the writer.
      outcome done{path, counted, work_(owner_, path, bytes)};
      std::unique_lock<std::mutex> lock(mutex_);
      outcomes_.push_back(std::move(done));
      return false;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  wake_loop_.wait(lock, [this] {
    return jobs_.empty() || (jobs_.size() < queue_files && queued_bytes_ < queue_bytes);
  });
  queued_bytes_ += bytes.size();
  jobs_.push_back(job{std::move(path), std::move(bytes), counted});
  lock.unlock();
  wake_writer_.notify_one();
  return true;
}

void save_queue::run_writer() {
  keep_signals_off_this_thread();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_writer_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left
    job next = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    // Blocks on the file's creation, write and rename: the reason for
    // this thread.
    const bool saved = work_(writer_made_, next.path, next.bytes);
    lock.lock();
    busy_ = false;
    queued_bytes_ -= next.bytes.size();
    outcomes_.push_back(outcome{std::move(next.path), next.counted, saved});
    if (const file_failure* failure = writer_made_.failure(); failure && failure_.path.empty()) {
      failure_ = *failure;
    }
    wake_loop_.notify_all();
  }
}

void save_queue::move_outcomes_locked(std::deque<outcome>& done) {
  while (!outcomes_.empty()) {
    done.push_back(std::move(outcomes_.front()));
    outcomes_.pop_front();
  }
  // The failure goes over with the outcomes it came with, so that the
  // loop says the saves before the error that stops it.
  owner_.note(failure_);
}

void save_queue::collect(std::deque<outcome>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  move_outcomes_locked(done);
}

void save_queue::drain(std::deque<outcome>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_loop_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  move_outcomes_locked(done);
}

std::size_t save_queue::pending() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return jobs_.size() + (busy_ ? 1 : 0) + outcomes_.size();
}

}  // namespace corvane
