// Dialog 152, "Wizard query": the engine's yes/no questions.
#pragma once

#include <string>

#include "shell/dialog_base.h"

namespace quenwick {

class CYesNoDlg : public dialog_base {
  Q_OBJECT

 public:
  enum : int { id_question = 1065, id_yes = 6, id_no = 7 };
  explicit CYesNoDlg(QWidget* parent = nullptr);

  // Shows the question modally; "YES" for "Yes", "NO" for "No" or a
  // closed dialog.
  const char* ask(const std::string& question);

 protected:
  void exchange_data(data_exchange& dx) override;

 private:
  std::string question_;
};

}  // namespace quenwick
