/*
 * Edits the two pattern lists of the caller's wizard_settings in a pair of multi-line boxes. The
 * texts are loaded when the dialog is shown and written straight back on OK; Cancel, Escape and
 * the close box leave the settings untouched. The dialog holds only a reference, so the settings
 * must outlive it.
 */
#include "shell/filters_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenwick {

CFiltersDlg::CFiltersDlg(wizard_settings& settings, QWidget* parent)
    : dialog_base(142, QStringLiteral("Filters"), id_cancel, parent), settings_(settings) {
  auto* top = new QVBoxLayout(this);
  top->addWidget(make_label(0, QStringLiteral("FILTERS")));
  top->addWidget(make_label(0, QStringLiteral("You can exlude or accept several URLs or links, by "
                                              "using jokers\nExample: *.example.com")));
  auto* grid = new QGridLayout;
  grid->addWidget(make_label(0, QStringLiteral("Exclude :")), 0, 0, Qt::AlignTop);
  grid->addWidget(make_multiline(id_exclude), 0, 1);
  grid->addWidget(make_label(0, QStringLiteral("Accept :")), 1, 0, Qt::AlignTop);
  grid->addWidget(make_multiline(id_accept), 1, 1);
  top->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* ok = add_closing_button(id_ok, QStringLiteral("OK"), true);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(add_closing_button(id_cancel, QStringLiteral("Cancel"), false));
  top->addLayout(buttons);
}

void CFiltersDlg::exchange_data(data_exchange& dx) {
  // The length check precedes both transfers, so an exclude text that is too long leaves both
  // fields unchanged. While loading it does nothing.
  dx.max_chars(id_exclude, exclude_text_limit);
  dx.text(id_exclude, settings_.exclude_text);
  dx.text(id_accept, settings_.accept_text);
}

}  // namespace quenwick
