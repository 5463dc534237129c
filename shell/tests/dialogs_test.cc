// The dialogs through their real controls, under the offscreen platform:
// the enabling rules typed into the boxes, the wizard clicked through, the
// length checks, the questions, the progress window and the launch.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvane/corvane.h"
#include "shell/about_box_dlg.h"
#include "shell/failed_dlg.h"
#include "shell/filters_dlg.h"
#include "shell/finished_dlg.h"
#include "shell/link_dlg.h"
#include "shell/options_dlg.h"
#include "shell/progress_dlg.h"
#include "shell/run_state.h"
#include "shell/shell_app.h"
#include "shell/start_dlg.h"
#include "shell/tests/controls.h"
#include "shell/tests/modal_script.h"
#include "shell/welcome_dlg.h"
#include "shell/yes_no_dlg.h"

using namespace quenwick;
using quenwick::testing::message_box;
using quenwick::testing::modal_script;
using quenwick::testing::click;
using quenwick::testing::find;

namespace {

// Sends real key strokes, so that the filters of a box act on each character as they do for a
// user; setText would put the text in whole. The lookup is by QWidget because both one-line and
// many-line boxes are typed into.
void type(QWidget& dlg, int id, const QString& text) {
  QWidget* w = dlg.findChild<QWidget*>(control_name(id));
  if (!w) qFatal("control %d missing", id);
  QTest::keyClicks(w, text);
}

// Empties the box by keyboard: everything is selected and one Backspace removes it. On an empty
// box this changes nothing.
void clear_line(QWidget& dlg, int id) {
  QLineEdit* e = find<QLineEdit>(dlg, id);
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Backspace);
}

// Makes an argument vector readable in a failure message. Each entry stands in brackets, so that
// an empty one still shows, and a carriage return is written as a backslash and an r: the entries
// "a\r" and "" give "[a\r][]".
QString joined(const std::vector<std::string>& v) {
  QString out;
  for (const std::string& s : v) out += "[" + QString::fromStdString(s) + "]";
  out.replace(QChar('\r'), QStringLiteral("\\r"));
  return out;
}

// The application with the launch recorded instead of run.
class recording_app : public CShellApp {
 public:
  // The wizard calls this at its end, so a whole walk through the dialogs can be tested without a
  // progress window or an engine run. launch_mirror is not replaced and can still be called on
  // this class.
  void launch(wizard_state& state) override {
    ++launches;
    QVERIFY(wizard_arguments(state.fragments, arguments));
  }
  int launches = 0;
  std::vector<std::string> arguments;
};

}  // namespace

// Qt Test runs each private slot as a test of its own. They share the one record of current_run,
// so a test that depends on quit_requested or initial_wait sets it first, and one that lends its
// progress window to the record takes it back at the end.
class dialogs_test : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void welcome_enabling_rules();
  void start_label_follows_hour();
  void urls_button_tidies();
  void options_boxes_take_digits_within_limits();
  void web_controls_reach_settings();
  void ca_certificate_length_refuses_close();
  void web_options_clicked_through_to_arguments();
  void copy_controls_reach_settings();
  void wait_value_refuses_close();
  void copy_options_clicked_through_to_arguments();
  void login_options_clicked_through_to_arguments();
  void wizard_transitions_clicked_through();
  void two_typed_lines_keep_carriage_return();
  void exit_and_close_box_quit();
  void filters_length_limit_refuses_close();
  void filters_limit_counts_line_ends();
  void path_chooser_replaces_box();
  void yes_no_answers();
  void link_answers_and_remembers();
  void progress_window_draws_and_stops();
  void progress_rows_show_whole_texts();
  void snapshot_through_bound_refresh();
  void waiting_mode_does_not_spin();
  void waiting_without_slots_is_drawn();
  void launch_shows_closing_dialog();
};

void dialogs_test::welcome_enabling_rules() {
  wizard_state state;
  CFiltersDlg filters(state.settings);
  CWelcomeDlg dlg(state, filters);
  // Fills the controls from the settings without entering a modal loop, so that the test can type
  // and check in turn on this same thread.
  dlg.prepare_for_display();
  dlg.show();
  QPushButton* next = find<QPushButton>(dlg, CWelcomeDlg::id_next);
  QVERIFY(!next->isEnabled());
  // Line breaks and spaces alone keep "NEXT ->" greyed.
  QPlainTextEdit* urls = find<QPlainTextEdit>(dlg, CWelcomeDlg::id_urls);
  QTest::keyClick(urls, Qt::Key_Return);
  QTest::keyClicks(urls, "   ");
  QTest::keyClick(urls, Qt::Key_Return);
  // Makes sure that the keys did arrive; otherwise the check below would pass on a box that is
  // still empty.
  QCOMPARE(urls->toPlainText(), QStringLiteral("\n   \n"));
  QVERIFY(!next->isEnabled());
  QTest::keyClicks(urls, "a");
  QVERIFY(next->isEnabled());

  // A proxy typed with an empty port fills in 8080; clearing it empties
  // the port and greys the label.
  QLabel* proxy_label = find<QLabel>(dlg, CWelcomeDlg::id_proxy_label);
  QVERIFY(!proxy_label->isEnabled());
  type(dlg, CWelcomeDlg::id_proxy, "p");
  QCOMPARE(find<QLineEdit>(dlg, CWelcomeDlg::id_port)->text(), QStringLiteral("8080"));
  QVERIFY(proxy_label->isEnabled());
  clear_line(dlg, CWelcomeDlg::id_port);
  // Letters are dropped one by one as they are typed, so "3x1a28" leaves 3128. The port now
  // differs from the 8080 filled in before, which the next step needs.
  type(dlg, CWelcomeDlg::id_port, "3x1a28");
  QCOMPARE(find<QLineEdit>(dlg, CWelcomeDlg::id_port)->text(), QStringLiteral("3128"));
  type(dlg, CWelcomeDlg::id_proxy, "roxy");  // no change of state: port kept
  QCOMPARE(find<QLineEdit>(dlg, CWelcomeDlg::id_port)->text(), QStringLiteral("3128"));
  // Clearing by call also counts as a change of the text, so the rule runs just as it does for
  // typed keys.
  find<QLineEdit>(dlg, CWelcomeDlg::id_proxy)->clear();
  QCOMPARE(find<QLineEdit>(dlg, CWelcomeDlg::id_port)->text(), QString());
  QVERIFY(!proxy_label->isEnabled());

  // The depth label is greyed while the digits-only box is empty.
  QLabel* depth_label = find<QLabel>(dlg, CWelcomeDlg::id_depth_label);
  QVERIFY(!depth_label->isEnabled());
  type(dlg, CWelcomeDlg::id_depth, "1a5");
  QCOMPARE(find<QLineEdit>(dlg, CWelcomeDlg::id_depth)->text(), QStringLiteral("15"));
  QVERIFY(depth_label->isEnabled());
  clear_line(dlg, CWelcomeDlg::id_depth);
  // The second clearing meets an empty box and must leave the label greyed.
  clear_line(dlg, CWelcomeDlg::id_depth);
  QVERIFY(!depth_label->isEnabled());

  QCOMPARE(dlg.windowTitle(), QStringLiteral("Welcome to Quenwick !"));
  QCOMPARE(find<QLineEdit>(dlg, CWelcomeDlg::id_title)->text(),
           QStringLiteral("Welcome to Quenwick 1.1"));
  QComboBox* action = find<QComboBox>(dlg, CWelcomeDlg::id_action);
  QCOMPARE(action->count(), 3);
  QCOMPARE(action->itemText(1), QStringLiteral("Mirror Web Site(s) with Wizard"));
  QCOMPARE(action->currentIndex(), 0);
}

// Follows the label through both changes of the hour box, from empty to filled and back. The
// minute and second boxes are left alone, since the rule looks at the hour only.
void dialogs_test::start_label_follows_hour() {
  wizard_settings s;
  CStartDlg dlg(s);
  dlg.prepare_for_display();
  dlg.show();
  QLabel* label = find<QLabel>(dlg, CStartDlg::id_wait_label);
  QVERIFY(!label->isEnabled());
  type(dlg, CStartDlg::id_hour, "7");
  QVERIFY(label->isEnabled());
  clear_line(dlg, CStartDlg::id_hour);
  QVERIFY(!label->isEnabled());
}

