#include "engine/common/worker_thread.h"

#include <system_error>
#include <utility>

namespace corvane {

bool worker_thread::start(std::function<void()> body) {
  try {
    thread_ = std::thread([body = std::move(body)] {
      keep_signals_off_this_thread();
      body();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void worker_thread::join() {
  if (!thread_.joinable()) return;
  wake_.notify_all();
  thread_.join();
}

void worker_thread::pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

}  // namespace corvane
