// How many more files and sockets the process may open.
//
// A crawl that opens more transfers than the descriptor limit allows sees
// its sockets fail by the thousand; it sizes its transfers by this figure
// instead.
#pragma once

namespace corvane {

// Descriptors the process may still open: its limit (the soft
// RLIMIT_NOFILE on POSIX) less those open now.  A very large limit (or
// none) gives descriptors_plenty, as counting the open ones would cost
// more than it tells; so does finding `wanted` free ones, which is all
// the caller asks about (a limit of 65,536 would otherwise cost as many
// calls at every run's start).
[[nodiscard]] int descriptors_left(int wanted);

inline constexpr int descriptors_plenty = 1 << 20;

}  // namespace corvane
