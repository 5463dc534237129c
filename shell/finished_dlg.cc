/*
 * Builds the window shown when the mirror is finished: a fixed text, the wording of outcome_text
 * for the status, and a single button, arranged by text_and_button.
 */
#include "shell/finished_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/closing_text.h"
#include "shell/progress_logic.h"

namespace quenwick {

CFinishedDlg::CFinishedDlg(QWidget* parent, int status)
    : dialog_base(148, QStringLiteral("End of mirror!"), 1, parent) {
  // The button has the number 1, which is also the cancel number, so Escape and the close box give
  // the same result.
  text_and_button(*this, new QVBoxLayout(this),
                  make_label(0, QStringLiteral("The mirror is finished.\nClic OK to quit Quenwick.\n"
                                               "See log file(s) if necessary to ensure that "
                                               "everything is OK.\n\nThanks for using Quenwick!")),
                  make_label(id_outcome, QString::fromStdString(outcome_text(status))),
                  add_closing_button(1, QStringLiteral("Bye"), true));
}

}  // namespace quenwick
