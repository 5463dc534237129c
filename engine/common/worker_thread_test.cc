#include "engine/common/worker_thread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// Work handed over at a steady pace, after pauses long enough for the
// thread to fall asleep, and in bursts: every piece is done once, in
// order, and the end comes only when nothing is left.
TEST(WorkerThread, DoesEveryPieceWhetherLookingOrAsleep) {
  std::mutex mutex;
  std::deque<int> queued;
  std::vector<int> done;
  worker_thread thread;
  ASSERT_TRUE(thread.start([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (thread.wait_for_work(lock, [&] { return !queued.empty(); })) {
      done.push_back(queued.front());
      queued.pop_front();
    }
  }));
  ASSERT_TRUE(thread.started());
  int next = 0;
  for (int round = 0; round < 30; ++round) {
    const int burst = round % 3 == 0 ? 20 : 1;
    for (int i = 0; i < burst; ++i) {
      std::unique_lock<std::mutex> lock(mutex);
      queued.push_back(next++);
      const bool wake = thread.posted_locked();
      lock.unlock();
      if (wake) thread.wake();
    }
    // Past the looking time: the thread sleeps and must be woken.
    if (round % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    queued.push_back(next++);
    if (thread.posted_locked()) {
      lock.unlock();
      thread.wake();
      lock.lock();
    }
    thread.stop_locked();
  }
  thread.join();
  ASSERT_EQ(done.size(), static_cast<std::size_t>(next));
  for (int i = 0; i < next; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
}

TEST(WorkerThread, RunsWithEverySignalBlocked) {
  bool int_blocked = false;
  bool term_blocked = false;
  {
    std::mutex mutex;  // outlives the thread
    worker_thread thread;
    ASSERT_TRUE(thread.start([&] {
      sigset_t mask;
      sigemptyset(&mask);
      (void)pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      int_blocked = sigismember(&mask, SIGINT) == 1;
      term_blocked = sigismember(&mask, SIGTERM) == 1;
      std::unique_lock<std::mutex> lock(mutex);
      (void)thread.wait_for_work(lock, [] { return false; });
    }));
    std::unique_lock<std::mutex> lock(mutex);
    thread.stop_locked();
  }  // the destructor wakes and joins
  EXPECT_TRUE(int_blocked);
  EXPECT_TRUE(term_blocked);
}

}  // namespace
}  // namespace corvane
