/*
 * Owns the wizard's dialogs and carries the run from the first window to the closing one. The
 * constructor builds the dialogs on the shared settings; run_wizard hands this object to the
 * wizard, which calls back the show functions and at last launch. launch_mirror cuts the gathered
 * fragments into arguments, runs the engine and shows how it ended. The engine's call-backs find
 * windows and session through current_run, so those pointers are set before the run and cleared
 * once it is over.
 */
#include "shell/shell_app.h"

#include <cstdio>
#include <cstdlib>

#include "corvane/corvane.h"
#include "shell/failed_dlg.h"
#include "shell/filters_dlg.h"
#include "shell/finished_dlg.h"
#include "shell/link_dlg.h"
#include "shell/options_dlg.h"
#include "shell/progress_dlg.h"
#include "shell/run_state.h"
#include "shell/start_dlg.h"
#include "shell/welcome_dlg.h"
#include "shell/yes_no_dlg.h"

namespace quenwick {

CShellApp::CShellApp()
    : filters_(std::make_unique<CFiltersDlg>(state_.settings)),
      welcome_(std::make_unique<CWelcomeDlg>(state_, *filters_)),
      start_(std::make_unique<CStartDlg>(state_.settings)),
      options_(std::make_unique<COptionsDlg>(state_.settings)),
      yes_no_(std::make_unique<CYesNoDlg>()),
      link_(std::make_unique<CLinkDlg>()) {
  run_state& run = current_run();
  run.yes_no = yes_no_.get();
  run.link = link_.get();
}

CShellApp::~CShellApp() {
  // The record can outlive this object, so its pointers are cleared before the members they point
  // to are destroyed.
  run_state& run = current_run();
  run.yes_no = nullptr;
  run.link = nullptr;
  run.progress = nullptr;
}

bool CShellApp::init_instance(int argc, char** argv) {
  // The command line is accepted and ignored: the wizard gathers all.
  (void)argc;
  (void)argv;
  run_wizard();
  return true;
}

void CShellApp::run_wizard() {
  run_state& run = current_run();
  prepare_wizard(state_, default_directory(default_directory_candidates()), run.quit_requested);
  quenwick::run_wizard(state_, *this, run.quit_requested);
}

dlg_result CShellApp::show_welcome(wizard_state&, bool) {
  // Any other way of closing the window counts as leaving the wizard.
  return welcome_->do_modal() == CWelcomeDlg::id_next ? dlg_result::ok : dlg_result::exit;
}

dlg_result CShellApp::show_start(wizard_state&) {
  switch (start_->do_modal()) {
    case CStartDlg::id_start:
      return dlg_result::ok;
    case CStartDlg::id_previous:
      return dlg_result::previous;
    case CStartDlg::id_more_options:
      return dlg_result::more_options;
    default:
      return dlg_result::cancel;
  }
}

dlg_result CShellApp::show_options(wizard_state&) {
  switch (options_->do_modal()) {
    case COptionsDlg::id_next:
      return dlg_result::ok;
    case COptionsDlg::id_previous:
      return dlg_result::previous;
    default:
      return dlg_result::cancel;
  }
}

void CShellApp::launch(wizard_state&) { (void)launch_mirror(); }

int CShellApp::launch_mirror() {
  run_state& run = current_run();
  if (run.quit_requested) return -1;
  if (!wizard_arguments(state_.fragments, last_arguments_)) {
    std::printf("Too many addresses and filters: at most %d words\n", max_argument_count);
    CFailedDlg failed;
    failed.do_modal();
    return -1;
  }
  progress_ = std::make_unique<CProgressDlg>(run.quit_requested);
  run.progress = progress_.get();
  progress_->show_modeless();

  // The engine takes writable texts; these copies live through the call.
  std::vector<std::vector<char>> texts;
  std::vector<char*> argv;
  for (const std::string& a : last_arguments_) texts.emplace_back(a.begin(), a.end());
  for (auto& t : texts) {
    // The terminator goes in before data() is taken, since push_back may move the text. texts
    // itself no longer grows here, so the pointers in argv stay valid.
    t.push_back('\0');
    argv.push_back(t.data());
  }
  argv.push_back(nullptr);
  corvane::session engine(quenwick_hooks(run));
  // The stop button ends the crawl's waits at once, through the refresh.
  run.engine = &engine;
  // The proxies of the environment, as the console program honours them.
  engine.set_proxy_environment(corvane::read_proxy_environment(
      [](const char* name) -> const char* { return std::getenv(name); }));
  // The count leaves out the null that ends argv.
  const int result = engine.run(static_cast<int>(texts.size()), argv.data());
  // Cleared before the closing dialog opens, so that nothing asked for there reaches a session
  // whose run is over.
  run.engine = nullptr;

  progress_->showNormal();
  if (result == 0) {
    CFinishedDlg finished(progress_.get(), result);
    finished.do_modal();
  } else {
    CFailedDlg failed(progress_.get(), result);
    failed.do_modal();
  }
  // The record lets go of the window before the window is destroyed.
  run.progress = nullptr;
  progress_.reset();
  return result;
}

}  // namespace quenwick
