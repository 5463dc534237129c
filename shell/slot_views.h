// The engine's transfers as the progress window sees them.
#pragma once

#include <vector>

#include "corvane/corvane.h"
#include "shell/progress_logic.h"

namespace quenwick {

// One view per transfer of the snapshot, in its order; the views point
// into the snapshot's save names and are valid while the snapshot is.
std::vector<slot_view> slot_views(const corvane::progress_snapshot& progress);

}  // namespace quenwick
