/*
 * Builds the wizard's first dialog and moves its values between the controls and the shared
 * wizard_state. The constructor creates the controls before connecting them, exchange_data copies
 * the settings in both directions, and apply_rules keeps labels, port box and NEXT button in step
 * with the address, proxy and depth boxes. The URLs and path buttons change only what a box shows,
 * so the settings receive the result when exchange_data saves. The filters button runs a second
 * dialog on top and derives its fragments at once.
 */
#include "shell/welcome_dlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/filters_dlg.h"

namespace quenwick {

// Letters other than 'W' and 'g' give 0, so an unknown letter shows as the first item and is saved
// back as 'w'.
int action_index(char action) { return action == 'W' ? 1 : (action == 'g' ? 2 : 0); }
char action_letter(int index) { return index == 1 ? 'W' : (index == 2 ? 'g' : 'w'); }

// state and filters are kept as references, so both must outlive the dialog.
CWelcomeDlg::CWelcomeDlg(wizard_state& state, CFiltersDlg& filters, QWidget* parent)
    : dialog_base(138, QStringLiteral("Welcome to Quenwick !"), id_exit, parent),
      state_(state),
      filters_(filters) {
  auto* top = new QVBoxLayout(this);

  QLineEdit* title = make_edit(id_title, 256);
  title->setReadOnly(true);
  title->setAlignment(Qt::AlignCenter);
  top->addWidget(title);

  auto* action_row = new QHBoxLayout;
  action_row->addWidget(make_label(0, QStringLiteral("Action:")));
  // Item order is tied to action_index and action_letter: 0 is 'w', 1 is 'W', 2 is 'g'. Moving an
  // item without changing both would save the wrong action.
  action_row->addWidget(make_list(id_action, {QStringLiteral("Mirror Web Site(s)"),
                                              QStringLiteral("Mirror Web Site(s) with Wizard"),
                                              QStringLiteral("Just Get Files Indicated")}),
                        1);
  action_row->addWidget(make_label(id_depth_label, QStringLiteral("With maximum depth:")));
  QLineEdit* depth = make_edit(id_depth, 23, true);
  depth->setMaximumWidth(60);
  action_row->addWidget(depth);
  top->addLayout(action_row);

  auto* url_row = new QHBoxLayout;
  QPushButton* urls_button = add_command_button(id_urls_button, QStringLiteral("URLs:"));
  url_row->addWidget(urls_button, 0, Qt::AlignTop);
  QPlainTextEdit* urls = make_multiline(id_urls);
  urls->setMinimumSize(360, 90);
  url_row->addWidget(urls, 1);
  top->addLayout(url_row);

  auto* proxy_row = new QHBoxLayout;
  proxy_row->addWidget(make_label(id_proxy_label, QStringLiteral("Proxy")));
  proxy_row->addWidget(make_edit(id_proxy, 503), 1);
  QLineEdit* port = make_edit(id_port, 103, true);
  port->setMaximumWidth(70);
  proxy_row->addWidget(port);
  top->addLayout(proxy_row);

  auto* paths = new QGroupBox(QStringLiteral("Paths"), this);
  auto* grid = new QGridLayout(paths);
  grid->addWidget(make_label(0, QStringLiteral("Mirror path")), 0, 0);
  grid->addWidget(make_edit(id_mirror_path, 499), 0, 1);
  QPushButton* mirror_choose = add_command_button(id_mirror_choose, QStringLiteral(".."));
  grid->addWidget(mirror_choose, 0, 2);
  grid->addWidget(make_label(0, QStringLiteral("Log path")), 1, 0);
  grid->addWidget(make_edit(id_log_path, 499), 1, 1);
  QPushButton* log_choose = add_command_button(id_log_choose, QStringLiteral(".."));
  grid->addWidget(log_choose, 1, 2);
  top->addWidget(paths);

  auto* buttons = new QHBoxLayout;
  QPushButton* filter_button = add_command_button(id_filters, QStringLiteral("Filters..."));
  buttons->addWidget(filter_button);
  buttons->addStretch(1);
  QPushButton* next = add_closing_button(id_next, QStringLiteral("NEXT ->"), true);
  next->setDefault(true);
  buttons->addWidget(next);
  buttons->addWidget(add_closing_button(id_exit, QStringLiteral("Exit"), false));
  top->addLayout(buttons);

  // The connections come last because the proxy box is looked up by its number and must exist by
  // then. textChanged, unlike textEdited, is also emitted when code sets a text.
  connect(urls_button, &QPushButton::clicked, this, &CWelcomeDlg::tidy_urls);
  connect(mirror_choose, &QPushButton::clicked, this, [this] { choose_path(id_mirror_path); });
  connect(log_choose, &QPushButton::clicked, this, [this] { choose_path(id_log_path); });
  connect(filter_button, &QPushButton::clicked, this, &CWelcomeDlg::show_filters);
  connect(urls, &QPlainTextEdit::textChanged, this, &CWelcomeDlg::apply_rules);
  connect(control_as<QLineEdit>(id_proxy), &QLineEdit::textChanged, this, &CWelcomeDlg::apply_rules);
  connect(depth, &QLineEdit::textChanged, this, &CWelcomeDlg::apply_rules);
}

void CWelcomeDlg::exchange_data(data_exchange& dx) {
  wizard_settings& s = state_.settings;
  // The list works with an index while the settings hold a letter, so the letter is converted
  // before list_index on loading and the index after it on saving.
  if (!dx.saving()) action_index_ = action_index(s.action);
  dx.max_chars(id_title, 256);
  dx.text(id_title, title_);
  dx.list_index(id_action, action_index_);
  dx.text(id_depth, s.depth);
  dx.text(id_urls, s.url_text);
  dx.text(id_proxy, s.proxy_host);
  dx.text(id_port, s.proxy_port);
  dx.text(id_mirror_path, s.mirror_path);
  dx.text(id_log_path, s.log_path);
  // After a failed save the settings keep their earlier action letter.
  if (dx.saving() && !dx.failed()) s.action = action_letter(action_index_);
}

// Resetting the trackers makes the first apply_rules act on all three boxes, even when their texts
// are the same as at the last opening.
void CWelcomeDlg::on_init_dialog() {
  urls_state_.reset();
  proxy_state_.reset();
  depth_state_.reset();
  apply_rules();
}

// Runs at every edit but acts only when a box turns empty or non-empty. Typing "p" into a blank
// proxy box with no port puts "8080" in the port box; typing further letters leaves the port
// alone, and clearing the proxy clears it.
void CWelcomeDlg::apply_rules() {
  const std::string urls = control_text(id_urls).toLocal8Bit().toStdString();
  // Same blank test as in run_wizard: an address box holding only spaces and line feeds keeps NEXT
  // disabled.
  const bool urls_empty = is_blank_box(urls);
  if (urls_state_.changed(urls_empty)) enable_control(id_next, !urls_empty);

  const bool proxy_empty = is_blank_box(control_text(id_proxy).toLocal8Bit().toStdString());
  if (proxy_state_.changed(proxy_empty)) {
    const std::string port = control_text(id_port).toLocal8Bit().toStdString();
    set_control_text(id_port, QString::fromLocal8Bit(port_after_proxy_change(proxy_empty, port).c_str()));
    enable_control(id_proxy_label, !proxy_empty);
  }

  // Depth is tested without trimming, so a space would count as content here, though not in the
  // two boxes above.
  const bool depth_empty = control_text(id_depth).isEmpty();
  if (depth_state_.changed(depth_empty)) enable_control(id_depth_label, !depth_empty);
}

void CWelcomeDlg::tidy_urls() {
  const std::string tidy = tidy_url_list(control_text(id_urls).toLocal8Bit().toStdString());
  // The box shows one address per line; its field gets "\r\n" back when
  // the dialog closes.
  QString shown = QString::fromLocal8Bit(tidy.c_str());
  shown.remove(QChar('\r'));
  set_control_text(id_urls, shown);
}

void CWelcomeDlg::choose_path(int edit_id) {
  QFileDialog chooser(this, QStringLiteral("Select a destination path for mirror"));
  chooser.setObjectName(QStringLiteral("path_chooser"));
  // Save mode lets the user name a path that does not exist yet; in open mode Qt could insist on
  // an existing one.
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  chooser.setOption(QFileDialog::DontUseNativeDialog, true);
  chooser.setOption(QFileDialog::DontConfirmOverwrite, false);
  chooser.selectFile(control_text(edit_id));
  // A cancelled chooser leaves the box as it was.
  if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
    set_control_text(edit_id, chooser.selectedFiles().first());
  }
}

void CWelcomeDlg::show_filters() {
  // Whichever button closes it, the fragments follow the dialog's fields,
  // which still hold the earlier texts after "Cancel".
  filters_.do_modal();
  // run_wizard derives the welcome, start and options fragments but not these, so the filters must
  // be derived here to reach the command.
  state_.fragments.filters = derive_filter_fragments(state_.settings);
}

}  // namespace quenwick
