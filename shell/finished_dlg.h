// Dialog 148, "End of mirror!": the closing dialog after a good run.
#pragma once

#include "shell/dialog_base.h"

namespace quenwick {

class CFinishedDlg : public dialog_base {
  Q_OBJECT

 public:
  explicit CFinishedDlg(QWidget* parent = nullptr);

 protected:
  void exchange_data(data_exchange&) override {}
};

}  // namespace quenwick
