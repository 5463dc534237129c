/*
 * Builds a fixed window of an icon beside four lines of text, with one OK button below. Nothing is
 * exchanged with any field, so the window only has to be shown and closed.
 */
#include "shell/about_box_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "corvane/corvane.h"

namespace quenwick {

CAboutBoxDlg::CAboutBoxDlg(QWidget* parent) : dialog_base(154, QString(), 1, parent) {
  auto* top = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  QLabel* icon = make_label(0, QString());
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
  head->addWidget(icon);
  auto* lines = new QVBoxLayout;
  lines->addWidget(make_label(0, QStringLiteral("Quenwick")));
  lines->addWidget(make_label(
      0, QStringLiteral("Quenwick version 1.1, on the Corvane " CORVANE_VERSION " engine")));
  lines->addWidget(make_label(0, QStringLiteral("Written by the Corvane developers")));
  lines->addWidget(make_label(0, QStringLiteral("https://corvane.example.org/")));
  head->addLayout(lines);
  top->addLayout(head);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // Button 1 is also the cancel number given to dialog_base, so OK, Escape and the close box all
  // end the dialog with result 1.
  QPushButton* ok = add_closing_button(1, QStringLiteral("OK"), true);
  ok->setDefault(true);
  row->addWidget(ok);
  top->addLayout(row);
}

}  // namespace quenwick