void dialogs_test::urls_button_tidies() {
  wizard_state state;
  CFiltersDlg filters(state.settings);
  CWelcomeDlg dlg(state, filters);
  dlg.prepare_for_display();
  dlg.show();
  type(dlg, CWelcomeDlg::id_urls, "www.example.com   ftp://x.org/a");
  click(dlg, CWelcomeDlg::id_urls_button);
  // tidy_url_list ends its lines with "\r\n", but the edit box gives back its text with "\n"
  // alone. The last line break stays, so the text ends with an empty line.
  QCOMPARE(find<QPlainTextEdit>(dlg, CWelcomeDlg::id_urls)->toPlainText(),
           QStringLiteral("http://www.example.com\nftp://x.org/a\n"));
}

void dialogs_test::options_boxes_take_digits_within_limits() {
  wizard_settings s;
  COptionsDlg dlg(s);
  dlg.prepare_for_display();
  dlg.show();
  struct row {
    int id;
    const char* typed;
    const char* shown;
  };
  // Each text holds characters the box should refuse, except the last, whose box takes free text.
  // In "1a2b3" the letters are dropped first and the 3 is then refused because two digits are
  // already there.
  const row rows[] = {
      {COptionsDlg::id_connections, "1a2b3", "12"},  // digits only, at most 2
      {COptionsDlg::id_timeout, "3x0", "30"},
      {COptionsDlg::id_html_limit, "-50000", "50000"},
      {COptionsDlg::id_browser_id, "My Agent/1.0", "My Agent/1.0"},
  };
  for (const row& r : rows) {
    type(dlg, r.id, QString::fromLatin1(r.typed));
    QVERIFY2(find<QLineEdit>(dlg, r.id)->text() == QLatin1String(r.shown), r.typed);
  }
  // The position in this list is the index into the table of structures in
  // derive_options_fragments, so the number of items must match that table. The -1 below means
  // that nothing is chosen and no structure letters are given.
  QCOMPARE(find<QComboBox>(dlg, COptionsDlg::id_structure)->count(), 14);
  QCOMPARE(find<QComboBox>(dlg, COptionsDlg::id_structure)->currentIndex(), -1);
  QCOMPARE(find<QComboBox>(dlg, COptionsDlg::id_store)->currentText(),
           QStringLiteral("Store all files"));
  // The dialog was shown without do_modal, yet the button still carries the values of the boxes
  // into the settings, which the checks below read.
  click(dlg, COptionsDlg::id_next);
  QCOMPARE(s.connections, std::string("12"));
  QCOMPARE(s.timeout, std::string("30"));
  QCOMPARE(s.browser_id, std::string("My Agent/1.0"));
  QCOMPARE(s.structure_choice, -1);
}

// Checks the web options in three steps: the texts and states of a fresh dialog, then one dialog
// per table row that is clicked and closed, and last a dialog built on settings that already hold
// values.
void dialogs_test::web_controls_reach_settings() {
  {
    wizard_settings s;
    COptionsDlg dlg(s);
    dlg.prepare_for_display();
    const std::pair<int, const char*> texts[] = {
        {COptionsDlg::id_keep_alive, "Keep connections open (HTTP/1.1)"},
        {COptionsDlg::id_compression, "Ask for compressed pages"},
        {COptionsDlg::id_skip_certificate_check, "Do not check https certificates (unsafe)"},
    };
    for (const auto& [id, text] : texts) {
      QCheckBox* box = find<QCheckBox>(dlg, id);
      QCOMPARE(box->text(), QString::fromLatin1(text));
      QVERIFY2(!box->isChecked(), text);  // all off at first
    }
    QCOMPARE(find<QLineEdit>(dlg, COptionsDlg::id_ca_certificate)->text(), QString());
  }
  struct row {
    const char* name;
    std::vector<int> clicked;
    const char* typed;  // into the certificate file box
    int closed_by;
    bool keep_alive, compression, skip_check;
    const char* ca_file;
  };
  // The rows differ in the closing button on purpose. NEXT and PREVIOUS both carry the values into
  // the settings, while Cancel must leave every field at its default although all the controls
  // were changed.
  const std::vector<row> rows = {
      {"keep-alive", {COptionsDlg::id_keep_alive}, "", COptionsDlg::id_next, true, false, false,
       ""},
      {"compression", {COptionsDlg::id_compression}, "", COptionsDlg::id_previous, false, true,
       false, ""},
      {"no certificate check", {COptionsDlg::id_skip_certificate_check}, "", COptionsDlg::id_next,
       false, false, true, ""},
      // The box takes no quote: it would end the quoting of a spaced name.
      {"certificate file", {}, "/etc/my \"ca\".pem", COptionsDlg::id_next, false, false, false,
       "/etc/my ca.pem"},
      {"all, then Cancel",
       {COptionsDlg::id_keep_alive, COptionsDlg::id_compression,
        COptionsDlg::id_skip_certificate_check},
       "x.pem", COptionsDlg::id_cancel, false, false, false, ""},
  };
  for (const row& r : rows) {
    wizard_settings s;
    COptionsDlg dlg(s);
    // do_modal blocks until the dialog closes, so the steps must be set up before it is called.
    // The number 143 names the dialog the step waits for, and the step itself has to close it.
    modal_script script({{143, [&](QDialog& d) {
                            for (int id : r.clicked) find<QCheckBox>(d, id)->click();
                            type(d, COptionsDlg::id_ca_certificate, QString::fromLatin1(r.typed));
                            click(d, r.closed_by);
                          }}});
    // QVERIFY2 with the row's name tells which row failed; all rows share these same lines.
    QVERIFY2(dlg.do_modal() == r.closed_by, r.name);
    QVERIFY2(script.failure().empty(), r.name);
    QVERIFY2(s.keep_alive == r.keep_alive, r.name);
    QVERIFY2(s.compression == r.compression, r.name);
    QVERIFY2(s.skip_certificate_check == r.skip_check, r.name);
    QVERIFY2(s.ca_certificate == r.ca_file, r.name);
  }
  // Loading shows the fields kept from a previous visit.
  wizard_settings kept;
  kept.compression = true;
  kept.ca_certificate = "/etc/ca.pem";
  COptionsDlg dlg(kept);
  dlg.prepare_for_display();
  QVERIFY(!find<QCheckBox>(dlg, COptionsDlg::id_keep_alive)->isChecked());
  QVERIFY(find<QCheckBox>(dlg, COptionsDlg::id_compression)->isChecked());
  QCOMPARE(find<QLineEdit>(dlg, COptionsDlg::id_ca_certificate)->text(),
           QStringLiteral("/etc/ca.pem"));
}

// A file name of 1024 characters or more is refused with the standard
// message; the dialog stays open and no field changes.
void dialogs_test::ca_certificate_length_refuses_close() {
  struct row {
    int length;
    bool refused;
  };
  // 1024 is the shortest name that is refused and 1023 the longest that is taken; 5000 shows that
  // a name far over the limit is treated the same way.
  for (const row r : {row{1024, true}, row{5000, true}, row{1023, false}}) {
    wizard_settings s;
    s.ca_certificate = "old.pem";
    COptionsDlg dlg(s);
    QString message;
    bool reopened_box_kept = false;
    // The last two steps are met only when the name is refused. For 1023 characters the first
    // click closes the dialog, so the test does not ask whether the script was played out.
    modal_script script({
        {143,
         [&](QDialog& d) {
           find<QLineEdit>(d, COptionsDlg::id_ca_certificate)->setText(QString(r.length, 'c'));
           // A second control is changed along with the name, to show that a refusal holds back
           // every field and not just the one that is too long.
           find<QCheckBox>(d, COptionsDlg::id_keep_alive)->click();
           click(d, COptionsDlg::id_next);
         }},
        {message_box,
         [&](QDialog& d) {
           message = qobject_cast<QMessageBox*>(&d)->text();
           d.done(0);
         }},
        {143,
         [&](QDialog& d) {
           // The box must still hold the refused name in full, so that the user can shorten it
           // instead of typing it again.
           reopened_box_kept =
               find<QLineEdit>(d, COptionsDlg::id_ca_certificate)->text().size() == r.length;
           click(d, COptionsDlg::id_cancel);
         }},
    });
    const int closed_by = dlg.do_modal();
    const QByteArray number = QByteArray::number(r.length);
    const char* name = number.constData();
    // A refused dialog opens again inside the same do_modal call and is then closed by the third
    // step, so the value returned is that of Cancel.
    QVERIFY2(closed_by == (r.refused ? int(COptionsDlg::id_cancel) : int(COptionsDlg::id_next)),
             name);
    if (r.refused) {
      QCOMPARE(message, QStringLiteral("Please enter no more than 1023 characters."));
      QVERIFY2(reopened_box_kept, name);
      QCOMPARE(s.ca_certificate, std::string("old.pem"));
      QVERIFY2(!s.keep_alive, name);
    } else {
      QVERIFY2(message.isEmpty(), name);
      QCOMPARE(s.ca_certificate, std::string(1023, 'c'));
      QVERIFY2(s.keep_alive, name);
    }
  }
}

