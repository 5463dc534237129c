#include "shell/finished_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/closing_text.h"

namespace quenwick {

CFinishedDlg::CFinishedDlg(QWidget* parent)
    : dialog_base(148, QStringLiteral("End of mirror!"), 1, parent) {
  text_and_button(*this, new QVBoxLayout(this),
                  make_label(0, QStringLiteral("The mirror is finished.\nClic OK to quit Quenwick.\n"
                                               "See log file(s) if necessary to ensure that "
                                               "everything is OK.\n\nThanks for using Quenwick!")),
                  add_closing_button(1, QStringLiteral("Bye"), true));
}

}  // namespace quenwick
