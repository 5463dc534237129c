/*
 * Asks the user what to do with one link and turns the closing button and the chosen row into an
 * answer through link_answer. Each question reloads the controls, so one dialog object can serve
 * many links.
 */
#include "shell/link_dlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quenwick {

CLinkDlg::CLinkDlg(QWidget* parent)
    : dialog_base(153, QStringLiteral("A link has been detected.."), id_closed, parent) {
  auto* top = new QVBoxLayout(this);
  QLineEdit* link = make_edit(id_link);
  link->setReadOnly(true);
  link->setMinimumWidth(420);
  top->addWidget(link);
  const char* rows[] = {"Ignore this link",  "Ignore links in this subdir", "Ignore all domain",
                        "Get this page only", "Mirror this link",           "Mirror the whole domain"};
  // The row numbers must stay consecutive and in the order of the texts: i = 3 makes control 1013,
  // "Get this page only", which radio_group reports as 3.
  for (int i = 0; i < 6; ++i) top->addWidget(make_radio(id_row0 + i, QString::fromLatin1(rows[i])));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* ok = add_closing_button(id_ok, QStringLiteral("Ok"), true);
  ok->setDefault(true);
  row->addWidget(ok);
  row->addWidget(add_closing_button(id_skip_all, QStringLiteral("Skip All"), false));
  top->addLayout(row);
}

void CLinkDlg::exchange_data(data_exchange& dx) {
  // The link is display only, so it is never read back.
  if (!dx.saving()) dx.text(id_link, link_);
  dx.radio_group({id_row0, id_row1, id_row2, id_row3, id_row4, id_row5}, selected_);
}

const char* CLinkDlg::ask(const std::string& link) {
  link_ = link;
  // The dialog opens with the row chosen at the last "Ok".
  selected_ = remembered_;
  // Only Ok saves the row. After Skip All or a close, selected_ still holds the remembered one.
  const int button = do_modal();
  const link_button how = button == id_ok         ? link_button::ok
                          : button == id_skip_all ? link_button::skip_all
                                                  : link_button::closed;
  return link_answer(how, selected_, remembered_);
}

}  // namespace quenwick
