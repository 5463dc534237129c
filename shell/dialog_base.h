// The small dialog framework the shell's dialogs are written on.
//
// The dialogs were designed for a classic dialog toolkit: numbered
// controls, modal and modeless dialogs, and data exchange that copies the
// controls into the dialog's fields when it closes by any button but its
// cancel or exit button.  dialog_base rebuilds that on Qt 6 Widgets.  Every
// control carries its number as its Qt object name ("1000", "1040", ...),
// so tests and screenshots find it.  The window's close box and the Escape
// key act like the dialog's cancel or exit button.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace quenwick {

class dialog_base;

// One pass of data exchange: loading copies fields into controls, saving
// copies controls into fields.  A failed check while saving refuses the
// close after showing its message; later transfers of that pass are
// skipped so that no field changes.
class data_exchange {
 public:
  data_exchange(dialog_base& dlg, bool saving) : dlg_(dlg), saving_(saving) {}
  bool saving() const { return saving_; }
  bool failed() const { return failed_; }

  // An edit or multi-line edit.  Multi-line texts hold "\r\n" line ends in
  // the field, as the engine expects of a typed list.
  void text(int id, std::string& field);
  void check(int id, bool& field);
  // A drop-down list: the item index, -1 for no selection.
  void list_index(int id, int& field);
  // A group of radio buttons: the index of the checked one, -1 for none.
  void radio_group(std::initializer_list<int> ids, int& field);
  // Refuses to close, with the standard message, when the box holds more
  // than limit characters.
  void max_chars(int id, int limit);
  // Refuses to close, with message, when accepts turns the box's text
  // down.
  void accepted_text(int id, bool (*accepts)(std::string_view), const QString& message);

 private:
  dialog_base& dlg_;
  bool saving_;
  bool failed_ = false;
};

class dialog_base : public QDialog {
  Q_OBJECT

 public:
  // cancel_id is the button whose closing keeps no values (the close box
  // and Escape act like it).
  dialog_base(int dialog_id, const QString& caption, int cancel_id, QWidget* parent = nullptr);

  int dialog_id() const { return dialog_id_; }

  // Shows the dialog modally: fields into controls, the opening rules,
  // then the user's turn.  Returns the number of the button that closed it.
  int do_modal();
  // Shows the dialog without waiting for it (the progress window).
  void show_modeless();
  // Loads the fields into the controls and applies the opening rules, as
  // do_modal does before showing (used for rendering).
  void prepare_for_display();

  QWidget* control(int id) const;
  template <class T>
  T* control_as(int id) const {
    return qobject_cast<T*>(control(id));
  }
  void enable_control(int id, bool on);
  void set_control_text(int id, const QString& text);
  QString control_text(int id) const;

  // Closes by the button id: with data exchange (refused when a check
  // fails) or without.
  void close_keeping(int id);
  void close_dropping(int id);

 protected:
  virtual void exchange_data(data_exchange& dx) = 0;
  // After the fields were loaded, before the dialog shows.
  virtual void on_init_dialog() {}

  // Close box and Escape.
  void reject() override;

  QPushButton* add_closing_button(int id, const QString& text, bool keeps_values);
  QPushButton* add_command_button(int id, const QString& text);
  QLineEdit* make_edit(int id, int max_chars = 0, bool digits_only = false);
  QPlainTextEdit* make_multiline(int id, bool read_only = false);
  QLabel* make_label(int id, const QString& text);
  QCheckBox* make_check(int id, const QString& text);
  QComboBox* make_list(int id, const QStringList& items);
  QRadioButton* make_radio(int id, const QString& text);
  QProgressBar* make_bar(int id);

 private:
  int dialog_id_;
  int cancel_id_;
};

// The object name of control id.
QString control_name(int id);

}  // namespace quenwick
