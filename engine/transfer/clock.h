// The engine clock: seconds as a double, for every duration the engine
// measures (time-outs, rates, limits, report intervals).
//
// Only differences between two readings are used, so the clock is a
// monotonic one: it never jumps at daylight-saving changes or when the
// system time is set.  Tests replace the source with one of their own so
// that a 15-second rate check or a 30-second limit runs without waiting.
#pragma once

namespace corvane {

// Seconds since an arbitrary start, never decreasing.
[[nodiscard]] double engine_clock();

// A replacement source for engine_clock; null restores the monotonic
// clock.  Meant for tests; not for use during a run.
using engine_clock_source = double (*)();
void set_engine_clock_source(engine_clock_source source);

}  // namespace corvane
