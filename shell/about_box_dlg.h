// Dialog 154: the about box, made afresh each time it is shown.
#pragma once

#include "shell/dialog_base.h"

namespace quenwick {

class CAboutBoxDlg : public dialog_base {
  Q_OBJECT

 public:
  explicit CAboutBoxDlg(QWidget* parent = nullptr);

 protected:
  void exchange_data(data_exchange&) override {}
};

}  // namespace quenwick
