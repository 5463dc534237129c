// Control mode: another program drives the crawl through line commands
// on the crawl's input and reads its state on the crawl's output, or from
// the file "lkv-isalive" that the crawl writes when "lkv-autopsy" appears
// under log_path.
//
// The control step runs in every wait of the crawl loop.  It never waits
// for input: it takes only the bytes that are ready (console_input.h) and
// keeps a partial line for the next step.  Commands are one or two
// characters ("?", "f", "A", "F", "#l", "#r", "#s", "X!", "K!", "I+",
// "I-"); a longer line beginning with "@" is echoed.  Once a second the
// step writes the status block: the time, bytes, rate, transfers, links
// and memory held, and a line for each slot in use.
#pragma once

#include <cstdio>

#include "engine/crawl/reports.h"
#include "engine/record/mirror_options.h"

namespace corvane {

// What the crawl loop must do after a control step.
enum class control_result {
  go_on,       // nothing asked
  exit_asked,  // "X!": end the walk after the current entry
  stop_now,    // "K!": release everything and return -1 from run_mirror
};

// One control step, when options.control_mode is set (otherwise nothing
// happens and the result is go_on).  Reads the commands ready on input
// (in batches, at most a bounded number per step so that a flood of input
// cannot stall the transfers), answers them on output, and writes the
// status block at most once a second on engine_clock: to "lkv-isalive"
// under log_path when "lkv-autopsy" exists there (which is then
// deleted), otherwise to output unless "I-" came in this step.  After
// "K!" the remaining input of the step is not looked at.  input and
// output belong to the caller; output is flushed after every answer.
// "lkv-isalive" is created with made.  When output cannot be written (a
// closed pipe, a full device) the step says so once in the error log, sets
// state.output_failed and gives exit_asked; later steps do nothing.
[[nodiscard]] control_result control_step(made_directories& made, report_state& state,
                                          const crawl_progress& progress,
                                          const mirror_options& options, std::FILE* input,
                                          std::FILE* output);

}  // namespace corvane
