/*
 * Polls a clock until the time of day passes a start time, telling the host before each sleep how
 * many seconds remain. A reading lower than the one before marks midnight, which lets a start time
 * already passed today be met tomorrow. The host can end the wait by answering 0.
 */
#include "engine/crawl/start_wait.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "engine/record/shell_hooks.h"

namespace corvane {
namespace {

constexpr int seconds_per_day = 86400;
constexpr int poll_interval_ms = 100;

void real_sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int local_seconds_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // Without a converted time the clock reads as midnight.
  if (!localtime_r(&now, &parts)) return 0;
  return parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

bool wait_for_start_time(int start_at, engine_host& host, const transfer_progress* transfers,
                         int transfer_count, const start_wait_sources& sources) {
  if (start_at <= 0) return true;
  int (*now_of_day)() = sources.seconds_of_day ? sources.seconds_of_day : local_seconds_of_day;
  void (*pause)(int) = sources.sleep_ms ? sources.sleep_ms : real_sleep;

  int previous = now_of_day();
  // A start time already passed today means tomorrow's.
  bool past_midnight = previous <= start_at;
  // Two days of readings at ten a second bound the loop even if the time
  // source never reaches the start time.
  const long long max_readings = 2LL * seconds_per_day * (1000 / poll_interval_ms) + 10;
  for (long long reading = 0; reading < max_readings; ++reading) {
    const int t = now_of_day();
    if (!past_midnight && t < previous) past_midnight = true;
    previous = t;
    // Strictly later: with start_at 3600, a reading of 3600 still waits and 3601 ends it.
    if (past_midnight && t > start_at) return true;
    // Before midnight the rest of today counts too: 82800 with start_at 3600 leaves 86400 - 82800
    // + 3600 = 7200.
    const int left = past_midnight ? start_at - t : seconds_per_day - t + start_at;
    progress_snapshot waiting;
    waiting.transfers = transfers;
    waiting.transfer_count = transfer_count;
    waiting.link_count = 1;
    waiting.elapsed_seconds = left;
    waiting.active = -1;
    if (host.refresh(waiting) == 0) return false;
    pause(poll_interval_ms);
  }
  // After 1728010 readings the crawl starts anyway.
  return true;
}

}  // namespace corvane
