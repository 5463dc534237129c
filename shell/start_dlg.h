// Dialog 147, "Start..": start now or at a time of day; opens the options.
#pragma once

#include "shell/dialog_base.h"
#include "shell/wizard.h"

namespace quenwick {

class CStartDlg : public dialog_base {
  Q_OBJECT

 public:
  enum : int {
    id_wait_label = 1138, id_hour = 1135, id_minute = 1067, id_second = 1068,
    id_start = 1, id_cancel = 2, id_previous = 1062, id_more_options = 1063,
  };

  explicit CStartDlg(wizard_settings& settings, QWidget* parent = nullptr);

 protected:
  void exchange_data(data_exchange& dx) override;
  void on_init_dialog() override;

 private:
  void apply_rules();

  wizard_settings& settings_;
  emptiness_tracker hour_state_;
};

}  // namespace quenwick