// The wizard clicked through with an https address and every web option:
// the vector gives the engine's typed record its four values.
void dialogs_test::web_options_clicked_through_to_arguments() {
  // Replaces the launch only; the dialogs and the wizard's transitions between them are the real
  // ones.
  recording_app app;
  modal_script script({
      {138,
       [](QDialog& d) {
         type(d, CWelcomeDlg::id_urls, "https://secure.example:8443/a www.example.com");
         click(d, CWelcomeDlg::id_urls_button);
         // Without a mirror path there is no "-O" word, so the expected vector does not depend on
         // the directories of the machine.
         find<QLineEdit>(d, CWelcomeDlg::id_mirror_path)->clear();
         click(d, CWelcomeDlg::id_next);
       }},
      {147, [](QDialog& d) { click(d, CStartDlg::id_more_options); }},
      {143,
       [](QDialog& d) {
         find<QCheckBox>(d, COptionsDlg::id_keep_alive)->click();
         find<QCheckBox>(d, COptionsDlg::id_compression)->click();
         find<QCheckBox>(d, COptionsDlg::id_skip_certificate_check)->click();
         type(d, COptionsDlg::id_ca_certificate, "/etc/my certs/ca.pem");
         click(d, COptionsDlg::id_next);
       }},
  });
  app.run_wizard();
  QVERIFY2(script.failure().empty(), script.failure().c_str());
  QVERIFY(script.played_out());
  // In "-wp3H3Q", w is the action, p3 the default scan mode, H3 both abandon switches and Q stands
  // for no log files. The tidied lines end with "\r\n"; only the "\n" becomes a space, so each
  // address keeps its "\r", and the space after the last one gives the empty entry at the end.
  QCOMPARE(joined(app.arguments),
           joined({"quenwick", "-wp3H3Q", "--keep-alive", "--compression",
                   "--no-check-certificate", "\"--ca-certificate=/etc/my certs/ca.pem\"",
                   "https://secure.example:8443/a\r", "http://www.example.com\r", ""}));
  corvane::run_settings read;
  std::string messages;
  // The vector goes through the engine's own reader, which shows that the words are spelled as the
  // engine expects and not merely as this test does.
  QVERIFY2(corvane::read_arguments(app.arguments, read, messages), messages.c_str());
  QVERIFY(read.options.keep_alive);
  QVERIFY(read.options.compression);
  // The record holds the opposite of the dialog's switch: ticking the box turns the check off.
  QVERIFY(!read.options.check_certificates);
  // The quotes that kept the spaced name in one entry are gone once the engine has read it.
  QCOMPARE(QString::fromLocal8Bit(read.options.ca_certificate),
           QStringLiteral("/etc/my certs/ca.pem"));
  QVERIFY2(QString::fromStdString(read.url_list).contains("https://secure.example:8443/a"),
           read.url_list.c_str());
}

// Follows the same three steps as the test of the web options, with the wait box in place of the
// certificate file.
void dialogs_test::copy_controls_reach_settings() {
  {
    wizard_settings s;
    COptionsDlg dlg(s);
    dlg.prepare_for_display();
    const std::pair<int, const char*> texts[] = {
        {COptionsDlg::id_page_requisites,
         "Get everything pages need to display (--page-requisites)"},
        {COptionsDlg::id_adjust_extension,
         "Save pages as .html and style sheets as .css (--adjust-extension)"},
        {COptionsDlg::id_robots, "Follow the sites' robots.txt (--robots)"},
        {COptionsDlg::id_warc_index, "Index the archive (--warc-cdx)"},
        {COptionsDlg::id_sitemaps, "Also get the pages the sitemaps list (--sitemaps)"},
    };
    for (const auto& [id, text] : texts) {
      QCheckBox* box = find<QCheckBox>(dlg, id);
      QCOMPARE(box->text(), QString::fromLatin1(text));
      QVERIFY2(!box->isChecked(), text);  // all off at first
    }
    QCOMPARE(find<QLineEdit>(dlg, COptionsDlg::id_wait)->text(), QString());
    // The label carries no number that the test knows, so it is looked for by its text among all
    // the labels of the dialog.
    QList<QLabel*> labels = dlg.findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel* l) {
      return l->text() == QStringLiteral("Wait between requests to a site (seconds)");
    }));
  }
  struct row {
    const char* name;
    std::vector<int> clicked;
    const char* typed;  // into the wait box
    int closed_by;
    bool page_requisites, adjust_extension, robots;
    const char* wait;
    // The default lets the rows that are not about sitemaps leave this field out.
    bool sitemaps = false;
  };
  // The wait is typed once with a fraction and once without, and closed by NEXT and by PREVIOUS.
  // It must reach the settings exactly as typed, since it is passed on as text.
  const std::vector<row> rows = {
      {"page requisites", {COptionsDlg::id_page_requisites}, "", COptionsDlg::id_next, true, false,
       false, ""},
      {"adjusted extensions", {COptionsDlg::id_adjust_extension}, "", COptionsDlg::id_previous,
       false, true, false, ""},
      {"robots", {COptionsDlg::id_robots}, "", COptionsDlg::id_next, false, false, true, ""},
      {"sitemaps", {COptionsDlg::id_sitemaps}, "", COptionsDlg::id_next, false, false, false, "",
       true},
      {"a fraction of wait", {}, "0.5", COptionsDlg::id_next, false, false, false, "0.5"},
      {"whole seconds of wait", {}, "12", COptionsDlg::id_previous, false, false, false, "12"},
      {"all, then Cancel",
       {COptionsDlg::id_page_requisites, COptionsDlg::id_adjust_extension, COptionsDlg::id_robots,
        COptionsDlg::id_sitemaps},
       "3", COptionsDlg::id_cancel, false, false, false, ""},
  };
  for (const row& r : rows) {
    wizard_settings s;
    COptionsDlg dlg(s);
    modal_script script({{143, [&](QDialog& d) {
                            for (int id : r.clicked) find<QCheckBox>(d, id)->click();
                            type(d, COptionsDlg::id_wait, QString::fromLatin1(r.typed));
                            click(d, r.closed_by);
                          }}});
    QVERIFY2(dlg.do_modal() == r.closed_by, r.name);
    QVERIFY2(script.failure().empty(), r.name);
    QVERIFY2(s.page_requisites == r.page_requisites, r.name);
    QVERIFY2(s.adjust_extension == r.adjust_extension, r.name);
    QVERIFY2(s.robots == r.robots, r.name);
    QVERIFY2(s.sitemaps == r.sitemaps, r.name);
    QVERIFY2(s.wait_seconds == r.wait, r.name);
  }
  // Loading shows the fields kept from a previous visit.
  wizard_settings kept;
  kept.robots = true;
  // A wait without a leading zero must come back unchanged, not rewritten as "0.25".
  kept.wait_seconds = ".25";
  COptionsDlg dlg(kept);
  dlg.prepare_for_display();
  QVERIFY(!find<QCheckBox>(dlg, COptionsDlg::id_page_requisites)->isChecked());
  QVERIFY(!find<QCheckBox>(dlg, COptionsDlg::id_adjust_extension)->isChecked());
  QVERIFY(find<QCheckBox>(dlg, COptionsDlg::id_robots)->isChecked());
  QCOMPARE(find<QLineEdit>(dlg, COptionsDlg::id_wait)->text(), QStringLiteral(".25"));
}

