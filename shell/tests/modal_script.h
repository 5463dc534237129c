// Plays a script of user actions on the modal dialogs as they come up.
//
// A timer looks at the active modal window every few milliseconds; when it
// is a dialog (or a message box) the next step expects, the step acts on
// it, typically typing into its controls and clicking a button.  A dialog
// that was not expected is recorded and closed; once the script is played
// out, dialogs are left to the next script.  The timer stops after a
// bounded number of ticks, closing what is still open, so a broken shell
// cannot hang the test.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shell/dialog_base.h"

namespace quenwick::testing {

inline constexpr int message_box = -1;

struct script_step {
  int dialog_id;  // dialog number, or message_box
  std::function<void(QDialog&)> act;
  // A repeated step plays on every showing of its dialog until another
  // dialog comes up (questions the engine asks any number of times).
  bool repeat = false;
};

class modal_script {
 public:
  explicit modal_script(std::vector<script_step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  ~modal_script() { timer_.stop(); }

  bool played_out() const {
    return next_ == steps_.size() || (next_ + 1 == steps_.size() && steps_[next_].repeat);
  }
  const std::vector<int>& seen() const { return seen_; }
  const std::string& failure() const { return failure_; }

 private:
  void tick() {
    if (++ticks_ > max_ticks) {
      failure_ += "script timed out; ";
      timer_.stop();
      while (QWidget* w = QApplication::activeModalWidget()) {
        if (auto* d = qobject_cast<QDialog*>(w)) {
          d->done(0);
        } else {
          w->close();
        }
        QApplication::processEvents();
        if (QApplication::activeModalWidget() == w) break;
      }
      return;
    }
    if (pending_) return;
    QWidget* w = QApplication::activeModalWidget();
    auto* dlg = qobject_cast<QDialog*>(w);
    if (!dlg || !dlg->isVisible()) return;
    if (std::find(acting_.begin(), acting_.end(), dlg) != acting_.end()) return;
    int id = message_box;
    if (auto* base = qobject_cast<dialog_base*>(dlg)) {
      id = base->dialog_id();
    } else if (!qobject_cast<QMessageBox*>(dlg)) {
      return;
    }
    if (next_ >= steps_.size()) {
      // Played out: a later script in the same test handles what comes
      // next.  Only a dialog that nobody handles for a while is closed.
      if (dlg != lingering_) {
        lingering_ = dlg;
        lingering_ticks_ = 0;
      }
      if (++lingering_ticks_ < 400) return;
      failure_ += "dialog " + std::to_string(id) + " left unhandled; ";
      dlg->done(0);
      return;
    }
    seen_.push_back(id);
    if (steps_[next_].repeat && steps_[next_].dialog_id != id) ++next_;
    if (next_ >= steps_.size() || steps_[next_].dialog_id != id) {
      failure_ += "unexpected dialog " + std::to_string(id) + " at step " +
                  std::to_string(next_) + "; ";
      dlg->done(0);
      return;
    }
    // The step runs outside this timer's handler: a step may open a nested
    // modal dialog, and Qt does not re-enter a timer that is still inside
    // its handler, so the following steps could not be played there.
    pending_ = true;
    QPointer<QDialog> target(dlg);
    const script_step step = steps_[next_];
    if (!step.repeat) ++next_;
    QTimer::singleShot(0, [this, target, step] {
      pending_ = false;
      if (!target) return;
      // While a step runs (it may wait, or open a nested dialog), its own
      // dialog is not played again; nested dialogs are.
      acting_.push_back(target.data());
      step.act(*target);
      acting_.pop_back();
    });
  }

  static constexpr int max_ticks = 4000;  // 20 seconds
  std::vector<script_step> steps_;
  std::size_t next_ = 0;
  std::vector<int> seen_;
  std::string failure_;
  QTimer timer_;
  int ticks_ = 0;
  bool pending_ = false;
  std::vector<QDialog*> acting_;
  QDialog* lingering_ = nullptr;
  int lingering_ticks_ = 0;
};

}  // namespace quenwick::testing
