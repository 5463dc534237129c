// Start and stop of the platform's socket layer.
//
// Windows needs its socket library started once per engine run (and stopped
// again at the end); POSIX systems need nothing, so there the start never
// fails.  Each platform has its own source file behind this header.
#pragma once

namespace corvane {

// Outcome of starting the socket layer.
enum class socket_layer_status {
  ok,
  not_found,            // the socket library is missing
  unsupported_version,  // it does not grant version 1.1
};

[[nodiscard]] socket_layer_status socket_layer_start();
void socket_layer_stop();

}  // namespace corvane
