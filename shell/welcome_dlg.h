// Dialog 138, "Welcome to Quenwick !": the addresses, the action, the
// depth, the proxy and the two paths; opens the filters dialog.
#pragma once

#include "shell/dialog_base.h"
#include "shell/wizard.h"

namespace quenwick {

class CFiltersDlg;

class CWelcomeDlg : public dialog_base {
  Q_OBJECT

 public:
  // Control and button numbers.
  enum : int {
    id_title = 1018, id_action = 1140, id_depth_label = 1141, id_depth = 1040,
    id_urls_button = 1093, id_urls = 1000, id_proxy_label = 1136, id_proxy = 1036,
    id_port = 1037, id_mirror_path = 1023, id_mirror_choose = 1094, id_log_path = 1024,
    id_log_choose = 1096, id_filters = 1071, id_next = 1, id_exit = 1068,
  };

  // The dialog reads and writes state.settings; the filters button opens
  // filters and derives the filter fragments into state.fragments.
  CWelcomeDlg(wizard_state& state, CFiltersDlg& filters, QWidget* parent = nullptr);

  // The "URLs:" button: one address per line.
  void tidy_urls();

 protected:
  void exchange_data(data_exchange& dx) override;
  void on_init_dialog() override;

 private:
  void apply_rules();
  void choose_path(int edit_id);
  void show_filters();

  wizard_state& state_;
  CFiltersDlg& filters_;
  std::string title_ = "Welcome to Quenwick 1.1";
  int action_index_ = 0;
  emptiness_tracker urls_state_, proxy_state_, depth_state_;
};

// Index of an action letter in the action list, and back.
int action_index(char action);
char action_letter(int index);

}  // namespace quenwick
