// Dialog 142, "Filters": the exclude and accept patterns.
#pragma once

#include "shell/dialog_base.h"
#include "shell/settings.h"

namespace quenwick {

class CFiltersDlg : public dialog_base {
  Q_OBJECT

 public:
  enum : int { id_exclude = 1040, id_accept = 1001, id_ok = 1, id_cancel = 2 };

  explicit CFiltersDlg(wizard_settings& settings, QWidget* parent = nullptr);

 protected:
  void exchange_data(data_exchange& dx) override;

 private:
  wizard_settings& settings_;
};

}  // namespace quenwick
