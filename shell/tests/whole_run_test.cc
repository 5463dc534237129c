// A whole run of the shell: the wizard filled in and started against the
// loopback fixture servers, the progress window updating during the crawl,
// the semi-automatic wizard's link question answered by a click, and the
// closing dialog.
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QtTest>
#include <string>
#include <vector>

#include "corvane/corvane.h"
#include "shell/link_dlg.h"
#include "shell/options_dlg.h"
#include "shell/progress_dlg.h"
#include "shell/run_state.h"
#include "shell/shell_app.h"
#include "shell/start_dlg.h"
#include "shell/tests/controls.h"
#include "shell/tests/modal_script.h"
#include "shell/welcome_dlg.h"
#include "tests/support/fixture_server.h"
#include "tests/support/tls_fixture.h"

using namespace quenwick;
using corvane::testing::fixture_server;
using corvane::testing::http_reply;
using quenwick::testing::modal_script;
using quenwick::testing::click;
using quenwick::testing::find;

namespace {

void set_line(QWidget& dlg, int id, const QString& text) {
  QLineEdit* e = find<QLineEdit>(dlg, id);
  e->clear();
  QTest::keyClicks(e, text);
}

// Every file under dir, as paths relative to it.
QStringList files_under(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  return out;
}

}  // namespace

class whole_run_test : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void semi_automatic_mirror();
  void refused_run_shows_problem_dialog();
  void cancel_in_progress_window_stops_crawl();
  void web_options_reach_the_run();
};

void whole_run_test::semi_automatic_mirror() {
  QTemporaryDir tmp;
  const QString old_dir = QDir::currentPath();
  QDir::setCurrent(tmp.path());  // no "config" file here

  fixture_server outside;
  outside.serve("/other.html", http_reply("<html><body>outside</body></html>"));
  fixture_server site;
  site.serve("/", http_reply("<html><body><a href=\"a.html\">a</a><img src=\"pic.gif\">"
                             "<a href=\"http://" + outside.host() + "/other.html\">o</a>"
                             "</body></html>"));
  site.serve("/a.html", http_reply("<html><body>page a</body></html>"));
  site.serve("/pic.gif", http_reply(std::string(3000, 'g'), "image/gif"));

  // A space in the directory: the path must reach the engine whole.
  const QString mirror = tmp.path() + "/my mirror";
  std::vector<QString> links_asked;
  QString caption_during, links_during, closing_caption;
  bool progress_visible = false;

  CShellApp app;
  modal_script script({
      {138,
       [&](QDialog& d) {
         find<QComboBox>(d, CWelcomeDlg::id_action)->setCurrentIndex(1);
         QTest::keyClicks(find<QPlainTextEdit>(d, CWelcomeDlg::id_urls),
                          QString::fromStdString(site.host() + "/"));
         set_line(d, CWelcomeDlg::id_mirror_path, mirror);
         set_line(d, CWelcomeDlg::id_log_path, mirror);
         click(d, CWelcomeDlg::id_next);
       }},
      {147, [](QDialog& d) { click(d, CStartDlg::id_start); }},
      {153,
       [&](QDialog& d) {
         links_asked.push_back(find<QLineEdit>(d, CLinkDlg::id_link)->text());
         if (CProgressDlg* p = app.progress()) {
           progress_visible = p->isVisible();
           caption_during = p->windowTitle();
           links_during = find<QLineEdit>(*p, CProgressDlg::id_links)->text();
           // A picture of the window in the middle of a real crawl, beside
           // the rendered dialogs.
           QDir().mkpath(QStringLiteral(QUENWICK_PICTURE_DIR));
           p->grab().save(QStringLiteral(QUENWICK_PICTURE_DIR "/dialog151_progress_crawl.png"));
         }
         find<QRadioButton>(d, CLinkDlg::id_row3)->click();  // "Get this page only"
         // Long enough for the next refresh to redraw.
         QTest::qWait(300);
         click(d, CLinkDlg::id_ok);
       },
       true},
      {148,
       [&](QDialog& d) {
         closing_caption = d.windowTitle();
         click(d, 1);
       }},
  });
  app.run_wizard();
  QDir::setCurrent(old_dir);

  QVERIFY2(script.failure().empty(), script.failure().c_str());
  QVERIFY(script.played_out());
  QCOMPARE(closing_caption, QStringLiteral("End of mirror!"));
  QVERIFY(app.last_arguments().size() >= 3);
  QCOMPARE(QString::fromStdString(app.last_arguments()[1]), QStringLiteral("-W"));

  // The question named the outside page; answering "4" fetched it.
  QVERIFY(!links_asked.empty());
  QVERIFY2(links_asked[0].contains("/other.html"), qPrintable(links_asked[0]));
  QVERIFY(outside.request_count("/other.html") >= 1);

  // The progress window was open and drawn while the crawl ran.
  QVERIFY(progress_visible);
  QVERIFY2(caption_during.startsWith("Mirror in progress ["), qPrintable(caption_during));
  QVERIFY2(links_during.toInt() >= 1, qPrintable(links_during));

  const QStringList files = files_under(mirror);
  const QString all = files.join(' ');
  QVERIFY2(all.contains("a.html"), qPrintable(all));
  QVERIFY2(all.contains("pic.gif"), qPrintable(all));
  QVERIFY2(all.contains("other.html"), qPrintable(all));
}

