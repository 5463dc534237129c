// The engine's transfer slots as the progress window sees them.
#pragma once

#include <vector>

#include "shell/progress_logic.h"

namespace corvane {
struct transfer_slot;
}

namespace quenwick {

// One view per slot of slots[0..count-1]; the views point into the slots'
// save names and are valid while the slots are.
std::vector<slot_view> slot_views(const corvane::transfer_slot* slots, int count);

}  // namespace quenwick