// A wait that is no number of seconds, or more than a day, is refused
// with a message; the dialog stays open and no field changes.
void dialogs_test::wait_value_refuses_close() {
  struct row {
    const char* typed;
    bool refused;
  };
  // The rows cover each way is_wait_seconds can refuse: a character that is no digit, a second
  // dot, a dot alone, and more than a day. On the other side stand exactly a day, a small fraction
  // and the empty text that means no wait.
  const std::vector<row> rows = {
      {"abc", true},   {"1.2.3", true}, {".", true},       {"-1", true},  {"1,5", true},
      {"2 s", true},   {"86401", true}, {"86400.5", true}, {"1e3", true}, {"86400", false},
      {"0.001", false}, {"", false},
  };
  for (const row& r : rows) {
    wizard_settings s;
    // The old value differs from every row, so a field that was wrongly written shows up at once.
    s.wait_seconds = "7";
    COptionsDlg dlg(s);
    QString message;
    bool reopened_box_kept = false;
    modal_script script({
        {143,
         [&](QDialog& d) {
           find<QLineEdit>(d, COptionsDlg::id_wait)->setText(QString::fromLatin1(r.typed));
           // The robots box shows whether the other fields were carried over: it stays false after
           // a refusal and becomes true when the wait is taken.
           find<QCheckBox>(d, COptionsDlg::id_robots)->click();
           click(d, COptionsDlg::id_next);
         }},
        {message_box,
         [&](QDialog& d) {
           message = qobject_cast<QMessageBox*>(&d)->text();
           d.done(0);
         }},
        {143,
         [&](QDialog& d) {
           reopened_box_kept = find<QLineEdit>(d, COptionsDlg::id_wait)->text() ==
                               QString::fromLatin1(r.typed);
           click(d, COptionsDlg::id_cancel);
         }},
    });
    // One call covers the refused try, the message and the second showing. The value returned
    // therefore tells the two outcomes apart: Cancel after a refusal, NEXT otherwise.
    const int closed_by = dlg.do_modal();
    QVERIFY2(closed_by == (r.refused ? int(COptionsDlg::id_cancel) : int(COptionsDlg::id_next)),
             r.typed);
    if (r.refused) {
      QCOMPARE(message, QStringLiteral("Please enter a number of seconds between 0 and 86400."));
      QVERIFY2(reopened_box_kept, r.typed);
      QCOMPARE(s.wait_seconds, std::string("7"));
      QVERIFY2(!s.robots, r.typed);
    } else {
      QVERIFY2(message.isEmpty(), r.typed);
      QCOMPARE(s.wait_seconds, std::string(r.typed));
      QVERIFY2(s.robots, r.typed);
    }
  }
}

// The wizard clicked through with every copy option: the vector gives the
// engine's typed record its four values.
void dialogs_test::login_options_clicked_through_to_arguments() {
  recording_app app;
  // Filled in by a step while the options dialog is open, and checked only after the wizard has
  // ended.
  bool password_hidden = false;
  modal_script script({
      {138,
       [](QDialog& d) {
         type(d, CWelcomeDlg::id_urls, "www.example.com");
         // Keeps the default directory, and with it the "-O" word, out of the expected vector.
         find<QLineEdit>(d, CWelcomeDlg::id_mirror_path)->clear();
         click(d, CWelcomeDlg::id_next);
       }},
      {147, [](QDialog& d) { click(d, CStartDlg::id_more_options); }},
      {143,
       [&password_hidden](QDialog& d) {
         find<QCheckBox>(d, COptionsDlg::id_cookies)->click();
         type(d, COptionsDlg::id_load_cookies, "/tmp/my jar.txt");
         type(d, COptionsDlg::id_save_cookies, "out.txt");
         // The quote is refused by the box: it would end the quoting.
         type(d, COptionsDlg::id_header_line, "X-Token: a\"b c");
         type(d, COptionsDlg::id_http_user, "me");
         type(d, COptionsDlg::id_http_password, "se cret");
         password_hidden =
             find<QLineEdit>(d, COptionsDlg::id_http_password)->echoMode() == QLineEdit::Password;
         click(d, COptionsDlg::id_next);
       }},
  });
  app.run_wizard();
  QVERIFY2(script.failure().empty(), script.failure().c_str());
  QVERIFY(script.played_out());
  QVERIFY(password_hidden);
  // Values with a space are quoted together with their option name; "out.txt" and "me" stay bare.
  // The header has lost its typed quote and reads "ab c". The address ends without a "\r", because
  // here the "URLs:" button was not pressed and no line break was typed.
  QCOMPARE(joined(app.arguments),
           joined({"quenwick", "-wp3H3Q", "--cookies", "\"--load-cookies=/tmp/my jar.txt\"",
                   "--save-cookies=out.txt", "\"--header=X-Token: ab c\"", "--user=me",
                   "\"--password=se cret\"", "www.example.com"}));
  corvane::run_settings read;
  std::string messages;
  QVERIFY2(corvane::read_arguments(app.arguments, read, messages), messages.c_str());
  QVERIFY(read.options.cookies);
  QCOMPARE(QString::fromLocal8Bit(read.options.load_cookies), QStringLiteral("/tmp/my jar.txt"));
  QCOMPARE(QString::fromLocal8Bit(read.options.save_cookies), QStringLiteral("out.txt"));
  // The engine's record holds the header with a line feed after it, which the dialog does not add.
  QCOMPARE(QString::fromLocal8Bit(read.options.request_headers), QStringLiteral("X-Token: ab c\n"));
  QCOMPARE(QString::fromLocal8Bit(read.options.http_user), QStringLiteral("me"));
  QCOMPARE(QString::fromLocal8Bit(read.options.http_password), QStringLiteral("se cret"));
}

void dialogs_test::copy_options_clicked_through_to_arguments() {
  recording_app app;
  modal_script script({
      {138,
       [](QDialog& d) {
         type(d, CWelcomeDlg::id_urls, "www.example.com");
         find<QLineEdit>(d, CWelcomeDlg::id_mirror_path)->clear();
         click(d, CWelcomeDlg::id_next);
       }},
      {147, [](QDialog& d) { click(d, CStartDlg::id_more_options); }},
      {143,
       [](QDialog& d) {
         find<QCheckBox>(d, COptionsDlg::id_page_requisites)->click();
         find<QCheckBox>(d, COptionsDlg::id_adjust_extension)->click();
         find<QCheckBox>(d, COptionsDlg::id_robots)->click();
         type(d, COptionsDlg::id_wait, "1.25");
         // The space in the name makes quoted_if_spaced wrap the whole "--warc-file=" word.
         type(d, COptionsDlg::id_warc_name, "/arch/my site");
         // This box counts only because a name was typed: derive_options_fragments gives
         // "--warc-cdx" no place without an archive.
         find<QCheckBox>(d, COptionsDlg::id_warc_index)->click();
         find<QCheckBox>(d, COptionsDlg::id_sitemaps)->click();
         click(d, COptionsDlg::id_next);
       }},
  });
  app.run_wizard();
  QVERIFY2(script.failure().empty(), script.failure().c_str());
  QVERIFY(script.played_out());
  // The words stand in the order of build_command_text and not in the order of the clicks: the
  // sitemaps word comes last of the options, and the addresses follow all of them.
  QCOMPARE(joined(app.arguments),
           joined({"quenwick", "-wp3H3Q", "--page-requisites", "--adjust-extension", "--robots",
                   "--wait=1.25", "\"--warc-file=/arch/my site\"", "--warc-cdx",
                   "--sitemaps", "www.example.com"}));
  corvane::run_settings read;
  std::string messages;
  QVERIFY2(corvane::read_arguments(app.arguments, read, messages), messages.c_str());
  QVERIFY(read.options.page_requisites);
  QVERIFY(read.options.adjust_extension);
  QVERIFY(read.options.robots);
  // The text "1.25" was passed on as typed; it is the engine that turns it into 1250 milliseconds.
  QCOMPARE(read.options.wait_ms, 1250);
  QCOMPARE(QString::fromLocal8Bit(read.options.warc_file), QStringLiteral("/arch/my site"));
  QVERIFY(read.options.warc_cdx);
  QVERIFY(read.options.sitemaps);
  // Without them the record keeps the engine's defaults.
  recording_app plain;
  modal_script plain_script({
      {138,
       [](QDialog& d) {
         type(d, CWelcomeDlg::id_urls, "www.example.com");
         find<QLineEdit>(d, CWelcomeDlg::id_mirror_path)->clear();
         click(d, CWelcomeDlg::id_next);
       }},
      {147, [](QDialog& d) { click(d, CStartDlg::id_more_options); }},
      {143, [](QDialog& d) { click(d, COptionsDlg::id_next); }},
  });
  plain.run_wizard();
  QVERIFY2(plain_script.failure().empty(), plain_script.failure().c_str());
  QCOMPARE(joined(plain.arguments), joined({"quenwick", "-wp3H3Q", "www.example.com"}));
  corvane::run_settings plain_read;
  QVERIFY2(corvane::read_arguments(plain.arguments, plain_read, messages), messages.c_str());
  QVERIFY(!plain_read.options.page_requisites);
  QVERIFY(!plain_read.options.adjust_extension);
  QVERIFY(!plain_read.options.robots);
  QVERIFY(!plain_read.options.sitemaps);
  QCOMPARE(plain_read.options.wait_ms, 0);
  // The name is held in a character buffer, so an empty one shows as a terminator in the first
  // place.
  QCOMPARE(plain_read.options.warc_file[0], '\0');
  QVERIFY(!plain_read.options.warc_cdx);
}

