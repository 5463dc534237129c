/*
 * Draws the program's dialogs with sample contents and saves each as a PNG picture in a given
 * directory. save_picture handles the dialogs that need no more than loaded fields and perhaps one
 * sample text. The progress window is shown and drawn by hand, because two pictures are taken of
 * it in different states. A failed save does not stop the run; it only turns the final result to
 * false.
 */
#include "shell/render.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <string>
#include <vector>

#include "shell/about_box_dlg.h"
#include "shell/failed_dlg.h"
#include "shell/finished_dlg.h"
#include "shell/link_dlg.h"
#include "shell/yes_no_dlg.h"
#include "shell/filters_dlg.h"
#include "shell/options_dlg.h"
#include "shell/progress_dlg.h"
#include "shell/run_state.h"
#include "shell/start_dlg.h"
#include "shell/welcome_dlg.h"

namespace quenwick {
namespace {

// A sample text is put into box id (0: none) after the fields were
// loaded, so that question dialogs show a question.
bool save_picture(dialog_base& dlg, const QString& dir, const QString& name, int id = 0,
                  const QString& sample = QString()) {
  dlg.prepare_for_display();
  if (id != 0) dlg.set_control_text(id, sample);
  // Comes after the sample text, so the size is worked out with the question in place.
  dlg.adjustSize();
  dlg.show();
  // Let the boxes lay out their text before the picture is taken.
  QCoreApplication::processEvents();
  const bool ok = dlg.grab().save(dir + "/" + name + ".png");
  dlg.hide();
  return ok;
}

}  // namespace

bool render_dialogs(const std::string& dir_text) {
  const QString dir = QString::fromLocal8Bit(dir_text.c_str());
  // mkpath also succeeds when the directory already exists, so a repeated run writes into the same
  // place.
  if (!QDir().mkpath(dir)) return false;
  bool ok = true;

  // Declared before the dialogs that refer to its settings, so it is destroyed after them. The
  // same holds for filters, which is handed to welcome.
  wizard_state state;
  int quit = 0;
  prepare_wizard(state, default_directory(default_directory_candidates()), quit);
  state.settings.url_text = "www.example.com\r\nhttp://www.example.org/docs/";
  CFiltersDlg filters(state.settings);
  CWelcomeDlg welcome(state, filters);
  CStartDlg start(state.settings);
  COptionsDlg options(state.settings);
  // Has to run before the options picture is taken, as save_picture is what loads the fields from
  // the settings.
  reset_options_on_open(state.settings);
  // &= does not short-circuit, so the remaining pictures are still made after one has failed.
  ok &= save_picture(welcome, dir, "dialog138_welcome");
  ok &= save_picture(filters, dir, "dialog142_filters");
  ok &= save_picture(start, dir, "dialog147_start");
  ok &= save_picture(options, dir, "dialog143_options");

  CFinishedDlg finished;
  CFailedDlg failed;
  CYesNoDlg yes_no;
  CLinkDlg link;
  CAboutBoxDlg about;
  ok &= save_picture(finished, dir, "dialog148_finished");
  ok &= save_picture(failed, dir, "dialog150_failed");
  ok &= save_picture(about, dir, "dialog154_about");
  ok &= save_picture(link, dir, "dialog153_link", CLinkDlg::id_link,
                     QStringLiteral("www.example.org/docs/index.html"));
  ok &= save_picture(yes_no, dir, "dialog152_yes_no", CYesNoDlg::id_question,
                     QStringLiteral("There is a lock-file in the current directory\n"
                                    "That means that a mirror has not been terminated\n"
                                    "There is no cache, Corvane will not be able to use "
                                    "formerly loaded files\nOK to continue?"));

  // The progress window as a refresh in the middle of a crawl draws it.
  CProgressDlg progress(quit);
  progress.prepare_for_display();
  progress.adjustSize();
  progress.show();
  const std::vector<std::string> names = {
      "www.example.com/index.html", "www.example.com/images/a_rather_long_picture_name.gif",
      "www.example.com/docs/manual.html", "www.example.org/", "www.example.com/b.zip",
      "www.example.com/missing.html"};
  // Each slot's save_name is a view into names, so names must stay alive and unchanged while the
  // slots are in use.
  std::vector<slot_view> slots(names.size());
  // The states cover receiving, reading headers, connecting and finished, and the last two
  // statuses give one "OK" and one "!". Both arrays need an entry for each name, since the loop
  // runs over names.
  const int states[] = {3, 40, 99, 100, 0, 0};
  const int statuses[] = {200, 200, 0, 0, 200, 404};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Sizes rise from 1500 to 9000 against a length of 9000, so the bars range from one sixth to
    // full.
    slots[i] = {states[i], names[i], statuses[i], static_cast<long long>(1500 * (i + 1)), 9000};
  }
  int initial_wait = -1;
  draw_progress(progress, slots, 57, 183402, 12, 4, initial_wait);
  ok &= progress.grab().save(dir + "/dialog151_progress.png");
  // By the rule of waiting_bar, a first wait of 600 fixes the length of the bar and the following
  // 150 moves it to 450 of 600. A single draw would leave the bar empty in the picture.
  draw_progress(progress, {}, 1, 0, 600, -1, initial_wait);
  draw_progress(progress, {}, 1, 0, 150, -1, initial_wait);
  ok &= progress.grab().save(dir + "/dialog151_progress_waiting.png");
  progress.hide();
  return ok;
}

}  // namespace quenwick
