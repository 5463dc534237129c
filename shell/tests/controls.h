// Reaching a dialog's controls by their numbers in the shell's tests.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <QtTest/QtTest>

#include "shell/dialog_base.h"

namespace quenwick::testing {

// The control numbered id, of type T; a missing control ends the test
// program, since every later step would act on nothing.
template <class T>
T* find(QWidget& dlg, int id) {
  T* w = dlg.findChild<T*>(control_name(id));
  if (!w) qFatal("control %d missing", id);
  return w;
}

inline void click(QWidget& dlg, int id) {
  QTest::mouseClick(find<QPushButton>(dlg, id), Qt::LeftButton);
}

}  // namespace quenwick::testing