// Walks forth and back through the wizard in one script, to show which values a return to the
// welcome dialog keeps, which it resets, and which fragments survive a Cancel in the options.
void dialogs_test::wizard_transitions_clicked_through() {
  recording_app app;
  std::vector<std::string> second_form_urls;
  bool reset_seen = false;
  modal_script script({
      {138,
       [](QDialog& d) {
         type(d, CWelcomeDlg::id_urls, "127.0.0.1:1/a");
         QTest::keyClick(find<QPlainTextEdit>(d, CWelcomeDlg::id_urls), Qt::Key_Return);
         type(d, CWelcomeDlg::id_urls, "127.0.0.1:1/b");
         // 1500 is over the greatest depth. The second form of the welcome dialog must show the
         // clamped 999, and the same number ends up in "-r999".
         type(d, CWelcomeDlg::id_depth, "1500");
         click(d, CWelcomeDlg::id_next);
       }},
      {147, [](QDialog& d) { click(d, CStartDlg::id_more_options); }},
      {143,
       [](QDialog& d) {
         // These changes give C0, L0 and H1, and the first item of the scan-mode list gives p0.
         // They are kept by PREVIOUS and must still be in the vector at the end.
         find<QCheckBox>(d, COptionsDlg::id_use_cache)->click();
         find<QCheckBox>(d, COptionsDlg::id_dos_names)->click();
         find<QCheckBox>(d, COptionsDlg::id_abandon_slow)->click();
         find<QComboBox>(d, COptionsDlg::id_store)->setCurrentIndex(0);
         click(d, COptionsDlg::id_previous);
       }},
      // PREVIOUS lands on the welcome dialog, in its second form.
      {138,
       [&](QDialog& d) {
         second_form_urls.push_back(
             find<QPlainTextEdit>(d, CWelcomeDlg::id_urls)->toPlainText().toStdString());
         second_form_urls.push_back(find<QLineEdit>(d, CWelcomeDlg::id_depth)->text().toStdString());
         click(d, CWelcomeDlg::id_next);
       }},
      {147, [](QDialog& d) { click(d, CStartDlg::id_more_options); }},
      {143,
       [&](QDialog& d) {
         // By the second visit the controls are back at their defaults, apart from the DOS names
         // box, which keeps its tick. The fragments of the first visit are untouched by this, as
         // they are replaced only when the dialog closes by a button that keeps its values.
         reset_seen = find<QCheckBox>(d, COptionsDlg::id_use_cache)->isChecked() &&
                      find<QCheckBox>(d, COptionsDlg::id_make_index)->isChecked() &&
                      find<QCheckBox>(d, COptionsDlg::id_abandon_timeout)->isChecked() &&
                      find<QCheckBox>(d, COptionsDlg::id_abandon_slow)->isChecked() &&
                      find<QComboBox>(d, COptionsDlg::id_store)->currentText() ==
                          QStringLiteral("Store all files") &&
                      find<QCheckBox>(d, COptionsDlg::id_dos_names)->isChecked();
         // Changes here are dropped by Cancel.
         find<QCheckBox>(d, COptionsDlg::id_log_files)->click();
         type(d, COptionsDlg::id_connections, "4");
         click(d, COptionsDlg::id_cancel);
       }},
      {147,
       [](QDialog& d) {
         // Both the hour and the minute are out of range and get clamped to 23 and 59, while the
         // second is used as typed.
         type(d, CStartDlg::id_hour, "25");
         type(d, CStartDlg::id_minute, "70");
         type(d, CStartDlg::id_second, "5");
         click(d, CStartDlg::id_start);
       }},
  });
  app.run_wizard();
  QVERIFY2(script.failure().empty(), script.failure().c_str());
  QVERIFY(script.played_out());
  QCOMPARE(app.launches, 1);
  // Reaching the launch must not leave a request to quit behind, for launch_mirror would then do
  // nothing.
  QCOMPARE(current_run().quit_requested, 0);
  QCOMPARE(second_form_urls.size(), std::size_t(2));
  QCOMPARE(second_form_urls[0], std::string("127.0.0.1:1/a 127.0.0.1:1/b"));
  QCOMPARE(second_form_urls[1], std::string("999"));
  QVERIFY(reset_seen);
  // The default directory depends on the machine, so the expected paths are taken from the
  // settings. The same directory serves as the log path, hence the two copies joined by a comma
  // below.
  const std::string dir = app.state().settings.mirror_path;
  // The second form showed the addresses separated by a space, and its
  // "NEXT ->" derived them again from that.
  QCOMPARE(joined(app.arguments),
           joined({"quenwick", "-wC0L0p0H1Qu86345", "127.0.0.1:1/a", "127.0.0.1:1/b", "-O",
                   dir + "," + dir, "-r999"}));
  // The clamped minute is written back into the settings, so that the start dialog would show what
  // is really used.
  QCOMPARE(app.state().settings.start_minute, std::string("59"));
}

void dialogs_test::two_typed_lines_keep_carriage_return() {
  recording_app app;
  modal_script script({
      {138,
       [](QDialog& d) {
         type(d, CWelcomeDlg::id_urls, "127.0.0.1:1/a");
         // The break typed here is stored as "\r\n". Its "\n" turns into the space that separates
         // the two addresses, and its "\r" stays at the end of the first one.
         QTest::keyClick(find<QPlainTextEdit>(d, CWelcomeDlg::id_urls), Qt::Key_Return);
         type(d, CWelcomeDlg::id_urls, "127.0.0.1:1/b");
         find<QLineEdit>(d, CWelcomeDlg::id_mirror_path)->clear();
         click(d, CWelcomeDlg::id_next);
       }},
      {147, [](QDialog& d) { click(d, CStartDlg::id_start); }},
  });
  app.run_wizard();
  QVERIFY2(script.failure().empty(), script.failure().c_str());
  // Only "-w" stands in the option word, without even the Q for no log files: the options dialog
  // was never opened, so its fragments are all empty and the engine's defaults apply.
  QCOMPARE(joined(app.arguments), joined({"quenwick", "-w", "127.0.0.1:1/a\r", "127.0.0.1:1/b"}));
}

// Tries each way of leaving the wizard before the launch, by button and by close box, from both
// the welcome and the start dialog. Each of them must set the request to quit and launch nothing.
void dialogs_test::exit_and_close_box_quit() {
  struct row {
    const char* name;
    std::vector<quenwick::testing::script_step> steps;
  };
  // NEXT is greyed while there is no address, so one is typed before the click.
  auto next_with_url = [](QDialog& d) {
    type(d, CWelcomeDlg::id_urls, "127.0.0.1:1/");
    click(d, CWelcomeDlg::id_next);
  };
  std::vector<row> rows;
  rows.push_back({"Exit button", {{138, [](QDialog& d) { click(d, CWelcomeDlg::id_exit); }}}});
  rows.push_back({"welcome close box", {{138, [](QDialog& d) { d.close(); }}}});
  rows.push_back({"start Cancel", {{138, next_with_url},
                                   {147, [](QDialog& d) { click(d, CStartDlg::id_cancel); }}}});
  rows.push_back({"start close box", {{138, next_with_url}, {147, [](QDialog& d) { d.close(); }}}});
  for (const row& r : rows) {
    recording_app app;
    modal_script script(r.steps);
    app.run_wizard();
    QVERIFY2(script.failure().empty(), r.name);
    // Without this check a row could pass even though the wizard never opened the dialog it is
    // meant to leave.
    QVERIFY2(script.played_out(), r.name);
    QVERIFY2(current_run().quit_requested == 1, r.name);
    QVERIFY2(app.launches == 0, r.name);
    // Once quit is asked, launching does nothing.
    QVERIFY2(app.launch_mirror() == -1, r.name);
  }
  // The record is shared by the whole test program, and a request left standing would stop the
  // crawls of later tests.
  current_run().quit_requested = 0;
}

