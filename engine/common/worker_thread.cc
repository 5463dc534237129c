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
  // Yielding, not spinning: on a busy machine (many mirrors at once) the
  // core goes to a thread with work, and on an idle one the call returns
  // at once.
  std::this_thread::yield();
}

}  // namespace corvane
