/*
 * Drives the wizard as a loop in which each pass shows one dialog, derives fragments from the
 * settings it left and picks the next step from its result. The dialogs and the loop share one
 * wizard_state. prepare_wizard belongs before run_wizard, since a quit_requested left set would
 * end the loop before the first dialog.
 */
#include "shell/wizard.h"

namespace quenwick {

void prepare_wizard(wizard_state& state, const std::string& default_dir, int& quit_requested) {
  state.settings.mirror_path = default_dir;
  state.settings.log_path = default_dir;
  state.settings.action = 'w';
  quit_requested = 0;
}

// Needs fragments derived by an earlier welcome visit, which run_wizard ensures by starting at
// step::welcome. The two paths are not touched and keep their settings.
void refill_second_form(wizard_state& state) {
  const welcome_fragments& w = state.fragments.welcome;
  wizard_settings& s = state.settings;
  s.url_text = w.url_list;
  s.proxy_host = w.proxy_host;
  s.proxy_port = w.proxy_port;
  s.depth = w.depth;
  s.action = w.action;
}

void reset_options_on_open(wizard_settings& s) {
  s.use_cache = true;
  s.make_index = true;
  s.abandon_on_timeout = true;
  s.abandon_if_slow = true;
  s.store_choice = 1;
}

void run_wizard(wizard_state& state, wizard_dialogs& dialogs, int& quit_requested) {
  enum class step { welcome, welcome_again, start, options, launch };
  step at = step::welcome;
  // Each visit closes a dialog, and the user must act each time; the bound
  // only keeps a faulty toolkit from looping for ever.
  for (int visits = 0; visits < 1000000 && !quit_requested; ++visits) {
    switch (at) {
      case step::welcome:
      case step::welcome_again: {
        const bool second = at == step::welcome_again;
        if (second) refill_second_form(state);
        if (dialogs.show_welcome(state, second) != dlg_result::ok) {
          quit_requested = 1;
          return;
        }
        state.fragments.welcome = derive_welcome_fragments(state.settings);
        // A blank address list leads back to the second form, so the start dialog is not reached
        // without an address.
        at = trim_trailing_blanks(state.settings.url_text).empty() ? step::welcome_again
                                                                   : step::start;
        break;
      }
      case step::start: {
        const dlg_result r = dialogs.show_start(state);
        if (r == dlg_result::cancel || r == dlg_result::exit) {
          quit_requested = 1;
          return;
        }
        // Derived before the branch, so the start time is also kept when the user goes back or
        // opens the options.
        state.fragments.start_time = derive_start_fragment(state.settings);
        at = r == dlg_result::ok ? step::launch
             : r == dlg_result::previous ? step::welcome_again
                                         : step::options;
        break;
      }
      case step::options: {
        reset_options_on_open(state.settings);
        const dlg_result r = dialogs.show_options(state);
        if (r == dlg_result::ok || r == dlg_result::previous) {
          state.fragments.options = derive_options_fragments(state.settings);
          at = r == dlg_result::ok ? step::launch : step::welcome_again;
        } else {
          // Cancel keeps the options fragments derived last, although the settings behind them
          // were reset on opening.
          at = step::start;
        }
        break;
      }
      case step::launch:
        dialogs.launch(state);
        return;
    }
  }
}

bool is_blank_box(std::string_view text) { return trim_trailing_blanks(text).empty(); }

// With a proxy, "" becomes "8080" and "3128" stays "3128"; without one, "3128" becomes "".
std::string port_after_proxy_change(bool proxy_empty, std::string_view port) {
  if (proxy_empty) return {};
  return port.empty() ? std::string("8080") : std::string(port);
}

bool wizard_arguments(const command_fragments& f, std::vector<std::string>& out) {
  return cut_arguments(build_command_text(f), out);
}

}  // namespace quenwick