void dialogs_test::filters_length_limit_refuses_close() {
  wizard_state state;
  state.settings.exclude_text = "old";
  CFiltersDlg dlg(state.settings);
  QString message;
  bool still_open = false;
  modal_script script({
      {142,
       [](QDialog& d) {
         // One character over the limit. The text is set whole, as a thousand key strokes would
         // only cost time.
         find<QPlainTextEdit>(d, CFiltersDlg::id_exclude)->setPlainText(QString(1000, 'x'));
         click(d, CFiltersDlg::id_ok);
       }},
      {message_box,
       [&](QDialog& d) {
         message = qobject_cast<QMessageBox*>(&d)->text();
         d.done(0);
       }},
      {142,
       [&](QDialog& d) {
         still_open = true;
         // Exactly at the limit, so the second try must go through. The accept text is typed now
         // as well, to check that the try that succeeds carries over both boxes.
         find<QPlainTextEdit>(d, CFiltersDlg::id_exclude)->setPlainText(QString(999, 'y'));
         type(d, CFiltersDlg::id_accept, "b.html");
         click(d, CFiltersDlg::id_ok);
       }},
  });
  // A single call spans both tries, because the refused dialog opens again by itself; the value is
  // that of the try that succeeded.
  QCOMPARE(dlg.do_modal(), int(CFiltersDlg::id_ok));
  QVERIFY2(script.failure().empty(), script.failure().c_str());
  QCOMPARE(message, QStringLiteral("Please enter no more than 999 characters."));
  QVERIFY(still_open);
  QCOMPARE(state.settings.exclude_text, std::string(999, 'y'));
  QCOMPARE(state.settings.accept_text, std::string("b.html"));

  // Cancel keeps the fields.
  modal_script cancel({{142, [](QDialog& d) {
                          type(d, CFiltersDlg::id_accept, "zzz");
                          click(d, CFiltersDlg::id_cancel);
                        }}});
  dlg.do_modal();
  QCOMPARE(state.settings.accept_text, std::string("b.html"));
}

// The exclude text keeps "\r\n" line ends, so each line break counts two
// characters against its limit: 500 one-letter lines are 1498 characters,
// 334 are 1000, 333 are 997.
void dialogs_test::filters_limit_counts_line_ends() {
  struct row {
    int lines;
    bool refused;
  };
  // 334 and 333 lines lie on the two sides of the limit. Counted with one character per line end,
  // 334 lines would be only 667 characters and would pass, so this row shows that both characters
  // count.
  for (const row r : {row{500, true}, row{334, true}, row{333, false}}) {
    wizard_state state;
    state.settings.exclude_text = "old";
    CFiltersDlg dlg(state.settings);
    QStringList lines;
    for (int i = 0; i < r.lines; ++i) lines << QStringLiteral("x");
    int messages = 0;
    modal_script script({
        {142,
         [&](QDialog& d) {
           // The box is filled with plain "\n" ends; the dialog itself turns them into "\r\n"
           // before it counts.
           find<QPlainTextEdit>(d, CFiltersDlg::id_exclude)->setPlainText(lines.join('\n'));
           click(d, CFiltersDlg::id_ok);
         }},
        {message_box,
         [&](QDialog& d) {
           ++messages;
           d.done(0);
         }},
        {142, [&](QDialog& d) { click(d, CFiltersDlg::id_cancel); }},
    });
    const int closed_by = dlg.do_modal();
    QCOMPARE(messages, r.refused ? 1 : 0);
    QCOMPARE(closed_by, r.refused ? int(CFiltersDlg::id_cancel) : int(CFiltersDlg::id_ok));
    std::string typed;
    // Rebuilds the text as the settings should hold it, with a "\r\n" before every line but the
    // first.
    for (int i = 0; i < r.lines; ++i) typed += i ? "\r\nx" : "x";
    QCOMPARE(state.settings.exclude_text, r.refused ? std::string("old") : typed);
  }
}

void dialogs_test::path_chooser_replaces_box() {
  wizard_state state;
  CFiltersDlg filters(state.settings);
  CWelcomeDlg dlg(state, filters);
  dlg.prepare_for_display();
  dlg.show();
  QTemporaryDir tmp;
  QString title;
  const QString chosen = tmp.path() + "/my_mirror";
  // The click below opens the file dialog and does not return until it closes. The answer is
  // therefore queued beforehand and runs inside the chooser's own event loop. It looks for the
  // chooser up to 400 times, 5 milliseconds apart, about two seconds in all.
  QTimer::singleShot(0, [&] {
    for (int i = 0; i < 400; ++i) {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (chooser) {
        title = chooser->windowTitle();
        chooser->selectFile(chosen);
        // accept is protected in QFileDialog but public in QDialog, so the call goes through the
        // base class; being virtual, it still runs the chooser's version.
        static_cast<QDialog*>(chooser)->accept();
        return;
      }
      QTest::qWait(5);
    }
  });
  click(dlg, CWelcomeDlg::id_mirror_choose);
  QCOMPARE(title, QStringLiteral("Select a destination path for mirror"));
  // The chosen path replaces the default directory that stood in the box, rather than being added
  // to it.
  QCOMPARE(find<QLineEdit>(dlg, CWelcomeDlg::id_mirror_path)->text(), chosen);
}

void dialogs_test::yes_no_answers() {
  CYesNoDlg dlg;
  QString shown;
  // ask shows the dialog modally and returns the answer as text, so each question needs its script
  // in place before the call.
  modal_script yes({{152, [&](QDialog& d) {
                       shown = find<QPlainTextEdit>(d, CYesNoDlg::id_question)->toPlainText();
                       click(d, CYesNoDlg::id_yes);
                     }}});
  QCOMPARE(QString(dlg.ask("Continue the mirror?")), QStringLiteral("YES"));
  QCOMPARE(shown, QStringLiteral("Continue the mirror?"));
  QCOMPARE(dlg.windowTitle(), QStringLiteral("Wizard query"));
  modal_script no({{152, [](QDialog& d) { click(d, CYesNoDlg::id_no); }}});
  QCOMPARE(QString(dlg.ask("q")), QStringLiteral("NO"));
  // The close box gives no answer of its own and must count as NO, so that closing the window
  // never agrees to a question.
  modal_script closed({{152, [](QDialog& d) { d.close(); }}});
  QCOMPARE(QString(dlg.ask("q")), QStringLiteral("NO"));
}

// Asks four times with the same dialog object, since the point is what it remembers from one
// question to the next.
void dialogs_test::link_answers_and_remembers() {
  CLinkDlg dlg;
  QString link;
  bool none_checked = false;
  bool row3_kept = false;
  modal_script first({{153, [&](QDialog& d) {
                         link = find<QLineEdit>(d, CLinkDlg::id_link)->text();
                         none_checked = true;
                         for (int i = 0; i < 6; ++i) {
                           // The six rows have consecutive numbers, so the loop counts up from the
                           // first. Nothing is chosen before the first answer.
                           none_checked &= !find<QRadioButton>(d, CLinkDlg::id_row0 + i)->isChecked();
                         }
                         find<QRadioButton>(d, CLinkDlg::id_row3)->click();
                         click(d, CLinkDlg::id_ok);
                       }}});
  // Answers count the rows from 1, so the row numbered 3 here is given as "4".
  QCOMPARE(QString(dlg.ask("www.example.com/a.html")), QStringLiteral("4"));
  QCOMPARE(link, QStringLiteral("www.example.com/a.html"));
  QVERIFY(none_checked);
  modal_script second({{153, [&](QDialog& d) {
                          row3_kept = find<QRadioButton>(d, CLinkDlg::id_row3)->isChecked();
                          find<QRadioButton>(d, CLinkDlg::id_row5)->click();
                          click(d, CLinkDlg::id_skip_all);
                        }}});
  // The button for skipping everything answers "*" whatever row is chosen. The row clicked just
  // before it is not remembered either, as the next question shows.
  QCOMPARE(QString(dlg.ask("x/y")), QStringLiteral("*"));
  QVERIFY(row3_kept);
  // Closed otherwise: the row stored at the last "Ok".
  modal_script third({{153, [](QDialog& d) {
                         find<QRadioButton>(d, CLinkDlg::id_row0)->click();
                         d.close();
                       }}});
  // Row 0 was clicked and then the window closed, yet the answer is still "4": neither this click
  // nor that on row 5 replaced the row confirmed with "Ok".
  QCOMPARE(QString(dlg.ask("x/z")), QStringLiteral("4"));
  modal_script fourth({{153, [](QDialog& d) {
                          find<QRadioButton>(d, CLinkDlg::id_row4)->click();
                          click(d, CLinkDlg::id_ok);
                        }}});
  QCOMPARE(QString(dlg.ask("x/w")), QStringLiteral("5"));
}

