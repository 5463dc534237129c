// Dialog 150, "End of mirror!": the closing dialog after a failed run.
#pragma once

#include "shell/dialog_base.h"

namespace quenwick {

class CFailedDlg : public dialog_base {
  Q_OBJECT

 public:
  // status: what the run returned, named in the line under the text.
  explicit CFailedDlg(QWidget* parent = nullptr, int status = -1);

  // The control that names the run's outcome.
  static constexpr int id_outcome = 2;

 protected:
  void exchange_data(data_exchange&) override {}
};

}  // namespace quenwick
