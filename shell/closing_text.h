// The layout the two closing dialogs share: a text, the line that names
// the run's outcome, and one centred button.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/dialog_base.h"

namespace quenwick {

inline void text_and_button(dialog_base& dlg, QVBoxLayout* top, QLabel* text, QLabel* outcome,
                            QPushButton* button) {
  top->addWidget(text);
  top->addWidget(outcome);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  button->setDefault(true);
  row->addWidget(button);
  row->addStretch(1);
  top->addLayout(row);
  dlg.setMinimumWidth(360);
}

}  // namespace quenwick
