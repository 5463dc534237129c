/*
 * Shows one question in a modal dialog and turns the button that closed it into a fixed word for
 * the caller.
 */
#include "shell/yes_no_dlg.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenwick {

CYesNoDlg::CYesNoDlg(QWidget* parent)
    : dialog_base(152, QStringLiteral("Wizard query"), id_no, parent) {
  auto* top = new QVBoxLayout(this);
  QPlainTextEdit* q = make_multiline(id_question, true);
  q->setMinimumSize(420, 120);
  top->addWidget(q);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* yes = add_closing_button(id_yes, QStringLiteral("Yes"), true);
  yes->setDefault(true);
  row->addWidget(yes);
  row->addWidget(add_closing_button(id_no, QStringLiteral("No"), false));
  top->addLayout(row);
}

void CYesNoDlg::exchange_data(data_exchange& dx) {
  // The question is only shown; saving it back changes nothing.
  if (!dx.saving()) dx.text(id_question, question_);
}

const char* CYesNoDlg::ask(const std::string& question) {
  // Stored before do_modal, because exchange_data reads it when the controls are loaded.
  question_ = question;
  // Every result but id_yes counts as "NO". Both words are literals, so the caller frees nothing.
  return do_modal() == id_yes ? "YES" : "NO";
}

}  // namespace quenwick
