// Dialog 150, "End of mirror!": the closing dialog after a failed run.
#pragma once

#include "shell/dialog_base.h"

namespace quenwick {

class CFailedDlg : public dialog_base {
  Q_OBJECT

 public:
  explicit CFailedDlg(QWidget* parent = nullptr);

 protected:
  void exchange_data(data_exchange&) override {}
};

}  // namespace quenwick
