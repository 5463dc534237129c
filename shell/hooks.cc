// The shell's answers to the engine's call-backs.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <vector>

#include "corvane/corvane.h"
#include "shell/link_dlg.h"
#include "shell/progress_dlg.h"
#include "shell/run_state.h"
#include "shell/slot_views.h"
#include "shell/yes_no_dlg.h"

namespace quenwick {
namespace {

// Handles the window events already waiting, without waiting for more:
// the crawl must not be held up.
void handle_pending_events() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Waits for the next window event, but no longer than until the next
// redraw is due, so that waiting for the start time does not spin.
void wait_for_event(int ms) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(ms > 0 ? ms : 1);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

run_state& run_of(void* user) { return *static_cast<run_state*>(user); }

// No exception may cross into the engine: a call-back that fails lets the
// crawl go on, declines the question and ignores the link.
void on_mirror_start(void* user) {
  try {
    (void)refresh_views(run_of(user), {}, 0, 0, 0, 0);
  } catch (...) {
  }
}

// Passes the window's stop on to the engine once it was asked for.
int stop_answer(run_state& run) {
  if (!run.quit_requested) return 1;
  if (run.engine) run.engine->request_stop();
  return 0;
}

int on_refresh(void* user, const corvane::progress_snapshot& progress) {
  run_state& run = run_of(user);
  try {
    // The wait for the start time has no transfers with -c0, and is drawn
    // all the same.
    if (progress.transfer_count == 0 && progress.active != -1) {
      run.last_refresh = 0;
    } else {
      const std::vector<slot_view> views = slot_views(progress);
      (void)refresh_views(run, views, progress.link_count, progress.byte_total,
                          progress.elapsed_seconds, progress.active);
    }
  } catch (...) {
  }
  return stop_answer(run);
}

int on_check_page(void*, const char*, int, const char*, const char*) { return 1; }

const char* on_ask_yes_no(void* user, const char* question) {
  try {
    CYesNoDlg* dlg = run_of(user).yes_no;
    return dlg ? dlg->ask(question ? question : "") : "NO";
  } catch (...) {
    return "NO";
  }
}

const char* on_ask_link(void* user, const char*, const char* link) {
  try {
    CLinkDlg* dlg = run_of(user).link;
    return dlg ? dlg->ask(link ? link : "") : "";
  } catch (...) {
    return "";
  }
}

void on_mirror_end(void*) {}

}  // namespace

run_state& current_run() {
  static run_state state;
  return state;
}

corvane::shell_hooks quenwick_hooks(run_state& run) {
  corvane::shell_hooks hooks;
  hooks.user = &run;
  hooks.mirror_start_hook = on_mirror_start;
  hooks.refresh = on_refresh;
  hooks.check_page = on_check_page;
  hooks.ask_yes_no = on_ask_yes_no;
  hooks.ask_link = on_ask_link;
  hooks.mirror_end_hook = on_mirror_end;
  return hooks;
}

void draw_progress(CProgressDlg& dlg, std::span<const slot_view> slots, int links,
                   long long bytes, int seconds, int active, int& initial_wait) {
  const bool minimised = dlg.isMinimized();
  const bool waiting = active == -1;
  if (!minimised) dlg.show_figures(bytes, seconds, links, active, select_rows(slots));
  // The first row's text and bar follow the wait even when minimised.
  if (waiting) dlg.show_waiting(waiting_bar(initial_wait, seconds));
  dlg.set_caption(progress_caption(waiting, minimised, bytes, seconds));
  dlg.redraw_now();
}

int refresh_views(run_state& run, std::span<const slot_view> slots, int links, long long bytes,
                  int seconds, int active) {
  if (slots.empty() && active != -1) {
    run.last_refresh = 0;
  } else {
    const double now = now_ms_since_midnight();
    if (refresh_due(now, run.last_refresh)) {
      handle_pending_events();
      if (run.progress) {
        draw_progress(*run.progress, slots, links, bytes, seconds, active, run.initial_wait);
      }
    } else if (active == -1) {
      wait_for_event(ms_until_refresh(now, run.last_refresh));
    }
  }
  return run.quit_requested ? 0 : 1;
}

}  // namespace quenwick