void dialogs_test::progress_window_draws_and_stops() {
  run_state& run = current_run();
  run.quit_requested = 0;
  CProgressDlg dlg(run.quit_requested);
  run.progress = &dlg;
  dlg.show_modeless();
  const std::string long_name = "www.example.com/a_very_long_directory/file.html";
  // Each view holds state, name, status code, size and content length. One transfer is finished,
  // two are under way and one slot is free. The finished one comes first here, so that the order
  // of the rows on the screen can be told from the order of the slots.
  std::vector<slot_view> slots = {{0, "www.example.com/done.html", 200, 10, 10},
                                  {5, long_name, 200, 300, 1000},
                                  {100, "www.example.com/c.gif", 0, 0, -1},
                                  {-1, "free", 0, 0, 0}};
  QCOMPARE(refresh_views(run, {}, 0, 0, 0, 0), 1);  // the start hook's call
  QCOMPARE(refresh_views(run, slots, 12, 5000, 4, 2), 1);
  QCOMPARE(dlg.windowTitle(), QStringLiteral("Mirror in progress [5000 bytes]"));
  QCOMPARE(find<QLineEdit>(dlg, CProgressDlg::id_bytes)->text(), QStringLiteral("5000"));
  QCOMPARE(find<QLineEdit>(dlg, CProgressDlg::id_time)->text(), QStringLiteral("4"));
  QCOMPARE(find<QLineEdit>(dlg, CProgressDlg::id_links)->text(), QStringLiteral("12"));
  QCOMPARE(find<QLineEdit>(dlg, CProgressDlg::id_sockets)->text(), QStringLiteral("2"));
  // The rate is the bytes over the seconds: 5000 / 4 = 1250.
  QCOMPARE(find<QLineEdit>(dlg, CProgressDlg::id_rate)->text(), QStringLiteral("1250"));
  // The transfers under way fill the first rows, so the second slot is drawn at the top and the
  // finished one third, as "OK". The free slot leaves the fourth row empty.
  QCOMPARE(find<QLineEdit>(dlg, 1104)->text(), QStringLiteral("..."));
  // A long name is shortened in the middle: 14 characters from its start, two dots and 14 from its
  // end make 30, so both the host and the file name can still be read.
  QCOMPARE(find<QLineEdit>(dlg, 1123)->text(), QStringLiteral("www.example.co..tory/file.html"));
  QCOMPARE(find<QLineEdit>(dlg, 1105)->text(), QStringLiteral("*-->?"));
  QCOMPARE(find<QLineEdit>(dlg, 1106)->text(), QStringLiteral("OK"));
  QCOMPARE(find<QLineEdit>(dlg, 1107)->text(), QString());
  // The bar runs to the content length and stands at the size received so far.
  QCOMPARE(find<QProgressBar>(dlg, 1080)->maximum(), 1000);
  QCOMPARE(find<QProgressBar>(dlg, 1080)->value(), 300);
  QVERIFY(!find<QPushButton>(dlg, 1093)->isEnabled());
  // A call right after does not redraw.
  QCOMPARE(refresh_views(run, slots, 13, 6000, 4, 2), 1);
  // The second call reported 13 links, but the box still shows 12, because that redraw was not yet
  // due. The call still returned 1, so the crawl goes on.
  QCOMPARE(find<QLineEdit>(dlg, CProgressDlg::id_links)->text(), QStringLiteral("12"));

  // Cancel, "&Exit" and the close box each stop the crawl; the window
  // stays until the crawl has ended.
  struct row {
    const char* name;
    std::function<void()> act;
  };
  const row rows[] = {
      {"Cancel", [&] { click(dlg, CProgressDlg::id_cancel); }},
      {"Exit", [&] { dlg.findChild<QAction*>(control_name(CProgressDlg::cmd_exit))->trigger(); }},
      {"close box", [&] { dlg.close(); }},
      {"Escape", [&] { QTest::keyClick(&dlg, Qt::Key_Escape); }},
  };
  for (const row& r : rows) {
    // Reset for each row; otherwise the request of the row before would make this one pass without
    // doing anything.
    run.quit_requested = 0;
    r.act();
    QVERIFY2(run.quit_requested == 1, r.name);
    QVERIFY2(dlg.isVisible(), r.name);
    QTest::qWait(260);
    // The 0 returned here is what tells the engine to stop.
    QVERIFY2(refresh_views(run, slots, 1, 1, 1, 1) == 0, r.name);
  }
  QVERIFY(!dlg.findChild<QAction*>(control_name(CProgressDlg::cmd_break))->isEnabled());

  // "&About Quenwick" shows the about box modally, with both versions.
  bool about_seen = false;
  bool versions_shown = false;
  // trigger shows the about box modally and returns only after the script has clicked it away, so
  // both flags are set by the time they are checked.
  modal_script about({{154, [&](QDialog& d) {
                         about_seen = true;
                         for (const QLabel* l : d.findChildren<QLabel*>()) {
                           if (l->text() == "Quenwick version 1.1, on the Corvane 1.16 engine") {
                             versions_shown = true;
                           }
                         }
                         click(d, 1);
                       }}});
  dlg.findChild<QAction*>(control_name(CProgressDlg::cmd_about))->trigger();
  QVERIFY(about_seen);
  QVERIFY(versions_shown);
  // The dialog lives only as long as this function, so the shared record must not keep its
  // address.
  run.progress = nullptr;
  run.quit_requested = 0;
}

// Every state text, and a shortened name of wide letters, fits its box
// as laid out: none is cut off at either side.
void dialogs_test::progress_rows_show_whole_texts() {
  run_state& run = current_run();
  run.quit_requested = 0;
  CProgressDlg dlg(run.quit_requested);
  run.progress = &dlg;
  dlg.show_modeless();
  // W is among the widest letters, and 40 of them are more than a row shows, so the name gets
  // shortened and then takes about the most room a shortened name can need.
  const std::string wide_name(40, 'W');
  // The slots are chosen to bring up different state texts. The last two have the same state and
  // differ only in the status code, 200 against 404.
  std::vector<slot_view> slots = {{5, wide_name, 200, 1, 2},
                                  {99, "www.example.com/b.html", 0, 0, -1},
                                  {100, "www.example.com/c.gif", 0, 0, -1},
                                  {0, "www.example.com/d.html", 200, 3, 3},
                                  {0, "www.example.com/e.html", 404, 3, 3}};
  QCOMPARE(refresh_views(run, {}, 0, 0, 0, 0), 1);
  QCOMPARE(refresh_views(run, slots, 5, 10, 1, 3), 1);
  // Lets Qt process its pending layout events, as the widths measured below are meaningful only
  // after that.
  QTest::qWait(20);
  for (int row = 0; row < 5; ++row) {
    // The state boxes are looked up in a table of numbers, while the name boxes are numbered in a
    // row from the first.
    for (int id : {CProgressDlg::state_ids[row], CProgressDlg::first_name_id + row}) {
      QLineEdit* box = find<QLineEdit>(dlg, id);
      // An empty text would fit any box and make the check below worthless.
      QVERIFY(!box->text().isEmpty());
      // The line edit's own margins: the frame and two pixels each side.
      const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
      const int needed = box->fontMetrics().horizontalAdvance(box->text()) + 2 * frame + 4;
      QVERIFY2(box->width() >= needed,
               qPrintable(QStringLiteral("box %1 (%2): %3 < %4")
                              .arg(id)
                              .arg(box->text())
                              .arg(box->width())
                              .arg(needed)));
    }
  }
  run.progress = nullptr;
}