void whole_run_test::refused_run_shows_problem_dialog() {
  QTemporaryDir tmp;
  const QString old_dir = QDir::currentPath();
  QDir::setCurrent(tmp.path());
  fixture_server site;
  site.serve("/", http_reply("<html><body>x</body></html>"));
  QString closing_text;
  CShellApp app;
  modal_script script({
      {138,
       [&](QDialog& d) {
         QTest::keyClicks(find<QPlainTextEdit>(d, CWelcomeDlg::id_urls),
                          QString::fromStdString(site.host() + "/"));
         set_line(d, CWelcomeDlg::id_mirror_path, tmp.path() + "/m");
         set_line(d, CWelcomeDlg::id_log_path, tmp.path() + "/m");
         click(d, CWelcomeDlg::id_next);
       }},
      {147, [](QDialog& d) { click(d, CStartDlg::id_more_options); }},
      {143,
       [](QDialog& d) {
         // The engine refuses a user agent of 64 characters or more.
         set_line(d, COptionsDlg::id_browser_id, QString(64, 'b'));
         click(d, COptionsDlg::id_next);
       }},
      {150,
       [&](QDialog& d) {
         closing_text = find<QPushButton>(d, 1)->text();
         click(d, 1);
       }},
  });
  app.run_wizard();
  QDir::setCurrent(old_dir);
  QVERIFY2(script.failure().empty(), script.failure().c_str());
  QVERIFY(script.played_out());
  QCOMPARE(closing_text, QStringLiteral("OK"));
  QCOMPARE(site.request_count("/"), 0);
}

void whole_run_test::cancel_in_progress_window_stops_crawl() {
  QTemporaryDir tmp;
  const QString old_dir = QDir::currentPath();
  QDir::setCurrent(tmp.path());
  fixture_server site;
  // A chain of pages, a.html answered late: the crawl is waiting for it
  // when the user presses Cancel.  The engine ends the wait at once and
  // then the walk, so c.html, found in a.html, is never asked.
  site.serve("/", http_reply("<html><body><a href=\"a.html\">a</a></body></html>"));
  corvane::testing::fixture_reply slow =
      http_reply("<html><body><a href=\"c.html\">c</a></body></html>");
  slow.delay_ms = 1500;
  site.serve("/a.html", slow);
  site.serve("/c.html", http_reply("<html><body>c</body></html>"));
  QElapsedTimer clock;
  qint64 closed_after = -1;
  QString outcome;
  CShellApp app;
  modal_script script({
      {138,
       [&](QDialog& d) {
         QTest::keyClicks(find<QPlainTextEdit>(d, CWelcomeDlg::id_urls),
                          QString::fromStdString(site.host() + "/"));
         set_line(d, CWelcomeDlg::id_mirror_path, tmp.path() + "/m");
         set_line(d, CWelcomeDlg::id_log_path, tmp.path() + "/m");
         click(d, CWelcomeDlg::id_next);
       }},
      {147,
       [&](QDialog& d) {
         clock.start();
         // Timers run while the refresh handles window events.
         QTimer::singleShot(600, [&app] {
           if (CProgressDlg* p = app.progress()) click(*p, CProgressDlg::id_cancel);
         });
         click(d, CStartDlg::id_start);
       }},
      // A stopped run is no finished mirror: the problem dialog says so.
      {150,
       [&](QDialog& d) {
         closed_after = clock.elapsed();
         outcome = d.findChild<QLabel*>(control_name(2))->text();
         click(d, 1);
       }},
  });
  app.run_wizard();
  QDir::setCurrent(old_dir);
  QVERIFY2(script.failure().empty(), script.failure().c_str());
  QVERIFY(script.played_out());
  QCOMPARE(current_run().quit_requested, 1);
  QVERIFY2(closed_after >= 500, qPrintable(QString::number(closed_after)));
  QCOMPARE(outcome, QStringLiteral("Status 130: the mirror was stopped before its end."));
  QCOMPARE(site.request_count("/a.html"), 1);
  QCOMPARE(site.request_count("/c.html"), 0);
}

