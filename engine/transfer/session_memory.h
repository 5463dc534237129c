// What the runs of one session remember beyond a single exchange.
#pragma once

#include "engine/common/files.h"
#include "engine/transfer/connection.h"

namespace corvane {

// Owned by the session beside its engine_host and handed to every run.
// The made directories are forgotten at the start of each run; the host
// look-ups are kept from run to run.
struct session_memory {
  made_directories directories;
  host_lookups lookups;
};

}  // namespace corvane
