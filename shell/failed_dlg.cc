/*
 * Builds the window shown after a run with a problem: a fixed text, the wording outcome_text gives
 * for the status, and one OK button, all arranged by text_and_button.
 */
#include "shell/failed_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/closing_text.h"
#include "shell/progress_logic.h"

namespace quenwick {

CFailedDlg::CFailedDlg(QWidget* parent, int status)
    : dialog_base(150, QStringLiteral("End of mirror!"), 1, parent) {
  // The new layout installs itself on the dialog. OK carries the cancel number 1, so every way of
  // closing returns 1.
  text_and_button(*this, new QVBoxLayout(this),
                  make_label(0, QStringLiteral("A problem occured during the mirror\nSee the log "
                                               "file if necessary.\n\nClic OK to quit Quenwick.\n\n"
                                               "Thanks for using Quenwick!")),
                  make_label(id_outcome, QString::fromStdString(outcome_text(status))),
                  add_closing_button(1, QStringLiteral("OK"), true));
}

}  // namespace quenwick