// The web options ticked in the options dialog reach the engine as its
// typed record, an https crawl runs with them, and the command memory
// keeps the words for the next run.  One row trusts the test CA through a
// certificate file whose name holds a space; the other turns the check off
// for a server that signs its own certificate.
void whole_run_test::web_options_reach_the_run() {
  const corvane::testing::tls_test_ca& ca = corvane::testing::tls_fixture();
  QVERIFY2(ca.ok, "the test CA could not be made");
  struct row {
    const char* name;
    const corvane::testing::tls_identity* identity;
    bool with_ca_file;
  };
  const row rows[] = {{"trusted through a CA file", &ca.good, true},
                      {"certificate check off", &ca.self_signed, false}};
  for (const row& r : rows) {
    QTemporaryDir tmp;
    const QString old_dir = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    fixture_server site(*r.identity);
    site.serve("/", http_reply("<html><body><a href=\"a.html\">a</a></body></html>"));
    site.serve("/a.html", http_reply("<html><body>page a</body></html>"));
    const QString mirror = tmp.path() + "/m";
    const QString ca_file = r.with_ca_file ? tmp.path() + "/my certs.pem" : QString();
    if (r.with_ca_file) QVERIFY(QFile::copy(QString::fromStdString(ca.ca_file.string()), ca_file));
    const QString address = QString::fromStdString("https://" + site.host() + "/");
    QString tidied;
    bool finished = false;
    CShellApp app;
    modal_script script({
        {138,
         [&](QDialog& d) {
           QTest::keyClicks(find<QPlainTextEdit>(d, CWelcomeDlg::id_urls), address);
           click(d, CWelcomeDlg::id_urls_button);
           tidied = find<QPlainTextEdit>(d, CWelcomeDlg::id_urls)->toPlainText();
           set_line(d, CWelcomeDlg::id_mirror_path, mirror);
           set_line(d, CWelcomeDlg::id_log_path, mirror);
           click(d, CWelcomeDlg::id_next);
         }},
        {147, [](QDialog& d) { click(d, CStartDlg::id_more_options); }},
        {143,
         [&](QDialog& d) {
           find<QCheckBox>(d, COptionsDlg::id_keep_alive)->click();
           find<QCheckBox>(d, COptionsDlg::id_compression)->click();
           if (r.with_ca_file) {
             set_line(d, COptionsDlg::id_ca_certificate, ca_file);
           } else {
             find<QCheckBox>(d, COptionsDlg::id_skip_certificate_check)->click();
           }
           click(d, COptionsDlg::id_next);
         }},
        {148,
         [&](QDialog& d) {
           finished = true;
           click(d, 1);
         }},
    });
    app.run_wizard();
    QDir::setCurrent(old_dir);
    QVERIFY2(script.failure().empty(), r.name);
    QVERIFY2(script.played_out(), r.name);
    QCOMPARE(tidied, address + "\n");
    QVERIFY2(finished, r.name);
    QVERIFY2(site.request_count("/a.html") >= 1, r.name);

    corvane::run_settings read;
    std::string messages;
    QVERIFY2(corvane::read_arguments(app.last_arguments(), read, messages), messages.c_str());
    QVERIFY2(read.options.keep_alive, r.name);
    QVERIFY2(read.options.compression, r.name);
    QVERIFY2(read.options.check_certificates == r.with_ca_file, r.name);
    QCOMPARE(QString::fromLocal8Bit(read.options.ca_certificate), ca_file);
    QVERIFY2(QString::fromStdString(read.url_list).contains(address), read.url_list.c_str());

    QFile memory(mirror + "/lkv-cache/doit.log");
    QVERIFY2(memory.open(QIODevice::ReadOnly), r.name);
    const QString first_line = QString::fromLocal8Bit(memory.readLine());
    const QString words = "--keep-alive --compression " +
                          (r.with_ca_file ? "\"--ca-certificate=" + ca_file + "\" "
                                          : QStringLiteral("--no-check-certificate "));
    QVERIFY2(first_line.contains(words), qPrintable(first_line));
  }
}

QTEST_MAIN(whole_run_test)
#include "whole_run_test.moc"
