// One helper thread of the poll loop (the writers of page copies, the
// connector and the closer of sockets): it starts with the first work
// handed to it, sleeps when it has none, and is woken only when it
// sleeps.
//
// Before it sleeps it looks for new work a while (a few hundred yields of
// its core), so that a loop handing over work at a steady pace never pays
// for a wake-up: on a virtual machine waking a sleeping thread costs the
// waker about what a small file's save costs the writer.  It yields
// rather than spins, so that on a busy machine (many mirrors at once) the
// looking takes no core from a thread with work.
//
// The owner keeps its work under its own mutex; the calls below marked
// "lock held" take that mutex locked.  The thread runs with every signal
// blocked, so that a signal meant to cut the loop thread's wait (a stop
// asked for) is never taken by a helper.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane {

class worker_thread {
 public:
  worker_thread() = default;
  // Joins the thread; its body must have been asked to end (stop).
  ~worker_thread() { join(); }
  worker_thread(const worker_thread&) = delete;
  worker_thread& operator=(const worker_thread&) = delete;

  // Starts body on the thread; false when no thread could be started.
  [[nodiscard]] bool start(std::function<void()> body);
  [[nodiscard]] bool started() const { return thread_.joinable(); }

  // On the thread, lock held: waits until has_work() holds (true) or,
  // with no work left, until stop was asked (false).
  template <typename Work>
  bool wait_for_work(std::unique_lock<std::mutex>& lock, Work has_work) {
    for (;;) {
      if (has_work()) return true;
      if (stopping_) return false;
      const std::uint64_t seen = posted_.load(std::memory_order_relaxed);
      lock.unlock();
      for (int round = 0;
           round < look_rounds && posted_.load(std::memory_order_relaxed) == seen; ++round) {
        pause_a_moment();
      }
      lock.lock();
      if (has_work() || stopping_) continue;
      sleeping_ = true;
      wake_.wait(lock, [this] { return !sleeping_ || stopping_; });
      sleeping_ = false;
    }
  }

  // On the loop, lock held, after handing work over: true when the
  // thread sleeps and must be woken (by wake(), once the lock is let go).
  [[nodiscard]] bool posted_locked() {
    posted_.fetch_add(1, std::memory_order_relaxed);
    if (!sleeping_) return false;
    sleeping_ = false;
    return true;
  }
  void wake() { wake_.notify_one(); }

  // Lock held: the thread ends once it has no work left; wake and join
  // after letting the lock go.
  void stop_locked() {
    stopping_ = true;
    posted_.fetch_add(1, std::memory_order_relaxed);
  }
  // Wakes the thread for its end and waits for it (the lock not held).
  void join();

 private:
  static constexpr int look_rounds = 500;
  static void pause_a_moment();

  std::thread thread_;
  std::condition_variable wake_;
  std::atomic<std::uint64_t> posted_{0};  // hand-overs, read while looking
  bool sleeping_ = false;   // waits for wake_; cleared by the waker
  bool stopping_ = false;
};

// Blocks every signal on the calling thread.  Platform layer.
void keep_signals_off_this_thread();

}  // namespace corvane
