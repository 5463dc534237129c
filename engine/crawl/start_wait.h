// Waiting for the start time of day (option u).
//
// A crawl may be told to begin at a time of day, possibly hours away.  The
// wait keeps the host informed and able to cancel: it calls refresh about
// ten times a second with the seconds still to wait, and sleeps in between
// so that a long wait costs no processor time.  The time of day and the
// sleep come from replaceable sources so that tests can run through
// midnight without waiting for it.
#pragma once

#include "engine/record/shell_hooks.h"

namespace corvane {

// Sources of the wait.  Null members mean the local clock and a real sleep.
struct start_wait_sources {
  int (*seconds_of_day)() = nullptr;  // local time, seconds after midnight
  void (*sleep_ms)(int) = nullptr;
};

// The local time of day in seconds after midnight (0 to 86399).
[[nodiscard]] int local_seconds_of_day();

// Waits until the time of day exceeds start_at (1 to 86399).  When it is
// already past start_at, the wait first runs through midnight.  Between
// readings it calls the host's refresh with the transfers given (the
// crawl's slots, all free), link count 1, byte total 0, the seconds left as
// elapsed seconds and -1 active transfers, and sleeps for 100 milliseconds.  Returns true when the time came, false
// when refresh answered 0 (the crawl is to stop).  start_at of 0 or less
// returns true at once.
[[nodiscard]] bool wait_for_start_time(int start_at, engine_host& host,
                                       const transfer_progress* transfers, int transfer_count,
                                       const start_wait_sources& sources = {});

}  // namespace corvane
