// The state the engine's call-backs share with the shell.
//
// The call-backs reach this record through their user pointer; it holds
// what they share with the application for its run: the stop request, the refresh
// clock, the waiting-mode total and the windows they draw into or ask
// with (null while no window exists, e.g. in tests of the logic).
#pragma once

#include <span>

#include "corvane/corvane.h"
#include "shell/progress_logic.h"

namespace quenwick {

class CProgressDlg;
class CYesNoDlg;
class CLinkDlg;

struct run_state {
  // Set when the user leaves the wizard or stops the crawl; never cleared
  // once set during a run.
  int quit_requested = 0;
  // Milliseconds since midnight of the last redraw.
  double last_refresh = 0;
  // Seconds to wait at the first refresh in waiting mode; -1 before it.
  int initial_wait = -1;
  CProgressDlg* progress = nullptr;
  CYesNoDlg* yes_no = nullptr;
  CLinkDlg* link = nullptr;
  // The session of the run under way (null between runs): a stop asked for
  // in the window is passed on to it, so that the crawl stops at once
  // rather than after the transfer it waits for.
  corvane::session* engine = nullptr;
};

// The application's one run record.
run_state& current_run();

// The shell's call-backs, with run as their user pointer.
corvane::shell_hooks quenwick_hooks(run_state& run);

// One refresh over slot views (the refresh call-back converts the
// engine's snapshot and calls this).  Returns 1 to go on, 0 to stop.
int refresh_views(run_state& run, std::span<const slot_view> slots, int links, long long bytes,
                  int seconds, int active);

// Draws the progress window as a due refresh does (used by the refresh
// and for rendering).
void draw_progress(CProgressDlg& dlg, std::span<const slot_view> slots, int links,
                   long long bytes, int seconds, int active, int& initial_wait);

}  // namespace quenwick
