/*
 * Builds the progress window and copies ready-made figures, rows and bars into its controls. The
 * numbers are turned into text and bar settings by the functions of progress_logic, and the
 * controls are found again by id. The ways to stop, from the menu, the button or the window frame,
 * all end in request_quit, which sets the caller's int and leaves the window open. The crawl
 * shares the thread with the window, so the owner of that int has to look at it between pieces of
 * work.
 */
#include "shell/progress_dlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "shell/about_box_dlg.h"

namespace quenwick {
namespace {

// Holds a box wide enough for the widest text it will show, in the font
// it shows it in: the frame and the line edit's two pixels each side
// besides the text.
void fit_width(QLineEdit* box, const QString& widest) {
  // The frame width comes from the current style, so the box fits under different desktop themes;
  // it counts twice, for the left and the right edge.
  const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
  box->setMinimumWidth(box->fontMetrics().horizontalAdvance(widest) + 2 * frame + 6);
}

}  // namespace

// Keeps a reference to quit_requested, so the int must live as long as the window.
CProgressDlg::CProgressDlg(int& quit_requested, QWidget* parent)
    : dialog_base(151, QStringLiteral("Mirror in progress.."), id_cancel, parent),
      quit_requested_(quit_requested) {
  auto* top = new QVBoxLayout(this);

  auto* menu = new QMenuBar(this);
  menu->setObjectName(control_name(id_menu));
  QMenu* info = menu->addMenu(QStringLiteral("&Info"));
  QAction* about = info->addAction(QStringLiteral("&About Quenwick"));
  about->setObjectName(control_name(cmd_about));
  QMenu* file = menu->addMenu(QStringLiteral("&File"));
  QAction* brk = file->addAction(QStringLiteral("&Break"));
  brk->setObjectName(control_name(cmd_break));
  brk->setEnabled(false);
  QAction* exit = file->addAction(QStringLiteral("&Exit"));
  exit->setObjectName(control_name(cmd_exit));
  // Set as the layout's menu bar, the menu sits above the contents and takes no row of the layout.
  top->setMenuBar(menu);
  connect(about, &QAction::triggered, this, &CProgressDlg::show_about);
  connect(exit, &QAction::triggered, this, &CProgressDlg::request_quit);

  top->addWidget(make_label(0, QStringLiteral("Quenwick is running..")));

  auto* figures = new QGridLayout;
  const std::pair<const char*, int> boxes[] = {{"Bytes saved:", id_bytes},
                                               {"Time", id_time},
                                               {"Links scanned:", id_links},
                                               {"Sockets active:", id_sockets},
                                               {"Transfer rate:", id_rate}};
  int at = 0;
  for (const auto& [label, id] : boxes) {
    // Three pairs of label and box fill a row, each pair taking two columns. "Transfer rate:" has
    // at = 4, so it goes to row 1 with its label in column 2 and its box in column 3.
    figures->addWidget(make_label(0, QString::fromLatin1(label)), at / 3, (at % 3) * 2);
    QLineEdit* e = make_edit(id);
    e->setReadOnly(true);
    figures->addWidget(e, at / 3, (at % 3) * 2 + 1);
    ++at;
  }
  top->addLayout(figures);

  auto* rows = new QGridLayout;
  // Names, bars and buttons use consecutive ids from a base, while the state boxes need a table
  // because their ids have gaps. Row 9 has name 1132, bar 1089 and button 1102. An eleventh row
  // would give its name box 1133, which is already the last state id, so the ids must be
  // rearranged before progress_rows grows.
  for (int i = 0; i < progress_rows; ++i) {
    QLineEdit* state = make_edit(state_ids[i]);
    state->setReadOnly(true);
    fit_width(state, QStringLiteral("*-->?"));
    QLineEdit* name = make_edit(first_name_id + i);
    name->setReadOnly(true);
    // A shown name has at most 30 characters; wide letters must fit too.
    fit_width(name, QString(30, QChar('W')));
    QProgressBar* bar = make_bar(first_bar_id + i);
    bar->setMinimumWidth(140);
    QPushButton* skip = add_command_button(first_skip_id + i, QStringLiteral("SKIP"));
    skip->setEnabled(false);
    rows->addWidget(state, i, 0);
    rows->addWidget(name, i, 1);
    rows->addWidget(bar, i, 2);
    rows->addWidget(skip, i, 3);
  }
  top->addLayout(rows);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // A command button, not a closing one: the click only asks for the stop.
  QPushButton* cancel = add_command_button(id_cancel, QStringLiteral("Cancel"));
  connect(cancel, &QPushButton::clicked, this, &CProgressDlg::request_quit);
  buttons->addWidget(cancel);
  top->addLayout(buttons);
}

// Writes each of the ten rows on every call, including unused ones. Their empty texts and zero
// sizes wipe what an earlier refresh left there.
void CProgressDlg::show_figures(long long bytes, int seconds, int links, int active,
                                const progress_rows_t& rows) {
  set_control_text(id_bytes, QString::fromStdString(figure_text(bytes)));
  set_control_text(id_time, QString::fromStdString(figure_text(seconds)));
  set_control_text(id_links, QString::fromStdString(figure_text(links)));
  set_control_text(id_sockets, QString::fromStdString(figure_text(active)));
  set_control_text(id_rate, QString::fromStdString(figure_text(transfer_rate(bytes, seconds))));
  for (int i = 0; i < progress_rows; ++i) {
    set_control_text(state_ids[i], QString::fromStdString(rows[i].state_text));
    // Save names are converted from the local 8-bit encoding, unlike the state texts, which are
    // plain ASCII.
    set_control_text(first_name_id + i, QString::fromLocal8Bit(rows[i].name.c_str()));
    set_bar(i, row_bar(rows[i].bytes, rows[i].total));
  }
}

// Touches only the first row; the other rows and the figures keep what they last showed.
void CProgressDlg::show_waiting(const bar_setting& bar) {
  set_control_text(first_name_id, QStringLiteral("Waiting for specific hour to start"));
  set_bar(0, bar);
}

void CProgressDlg::set_bar(int row, const bar_setting& bar) {
  if (auto* b = control_as<QProgressBar>(first_bar_id + row)) {
    // A range of 0..0 would show Qt's busy animation; keep a real range.
    b->setRange(0, bar.maximum > 0 ? bar.maximum : 1);
    // The range must be set first, because QProgressBar ignores a value outside its current range.
    b->setValue(bar.position);
  }
}

void CProgressDlg::set_caption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

// Uses repaint rather than update, since update would wait for the event loop, which does not run
// while the engine holds the thread.
void CProgressDlg::redraw_now() { repaint(); }

// Sets the flag and never clears it, so repeated requests do no harm and resetting it is up to the
// owner of the int.
void CProgressDlg::request_quit() { quit_requested_ = 1; }

void CProgressDlg::show_about() {
  // Made afresh each time; the crawl waits while it is open.
  CAboutBoxDlg about(this);
  about.do_modal();
}

// The window stays open until the crawl has ended; stopping only asks.
void CProgressDlg::reject() { request_quit(); }
// QDialog's own accept would hide the window; here Enter cannot close it while the crawl still
// draws into it.
void CProgressDlg::accept() { request_quit(); }

void CProgressDlg::closeEvent(QCloseEvent* event) {
  request_quit();
  // An ignored close event keeps the window on the screen.
  event->ignore();
}

}  // namespace quenwick
