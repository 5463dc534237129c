#include "engine/common/save_queue.h"

#include <utility>

namespace corvane {

save_queue::save_queue(made_directories& owner, save_work work) : owner_(owner) {
  for (std::unique_ptr<writer>& w : writers_) w = std::make_unique<writer>(work);
}

save_queue::~save_queue() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::unique_ptr<writer>& w : writers_) w->thread.stop_locked();
  }
  // The writers empty their queues before they end: every save handed
  // over is a whole file the run meant to keep.
  for (std::unique_ptr<writer>& w : writers_) w->thread.join();
  for (const result& r : results_) owner_.note(r.failure);
}

std::size_t save_queue::writer_of(std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view{}
                                                                : path.substr(0, slash + 1);
  return std::hash<std::string_view>{}(dir) % writer_count;
}

bool save_queue::room_locked() const {
  return queued_files_ == 0 || (queued_files_ < queue_files && queued_bytes_ < queue_bytes);
}

bool save_queue::submit(std::string path, std::string bytes, long long counted) {
  writer& w = *writers_[writer_of(path)];
  if (!w.thread.started()) {
    w.made.copy_roots(owner_);
    if (!w.thread.start([this, &w] { run_writer(w); })) {
      // No thread: the save is done here, as it was before the writers.
      // Its writer never runs, so its work is this thread's to use.
      const bool saved = w.work(owner_, path, bytes);
      std::unique_lock<std::mutex> lock(mutex_);
      ++next_number_;
      results_.push_back(result{outcome{std::move(path), counted, saved}, {}, true});
      return false;
    }
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!room_locked()) {
    // Waiting for half the queue, not for one save, spares the loop and
    // the writers a hand-over for every file while the disk is slower.
    loop_waits_ = true;
    wake_loop_.wait(lock, [this] { return half_empty_locked(); });
    loop_waits_ = false;
  }
  job next{next_number_++, path, std::move(bytes), counted};
  queued_bytes_ += next.bytes.size();
  ++queued_files_;
  results_.push_back(result{outcome{std::move(path), counted, false}, {}, false});
  w.jobs.push_back(std::move(next));
  // A writer at work takes this one after its current save: no wake-up
  // call for it.
  const bool wake = w.thread.posted_locked();
  lock.unlock();
  if (wake) w.thread.wake();
  return true;
}

bool save_queue::half_empty_locked() const {
  return queued_files_ <= queue_files / 2 && queued_bytes_ <= queue_bytes / 2;
}

void save_queue::run_writer(writer& w) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (w.thread.wait_for_work(lock, [&w] { return !w.jobs.empty(); })) {
    job next = std::move(w.jobs.front());
    w.jobs.pop_front();
    lock.unlock();
    // Blocks on the file's creation, write and rename: the reason for
    // this thread.
    const bool saved = w.work(w.made, next.path, next.bytes);
    lock.lock();
    finish_locked(w, next, saved);
  }
}

void save_queue::finish_locked(writer& w, const job& done, bool saved) {
  --queued_files_;
  queued_bytes_ -= done.bytes.size();
  result& r = results_[static_cast<std::size_t>(done.number - first_number_)];
  r.done.saved = saved;
  r.finished = true;
  // made_directories keeps its first failure only, and a writer meets its
  // saves in their order: the first of each writer is the only one that
  // can be the first of all.
  if (const file_failure* failure = w.made.failure(); failure && !w.failure_handed) {
    r.failure = *failure;
    w.failure_handed = true;
  }
  if (loop_waits_ && (waits_for_all_ ? queued_files_ == 0 : half_empty_locked())) {
    wake_loop_.notify_one();
  }
}

void save_queue::move_outcomes_locked(std::deque<outcome>& done) {
  // Each failure goes over with the outcome it came with, so that the
  // loop says the saves before the error that stops it.
  while (!results_.empty() && results_.front().finished) {
    result& r = results_.front();
    done.push_back(std::move(r.done));
    owner_.note(r.failure);
    results_.pop_front();
    ++first_number_;
  }
}

void save_queue::collect(std::deque<outcome>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  move_outcomes_locked(done);
}

void save_queue::drain(std::deque<outcome>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  loop_waits_ = true;
  waits_for_all_ = true;
  wake_loop_.wait(lock, [this] { return queued_files_ == 0; });
  waits_for_all_ = false;
  loop_waits_ = false;
  move_outcomes_locked(done);
}

std::size_t save_queue::pending() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return results_.size();
}

}  // namespace corvane
