// Dialog 153, "A link has been detected..": the semi-automatic wizard's
// question about one link, with the row chosen last kept between questions.
#pragma once

#include <string>

#include "shell/dialog_base.h"
#include "shell/progress_logic.h"

namespace quenwick {

class CLinkDlg : public dialog_base {
  Q_OBJECT

 public:
  // The radio rows and "Skip All" have numbers of their own.
  enum : int {
    id_link = 1000, id_row0 = 1010, id_row1, id_row2, id_row3, id_row4, id_row5,
    id_ok = 1, id_skip_all = 1020, id_closed = 2,
  };
  explicit CLinkDlg(QWidget* parent = nullptr);

  // Shows the link modally with the row chosen at the last "Ok" selected,
  // and returns the engine's answer (static text, valid until the next
  // call).
  const char* ask(const std::string& link);

 protected:
  void exchange_data(data_exchange& dx) override;

 private:
  std::string link_;
  int selected_ = -1;
  int remembered_ = -1;
};

}  // namespace quenwick
