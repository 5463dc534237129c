/*
 * Moves values between numbered Qt widgets and a dialog's fields, and closes the dialog by button
 * number. Showing a dialog runs exchange_data in loading mode and then on_init_dialog; a
 * value-keeping button runs the same exchange_data in saving mode and closes only if no check
 * failed. Widgets are found by object name, so the make_ and add_ helpers that name them must have
 * run before an exchange can reach them.
 */
#include "shell/dialog_base.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace quenwick {
namespace {

// A typed list keeps the classic edit control's "\r\n" line ends; the
// widget holds "\n".  A lone carriage return only ever stands before a
// space here (derived from "\r\n"), so dropping it changes no address.
QString to_widget_text(const std::string& field) {
  QString t = QString::fromLocal8Bit(field.c_str());
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.remove(QChar('\r'));
  return t;
}

// Each "\n" grows to "\r\n", so the result can be longer than the widget's text: "a\nb" is 3 bytes
// in and 4 bytes out.
std::string from_widget_text(const QString& text) {
  std::string out;
  const QByteArray bytes = text.toLocal8Bit();
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

QString control_name(int id) { return QString::number(id); }

// The widget's class decides the conversion: a single line is copied as it is, a multi-line box
// has its line ends translated. If no widget of either class has this number, the field keeps its
// value.
void data_exchange::text(int id, std::string& field) {
  if (failed_) return;
  QWidget* w = dlg_.control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (saving_) {
      field = edit->text().toLocal8Bit().toStdString();
    } else {
      edit->setText(QString::fromLocal8Bit(field.c_str()));
    }
  } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
    if (saving_) {
      field = from_widget_text(multi->toPlainText());
    } else {
      multi->setPlainText(to_widget_text(field));
    }
  }
}

void data_exchange::check(int id, bool& field) {
  if (failed_) return;
  if (auto* box = dlg_.control_as<QCheckBox>(id)) {
    if (saving_) {
      field = box->isChecked();
    } else {
      box->setChecked(field);
    }
  }
}

void data_exchange::list_index(int id, int& field) {
  if (failed_) return;
  if (auto* list = dlg_.control_as<QComboBox>(id)) {
    if (saving_) {
      field = list->currentIndex();
    } else {
      // An index outside the list shows as no selection: with 3 items, both 5 and -1 select
      // nothing.
      list->setCurrentIndex(field >= 0 && field < list->count() ? field : -1);
    }
  }
}

void data_exchange::radio_group(std::initializer_list<int> ids, int& field) {
  if (failed_) return;
  int index = 0;
  int checked = -1;
  for (int id : ids) {
    auto* radio = dlg_.control_as<QRadioButton>(id);
    // A number without a radio button does not advance index, so the field counts the buttons
    // found, not the places in ids.
    if (!radio) continue;
    if (saving_) {
      if (radio->isChecked()) checked = index;
    } else {
      // Exclusive groups cannot uncheck their last button directly.
      radio->setAutoExclusive(false);
      radio->setChecked(index == field);
      radio->setAutoExclusive(true);
    }
    ++index;
  }
  // Written only after the whole group was scanned; with no button checked the field becomes -1.
  if (saving_) field = checked;
}

// Call this before the transfers in exchange_data: a failure stops later transfers but cannot undo
// a field already written in the same pass.
void data_exchange::max_chars(int id, int limit) {
  if (failed_ || !saving_) return;
  // A multi-line box is counted as its field holds it, each line break as
  // "\r\n": the limit is the field's.
  QWidget* box = dlg_.control(id);
  // With a limit of 5, "ab\ncd" in a multi-line box counts as 6 and is refused, while a text of
  // exactly 5 passes. The multi-line count is in bytes of the local encoding, the single-line
  // count in QString units.
  const qsizetype length = qobject_cast<QPlainTextEdit*>(box)
                               ? static_cast<qsizetype>(from_widget_text(dlg_.control_text(id)).size())
                               : dlg_.control_text(id).size();
  if (length <= limit) return;
  QMessageBox::warning(&dlg_, QStringLiteral("Quenwick"),
                       QStringLiteral("Please enter no more than %1 characters.").arg(limit));
  if (box) box->setFocus();
  failed_ = true;
}

void data_exchange::accepted_text(int id, bool (*accepts)(std::string_view),
                                  const QString& message) {
  if (failed_ || !saving_) return;
  // The string is a temporary that lives only until this call returns, so accepts must not keep
  // the view it is given.
  if (accepts(dlg_.control_text(id).toLocal8Bit().toStdString())) return;
  QMessageBox::warning(&dlg_, QStringLiteral("Quenwick"), message);
  if (QWidget* box = dlg_.control(id)) box->setFocus();
  failed_ = true;
}

