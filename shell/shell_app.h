// The application: the wizard's dialogs for the whole run, the wizard
// itself, and the launch of the crawl.
//
// There is no main window and no document.  Start-up runs the wizard; the
// wizard either quits or hands over to launch_mirror, which opens the
// progress window, runs engine_main on this (the user-interface) thread,
// shows the closing dialog, and returns; the application then ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/wizard.h"

namespace quenwick {

class CWelcomeDlg;
class CFiltersDlg;
class CStartDlg;
class COptionsDlg;
class CProgressDlg;
class CYesNoDlg;
class CLinkDlg;

class CShellApp : public wizard_dialogs {
 public:
  CShellApp();
  ~CShellApp() override;
  CShellApp(const CShellApp&) = delete;
  CShellApp& operator=(const CShellApp&) = delete;

  // The start-up: prepares the settings, runs the wizard (and through it
  // the crawl).  The command line is read but not used.  Returns true.
  bool init_instance(int argc, char** argv);

  // Sets up the settings as before the first welcome dialog, then runs
  // the wizard.
  void run_wizard();

  // Opens the progress window, runs the engine with the wizard's
  // arguments, then shows the closing dialog.  Does nothing once the user
  // asked to quit.  Returns the engine's result (-1 when it was not run).
  int launch_mirror();

  dlg_result show_welcome(wizard_state& state, bool second_form) override;
  dlg_result show_start(wizard_state& state) override;
  dlg_result show_options(wizard_state& state) override;
  void launch(wizard_state& state) override;

  wizard_state& state() { return state_; }
  CWelcomeDlg& welcome() { return *welcome_; }
  CFiltersDlg& filters() { return *filters_; }
  CStartDlg& start() { return *start_; }
  COptionsDlg& options() { return *options_; }
  CYesNoDlg& yes_no() { return *yes_no_; }
  CLinkDlg& link() { return *link_; }
  // The progress window while the engine runs, else null.
  CProgressDlg* progress() { return progress_.get(); }
  // The argument vector of the last launch.
  const std::vector<std::string>& last_arguments() const { return last_arguments_; }

 private:
  wizard_state state_;
  std::unique_ptr<CFiltersDlg> filters_;
  std::unique_ptr<CWelcomeDlg> welcome_;
  std::unique_ptr<CStartDlg> start_;
  std::unique_ptr<COptionsDlg> options_;
  std::unique_ptr<CYesNoDlg> yes_no_;
  std::unique_ptr<CLinkDlg> link_;
  std::unique_ptr<CProgressDlg> progress_;
  std::vector<std::string> last_arguments_;
};

}  // namespace quenwick
