// Pictures of every dialog, for a person to look at.
#pragma once

#include <string>

namespace quenwick {

// Writes one PNG file per dialog (and the progress window in the middle of
// a crawl and in waiting mode) into dir, which is created when missing.
// Returns false when a file could not be written.
bool render_dialogs(const std::string& dir);

}  // namespace quenwick
