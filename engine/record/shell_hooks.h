// The host's call-backs as the engine calls them.
//
// The engine opens no window and asks nothing directly: everything its
// host must see or decide passes through the six call-backs of the
// shell_hooks table (corvane/corvane.h), bound for one run and never
// changed during it.  engine_host holds that table together with the
// run's prompt_text, the text in which a question is put together before
// it is asked; every layer that asks or reports reaches the host through
// the engine_host it is handed, so nothing of a run is process-wide.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "corvane/corvane.h"

namespace corvane {

// Capacity of prompt_text.  A start-up question quotes a whole remembered
// command line (up to 8191 characters) besides its own lines.
inline constexpr std::size_t prompt_text_size = 16384;

class engine_host {
 public:
  explicit engine_host(const shell_hooks& hooks = {});
  engine_host(const engine_host&) = delete;
  engine_host& operator=(const engine_host&) = delete;

  // The text in which questions are assembled (capacity prompt_text_size,
  // always terminated).  Writers empty it first and fill it only with
  // copy_text / append_text.
  [[nodiscard]] char* prompt_text() { return prompt_.get(); }
  [[nodiscard]] const char* prompt_text() const { return prompt_.get(); }

  // The call-backs, with the defaults of a null entry.
  void mirror_start();
  [[nodiscard]] int refresh(const progress_snapshot& progress);
  [[nodiscard]] int check_page(const char* body, int size, const char* address, const char* path);
  // Asks the question now in prompt_text.
  [[nodiscard]] const char* ask_yes_no();
  // Asks the link question now in prompt_text about link ("host/path").
  [[nodiscard]] const char* ask_link(const char* link);
  void mirror_end();

  // The host's stop request (session::request_stop): safe to set from a
  // signal handler; never cleared.  The crawl reads it inside its waits.
  void request_stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool stop_requested() const noexcept {
    return stop_.load(std::memory_order_relaxed);
  }
  // The flag itself, for the blocking exchanges that read it between reads.
  [[nodiscard]] const std::atomic<bool>* stop_flag() const noexcept { return &stop_; }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  shell_hooks hooks_;
  std::unique_ptr<char[]> prompt_;
  std::atomic<bool> stop_{false};
};

}  // namespace corvane