// Takes the whole way the engine takes: its own snapshot goes through the bound call-backs, is
// turned into slot views and is then drawn. The tests above call refresh_views directly and skip
// the first part.
void dialogs_test::snapshot_through_bound_refresh() {
  run_state& run = current_run();
  run.quit_requested = 0;
  CProgressDlg dlg(run.quit_requested);
  run.progress = &dlg;
  dlg.show_modeless();
  const corvane::shell_hooks hooks = quenwick_hooks(run);
  // The user pointer must be the run record itself, as the call-backs have no other way to reach
  // the window.
  QCOMPARE(hooks.user, static_cast<void*>(&run));
  corvane::transfer_progress rows[3];
  auto fill = [&](int i, corvane::transfer_phase phase, const char* name, int status, int size,
                  int length) {
    rows[i].phase = phase;
    rows[i].save_name = name;
    rows[i].status_code = status;
    rows[i].size = size;
    rows[i].content_length = length;
  };
  // The finished transfer stands before the active one, so the snapshot also checks that the
  // window puts the active one on top.
  fill(0, corvane::transfer_phase::finished, "/m/www.example.com/gone.html", 404, 5, 5);
  fill(1, corvane::transfer_phase::reading_headers, "/m/www.example.com/b.gif", -1, 0, -1);
  // Row 2 stays free and is not shown.
  corvane::progress_snapshot progress;
  progress.transfers = rows;
  progress.transfer_count = 3;
  progress.link_count = 7;
  progress.byte_total = 900;
  progress.elapsed_seconds = 3;
  progress.active = 1;
  // Called before the first refresh, as the engine does at the start of a mirror.
  hooks.mirror_start_hook(hooks.user);
  QCOMPARE(hooks.refresh(hooks.user, progress), 1);
  // The transfer that reads its headers comes first, as "(i)", and the one that ended with 404
  // second, as "!". With the free row left out, the third box stays empty.
  QCOMPARE(find<QLineEdit>(dlg, 1104)->text(), QStringLiteral("(i)"));
  QCOMPARE(find<QLineEdit>(dlg, 1123)->text(), QStringLiteral("/m/www.example.com/b.gif"));
  QCOMPARE(find<QLineEdit>(dlg, 1105)->text(), QStringLiteral("!"));
  QCOMPARE(find<QLineEdit>(dlg, 1106)->text(), QString());
  // 900 bytes in 3 seconds.
  QCOMPARE(find<QLineEdit>(dlg, CProgressDlg::id_rate)->text(), QStringLiteral("300"));
  QCOMPARE(hooks.check_page(hooks.user, "<html>", 6, "www.example.com", "/"), 1);
  // Set by hand in place of a click on the window; the call-back must pass it on to the engine as
  // 0.
  run.quit_requested = 1;
  QCOMPARE(hooks.refresh(hooks.user, progress), 0);
  run.quit_requested = 0;
  run.progress = nullptr;
}

void dialogs_test::waiting_mode_does_not_spin() {
  run_state& run = current_run();
  run.quit_requested = 0;
  // The first refresh in waiting mode stores its seconds as the total only while this is -1; a
  // value left by an earlier test would give the bar a wrong length.
  run.initial_wait = -1;
  CProgressDlg dlg(run.quit_requested);
  run.progress = &dlg;
  dlg.show_modeless();
  std::vector<slot_view> none(1);
  (void)refresh_views(run, {}, 0, 0, 0, 0);
  QElapsedTimer clock;
  clock.start();
  int calls = 0;
  int seconds = 600;
  // The engine calls refresh in a tight loop while it waits.
  while (clock.elapsed() < 600 && calls < 100000) {
    // An active count of -1 marks the waiting mode, in which the seconds are the time still to
    // wait and not the time gone by.
    QCOMPARE(refresh_views(run, none, 1, 0, seconds, -1), 1);
    ++calls;
    if (calls == 1) {
      QCOMPARE(find<QProgressBar>(dlg, 1080)->maximum(), 600);
      // The bar shows the time already waited: 600 - 600 = 0 at first, and 600 - 150 = 450 after
      // the jump below.
      QCOMPARE(find<QProgressBar>(dlg, 1080)->value(), 0);
      QCOMPARE(dlg.windowTitle(), QStringLiteral("Mirror waiting [600 seconds]"));
      QCOMPARE(find<QLineEdit>(dlg, 1123)->text(),
               QStringLiteral("Waiting for specific hour to start"));
      // Jumps ahead instead of really waiting. The total of 600 must stay, so that the bar moves
      // on and does not start again with a new length.
      seconds = 150;
    }
  }
  // Each call waits for an event or the next redraw; a spinning loop
  // would make hundreds of thousands of calls.
  QVERIFY2(calls < 200, qPrintable(QString::number(calls)));
  QCOMPARE(find<QProgressBar>(dlg, 1080)->value(), 450);
  QCOMPARE(dlg.windowTitle(), QStringLiteral("Mirror waiting [150 seconds]"));
  run.progress = nullptr;
}

// With no transfer slots (-c0) the wait for the start time has no rows,
// and the window is drawn all the same.
void dialogs_test::waiting_without_slots_is_drawn() {
  run_state& run = current_run();
  run.quit_requested = 0;
  run.initial_wait = -1;
  CProgressDlg dlg(run.quit_requested);
  run.progress = &dlg;
  dlg.show_modeless();
  const corvane::shell_hooks hooks = quenwick_hooks(run);
  hooks.mirror_start_hook(hooks.user);
  // No transfer array is set, so slot_views returns an empty list. The window must take its text
  // and bar from the seconds alone.
  corvane::progress_snapshot waiting;
  waiting.link_count = 1;
  waiting.elapsed_seconds = 300;
  waiting.active = -1;
  QCOMPARE(hooks.refresh(hooks.user, waiting), 1);
  QCOMPARE(find<QProgressBar>(dlg, 1080)->maximum(), 300);
  QCOMPARE(dlg.windowTitle(), QStringLiteral("Mirror waiting [300 seconds]"));
  QCOMPARE(find<QLineEdit>(dlg, 1123)->text(), QStringLiteral("Waiting for specific hour to start"));
  run.progress = nullptr;
}

// Runs the real launch_mirror with the real engine, once to an end without any page and once with
// arguments the engine refuses. Both must open the progress window first, then show the closing
// dialog with the matching line.
void dialogs_test::launch_shows_closing_dialog() {
  // The engine reads a "config" file in the current directory: run where
  // there is none.
  QTemporaryDir tmp;
  // Kept so that the directory can be restored at the end, as it belongs to the whole process and
  // not to this test.
  const QString old_dir = QDir::currentPath();
  QDir::setCurrent(tmp.path());
  struct row {
    const char* name;
    std::string browser_id;
    int closing_dialog;
    int result;
    QString outcome;
  };
  // A user agent of 64 or more characters is refused by the engine; a run
  // whose one start address is refused its connection copies nothing.
  const row rows[] = {
      {"run that fetched nothing", "", 150, 4,
       QStringLiteral("Status 4: no start address could be reached over the network.")},
      {"refused arguments", std::string(70, 'a'), 150, -1,
       QStringLiteral("Status -1: the settings were refused (see the messages).")}};
  for (const row& r : rows) {
    CShellApp app;
    // A request to quit left by another test would make launch_mirror return -1 at once, without
    // any dialog.
    current_run().quit_requested = 0;
    wizard_settings& s = app.state().settings;
    s.url_text = "127.0.0.1:1/";
    s.mirror_path = tmp.path().toStdString() + "/m";
    s.log_path = s.mirror_path;
    s.browser_id = r.browser_id;
    // The wizard derives these parts when its dialogs close. It is not run here, so the test does
    // it by hand; the start time and the filters stay empty.
    app.state().fragments.welcome = derive_welcome_fragments(s);
    app.state().fragments.options = derive_options_fragments(s);
    bool progress_open = false;
    QString caption, text, outcome;
    modal_script script({{r.closing_dialog, [&](QDialog& d) {
                            // Has to be read while the closing dialog is open: launch_mirror
                            // destroys the progress window before it returns, which the last check
                            // of the loop confirms.
                            progress_open = app.progress() && app.progress()->isVisible();
                            caption = d.windowTitle();
                            text = d.findChild<QPushButton*>(control_name(1))->text();
                            outcome = d.findChild<QLabel*>(control_name(2))->text();
                            click(d, 1);
                          }}});
    // A result of -1 alone would not prove that the engine was asked, because launch_mirror
    // returns the same number when it does not run it. The script that was played out and the
    // outcome text make the difference.
    QCOMPARE(app.launch_mirror(), r.result);
    QVERIFY2(script.failure().empty(), r.name);
    QVERIFY2(script.played_out(), r.name);
    QVERIFY2(progress_open, r.name);
    QCOMPARE(caption, QStringLiteral("End of mirror!"));
    QCOMPARE(text, r.closing_dialog == 148 ? QStringLiteral("Bye") : QStringLiteral("OK"));
    QCOMPARE(outcome, r.outcome);
    QVERIFY2(app.progress() == nullptr, r.name);
  }
  // The process leaves the temporary directory before tmp removes it at the end of the function.
  QDir::setCurrent(old_dir);
}

// Makes the main function, which creates the application object and runs the slots. The class is
// declared in a source file, so its generated meta-object code must be included after it.
QTEST_MAIN(dialogs_test)
#include "dialogs_test.moc"
