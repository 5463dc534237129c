/*
 * Reads the engine's time from a replaceable function, or from steady_clock while none is set.
 */
#include "engine/transfer/clock.h"

#include <chrono>

namespace corvane {
namespace {

// Returned by reference so that the setter changes the same pointer engine_clock reads.
engine_clock_source& clock_override() {
  static engine_clock_source source = nullptr;
  return source;
}

}  // namespace

double engine_clock() {
  if (engine_clock_source source = clock_override()) return source();
  using std::chrono::steady_clock;
  return std::chrono::duration<double>(steady_clock::now().time_since_epoch()).count();
}

void set_engine_clock_source(engine_clock_source source) { clock_override() = source; }

}  // namespace corvane
