// Dialog 151, "Mirror in progress..": the progress window.
//
// Modeless, open while the engine runs on the same thread.  It draws what
// progress_logic decided (rows, figures, bars, caption) and turns the
// user's Cancel, "&Exit" and the close box into quit_requested; "&About
// Quenwick" shows the about box.
#pragma once

#include <array>
#include <string>

#include "shell/dialog_base.h"
#include "shell/progress_logic.h"

class QMenuBar;

namespace quenwick {

class CProgressDlg : public dialog_base {
  Q_OBJECT

 public:
  enum : int {
    id_bytes = 1108, id_time = 1109, id_links = 1110, id_sockets = 1119, id_rate = 1120,
    id_cancel = 2, id_menu = 128, cmd_about = 57664, cmd_break = 32789, cmd_exit = 57665,
  };
  static constexpr std::array<int, progress_rows> state_ids = {1104, 1105, 1106, 1107, 1111,
                                                               1117, 1118, 1121, 1122, 1133};
  static constexpr int first_name_id = 1123;
  static constexpr int first_bar_id = 1080;
  static constexpr int first_skip_id = 1093;

  // quit_requested is set by the window's stop commands.
  CProgressDlg(int& quit_requested, QWidget* parent = nullptr);

  // Writes the five figures, the rows and their bars.
  void show_figures(long long bytes, int seconds, int links, int active,
                    const progress_rows_t& rows);
  // Waiting mode: the first row's text and bar.
  void show_waiting(const bar_setting& bar);
  void set_bar(int row, const bar_setting& bar);
  void set_caption(const std::string& caption);
  // Repaints at once.
  void redraw_now();

  // Stops the crawl (Cancel, "&Exit", the close box).
  void request_quit();
  void show_about();

 protected:
  void exchange_data(data_exchange&) override {}
  void reject() override;
  void accept() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int& quit_requested_;
};

}  // namespace quenwick
