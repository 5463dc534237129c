// POSIX sockets need no start-up; SIGPIPE is ignored so that a peer that
// closes early makes send() fail with an error instead of ending the
// process.
#include <csignal>

#include "engine/transfer/socket_layer.h"

namespace corvane {

socket_layer_status socket_layer_start() {
  std::signal(SIGPIPE, SIG_IGN);
  return socket_layer_status::ok;
}

void socket_layer_stop() {}

}  // namespace corvane
