// The wizard's order of dialogs, as a plain state machine.
//
// run_wizard walks Welcome -> Start -> (Options) -> Launch over any dialog
// toolkit that implements wizard_dialogs, so that the transitions, the
// second form of the welcome dialog and the options dialog's re-set values
// are tested without a window.  The dialogs only show and collect: each
// show_* loads the settings into its controls and, unless it was closed by
// its cancel or exit button, copies the controls back; run_wizard then
// derives the fragments of that dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/settings.h"

namespace quenwick {

// How a wizard dialog was closed.  The window's close box counts as the
// dialog's cancel or exit button.
enum class dlg_result { ok, cancel, previous, more_options, exit };

struct wizard_state {
  wizard_settings settings;
  command_fragments fragments;
};

class wizard_dialogs {
 public:
  virtual ~wizard_dialogs() = default;
  // Welcome dialog: ok ("NEXT ->") or exit.  With second_form the boxes
  // were refilled from the fragments before the call.
  virtual dlg_result show_welcome(wizard_state& state, bool second_form) = 0;
  // Start dialog: ok ("START!"), previous, more_options or cancel.
  virtual dlg_result show_start(wizard_state& state) = 0;
  // Options dialog: ok ("NEXT->"), previous or cancel.
  virtual dlg_result show_options(wizard_state& state) = 0;
  // Hands over to the crawl; called at most once.
  virtual void launch(wizard_state& state) = 0;
};

// Before the first welcome dialog: both paths get the default directory,
// the action list its first item, and quit_requested is cleared.
void prepare_wizard(wizard_state& state, const std::string& default_dir, int& quit_requested);

// The second form of the welcome dialog shows the addresses, proxy, port
// and depth as they were derived last, and the last action.
void refill_second_form(wizard_state& state);

// The options dialog shows these values again at every opening.
void reset_options_on_open(wizard_settings& s);

// Runs the dialogs until the user quits (quit_requested set) or the crawl
// was launched.  Stops showing dialogs as soon as quit_requested is set.
void run_wizard(wizard_state& state, wizard_dialogs& dialogs, int& quit_requested);

// Enabling rules of the welcome and start dialogs.  Each acts only when
// the empty/non-empty state of its box changes (and once when the dialog
// opens); emptiness_tracker tells when.
class emptiness_tracker {
 public:
  // True when empty differs from the state last seen (always true after
  // reset).
  bool changed(bool empty) {
    const int now = empty ? 1 : 0;
    const bool differs = now != last_;
    last_ = now;
    return differs;
  }
  void reset() { last_ = -1; }

 private:
  int last_ = -1;
};

// The address list and the proxy count as empty when nothing remains after
// trailing line feeds, carriage returns and spaces are removed.
bool is_blank_box(std::string_view text);

// The port box after the proxy box changed its state: emptied with the
// proxy, "8080" when a proxy was typed and no port was.
std::string port_after_proxy_change(bool proxy_empty, std::string_view port);

// The command text of the fragments cut into an argument vector; false
// when it would need too many entries.
[[nodiscard]] bool wizard_arguments(const command_fragments& f, std::vector<std::string>& out);

}  // namespace quenwick
