// The full-screen status display on a terminal: the overall rate and one
// line per transfer slot with its path and a progress bar.
//
// Redrawn after each finished entry, at most once a second on
// engine_clock.  Each redraw resets the attributes, clears the screen and
// puts the cursor at the top left with ANSI escape sequences, then writes
// "Rate=N B/sec" and a line for each of the first 99 slots: empty for a
// free slot, else the last 16 characters of its path right-aligned in 16
// columns, " : " and, between brackets, ten characters of stars and
// dashes when the length is announced or the bytes received so far when
// it is not.
#pragma once

#include <cstddef>
#include <cstdio>

#include "engine/crawl/reports.h"
#include "engine/record/mirror_options.h"

namespace corvane {

struct transfer_slot;

// Slots shown at most, so that the display fits a screen.
inline constexpr int screen_slot_lines = 99;

// The display line of one slot, without its line end, into text
// (capacity n, cut when it does not fit): empty for a free slot.
void screen_slot_line(const transfer_slot& slot, char* text, std::size_t n);

// One redraw to output when options.screen_display is set and a second
// has passed since the last one (nothing otherwise).  output belongs to
// the caller and is flushed.
void screen_step(report_state& state, const crawl_progress& progress,
                 const mirror_options& options, std::FILE* output);

}  // namespace corvane
