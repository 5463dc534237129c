/*
 * Builds the dialog that starts the crawl now or at a time of day, and exchanges its three time
 * boxes with the wizard settings. Each edit of the hour runs apply_rules, which greys the wait
 * label while that box is empty. on_init_dialog runs the same rule, so that the label is right
 * before anything is typed.
 */
#include "shell/start_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenwick {

CStartDlg::CStartDlg(wizard_settings& settings, QWidget* parent)
    : dialog_base(147, QStringLiteral("Start.."), id_cancel, parent), settings_(settings) {
  auto* top = new QVBoxLayout(this);
  top->addWidget(make_label(0, QStringLiteral("You can start the mirror now by pressing the START "
                                              "button,\nor define parameters with the \"More "
                                              "Options\" box.")));
  auto* delaying = new QGroupBox(QStringLiteral("Delaying"), this);
  auto* row = new QHBoxLayout(delaying);
  row->addWidget(make_label(id_wait_label, QStringLiteral("Wait before transfer until: (hh/mm/ss)")));
  for (int id : {id_hour, id_minute, id_second}) {
    QLineEdit* e = make_edit(id, 0, true);
    e->setMaximumWidth(40);
    row->addWidget(e);
  }
  top->addWidget(delaying);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add_closing_button(id_previous, QStringLiteral("<- PREVIOUS"), true));
  buttons->addWidget(add_closing_button(id_more_options, QStringLiteral("More Options.."), true));
  buttons->addStretch(1);
  QPushButton* start = add_closing_button(id_start, QStringLiteral("START!"), true);
  start->setDefault(true);
  buttons->addWidget(start);
  buttons->addWidget(add_closing_button(id_cancel, QStringLiteral("Cancel"), false));
  top->addLayout(buttons);
  connect(control_as<QLineEdit>(id_hour), &QLineEdit::textChanged, this, &CStartDlg::apply_rules);
}

void CStartDlg::exchange_data(data_exchange& dx) {
  dx.text(id_hour, settings_.start_hour);
  dx.text(id_minute, settings_.start_minute);
  dx.text(id_second, settings_.start_second);
}

void CStartDlg::on_init_dialog() {
  // The reset comes first, so that a state remembered from an earlier showing does not keep
  // apply_rules from setting the label.
  hour_state_.reset();
  apply_rules();
}

void CStartDlg::apply_rules() {
  const bool empty = control_text(id_hour).isEmpty();
  // Only a change between empty and filled touches the label; a second digit leaves it as it is.
  if (hour_state_.changed(empty)) enable_control(id_wait_label, !empty);
}

}  // namespace quenwick