dialog_base::dialog_base(int dialog_id, const QString& caption, int cancel_id, QWidget* parent)
    : QDialog(parent), dialog_id_(dialog_id), cancel_id_(cancel_id) {
  setObjectName(QStringLiteral("dialog%1").arg(dialog_id));
  setWindowTitle(caption);
}

// Runs on every showing, so edits dropped by a cancel are overwritten from the fields next time.
// on_init_dialog comes last because it may depend on the loaded control values.
void dialog_base::prepare_for_display() {
  data_exchange dx(*this, false);
  exchange_data(dx);
  on_init_dialog();
}

int dialog_base::do_modal() {
  prepare_for_display();
  // exec returns the value passed to done, which is how the button's number reaches the caller.
  return exec();
}

void dialog_base::show_modeless() {
  prepare_for_display();
  show();
}

// Searches all descendants by name and gives null when none matches; the callers here rely on the
// null to do nothing or return an empty text.
QWidget* dialog_base::control(int id) const {
  return findChild<QWidget*>(control_name(id));
}

void dialog_base::enable_control(int id, bool on) {
  if (QWidget* w = control(id)) w->setEnabled(on);
}

void dialog_base::set_control_text(int id, const QString& text) {
  QWidget* w = control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(text);
  } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
    multi->setPlainText(text);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(text);
  }
}

QString dialog_base::control_text(int id) const {
  QWidget* w = control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) return multi->toPlainText();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  return {};
}

// Runs the saving pass first; after a failed check the dialog stays open with the focus on the
// refused control, and the user can correct it.
void dialog_base::close_keeping(int id) {
  data_exchange dx(*this, true);
  exchange_data(dx);
  if (!dx.failed()) done(id);
}

void dialog_base::close_dropping(int id) { done(id); }

// QDialog's own reject would end with 0; this override reports the dialog's cancel number instead
// and skips the exchange.
void dialog_base::reject() { close_dropping(cancel_id_); }

QPushButton* dialog_base::add_closing_button(int id, const QString& text, bool keeps_values) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(control_name(id));
  // The exchange runs at the click, not here, so this helper can be called from a derived
  // constructor although exchange_data is virtual.
  connect(b, &QPushButton::clicked, this, [this, id, keeps_values] {
    if (keeps_values) {
      close_keeping(id);
    } else {
      close_dropping(id);
    }
  });
  return b;
}

QPushButton* dialog_base::add_command_button(int id, const QString& text) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(control_name(id));
  // Push buttons in a QDialog are auto-default, so without this Enter could press a command button
  // instead of the closing one.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* dialog_base::make_edit(int id, int max_chars, bool digits_only) {
  auto* e = new QLineEdit(this);
  e->setObjectName(control_name(id));
  // Zero leaves QLineEdit's own length limit in place.
  if (max_chars > 0) e->setMaxLength(max_chars);
  if (digits_only) {
    // The star lets the box be emptied, so a digits-only field can still come back as an empty
    // string. The validator restrains typing, not setText.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
  }
  return e;
}

QPlainTextEdit* dialog_base::make_multiline(int id, bool read_only) {
  auto* e = new QPlainTextEdit(this);
  e->setObjectName(control_name(id));
  e->setReadOnly(read_only);
  // Tab moves on to the next control instead of being typed into the text.
  e->setTabChangesFocus(true);
  return e;
}

QLabel* dialog_base::make_label(int id, const QString& text) {
  auto* l = new QLabel(text, this);
  // Fixed captions pass 0 and stay unnamed, so control never finds them.
  if (id > 0) l->setObjectName(control_name(id));
  return l;
}

QCheckBox* dialog_base::make_check(int id, const QString& text) {
  auto* c = new QCheckBox(text, this);
  c->setObjectName(control_name(id));
  return c;
}

QComboBox* dialog_base::make_list(int id, const QStringList& items) {
  auto* c = new QComboBox(this);
  c->setObjectName(control_name(id));
  c->addItems(items);
  // Adding items to an empty combo box selects the first one; this restores "no selection" until
  // the field is loaded.
  c->setCurrentIndex(-1);
  return c;
}

QRadioButton* dialog_base::make_radio(int id, const QString& text) {
  auto* r = new QRadioButton(text, this);
  r->setObjectName(control_name(id));
  return r;
}

QProgressBar* dialog_base::make_bar(int id) {
  auto* p = new QProgressBar(this);
  p->setObjectName(control_name(id));
  p->setTextVisible(false);
  // A range of 0 to 0 would make Qt draw a busy indicator; 0 to 1 with value 0 draws an empty bar.
  p->setRange(0, 1);
  p->setValue(0);
  return p;
}

}  // namespace quenwick
