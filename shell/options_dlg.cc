/*
 * Builds the options form and ties its controls to the fields of wizard_settings in two separate
 * steps. The constructor creates each control under a numeric id and places it in nested layouts;
 * exchange_data later names the same ids again, each beside the setting it belongs to. The id is
 * the sole link between the two lists, so a control added to one has to be added to the other. The
 * settings belong to the caller and are reached through a reference. Input is held in bounds in
 * two places: by lengths and validators on the boxes, and by the checks made during the exchange.
 */
#include "shell/options_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace quenwick {
namespace {

// Each box is held short enough that its option fragment stays within the
// engine's word limits (time-out 23, time limit 31, rate 35, sizes 103,
// user agent 255 with its quotes).
constexpr int timeout_chars = 22;
// One below the limit of 31 quoted above, as 34 is to 35 and 102 to 103, so the fragment has one
// character left beside a completely filled box. Raise a value here only together with the
// engine's limit.
constexpr int max_time_chars = 30;
constexpr int min_rate_chars = 34;
constexpr int site_size_chars = 102;
// Applies to the html and the non-html box separately, so the two together can hold 100 digits.
constexpr int file_limit_chars = 50;
// 255 less the two quotes that surround the value in the fragment: 255 - 2 = 253.
constexpr int browser_id_chars = 253;
// "86400.000" with room to spare; the value itself is checked on closing.
constexpr int wait_chars = 16;

}  // namespace

// Only builds the controls; no setting is read or written here. The values arrive through
// exchange_data, so a change made to the settings after construction but before the fields are
// loaded still shows.
COptionsDlg::COptionsDlg(wizard_settings& settings, QWidget* parent)
    : dialog_base(143, QStringLiteral("Options"), id_cancel, parent), settings_(settings) {
  // Constructed with the dialog as parent, this layout is installed on it and owned by it. The
  // nested layouts and group boxes are added from top to bottom, so the order of the code is the
  // order on the screen.
  auto* top = new QVBoxLayout(this);
  top->addWidget(make_label(0, QStringLiteral("OPTIONS")));
  top->addWidget(make_check(
      id_get_near, QStringLiteral("Get non-html files near a link (ex: .ZIP or images located outside)")));
  top->addWidget(make_check(id_test_all, QStringLiteral("Test all links (even forbidden ones)")));

  top->addWidget(make_label(0, QStringLiteral("Build options (how files are saved)")));
  // The chosen row travels to structure_choice as an index, so the order of these texts is part of
  // the meaning of the stored setting. Inserting or moving a line would make an existing index
  // select another layout: index 1 stands for "Html in web/, images/other files in web/images/"
  // because that is the second entry.
  top->addWidget(make_list(
      id_structure,
      {QStringLiteral("Site-structure (default)"),
       QStringLiteral("Html in web/,       images/other files in web/images/"),
       QStringLiteral("Html in web/html,   images/other in web/images"),
       QStringLiteral("Html in web/,       images/other in web/"),
       QStringLiteral("Html in web/,       images/other in web/xxx, where xxx is the file extension"),
       QStringLiteral("Html in web/html,   images/other in web/xxx"),
       QStringLiteral("Site-structure, without www.domain.xxx/"),
       QStringLiteral("Html in site_name/, images/other files in site_name/images/"),
       QStringLiteral("Html in site_name/html, images/other in site_name/images"),
       QStringLiteral("Html in site_name/, images/other in site_name/"),
       QStringLiteral("Html in site_name/, images/other in site_name/xxx"),
       QStringLiteral("Html in site_name/html, images/other in site_name/xxx"),
       QStringLiteral("All files in web/, with random names (gadget !)"),
       QStringLiteral("All files in site_name/, with random names (gadget !)")}));

  auto* checks = new QHBoxLayout;
  checks->addWidget(make_check(id_use_cache, QStringLiteral("Use a cache")));
  checks->addWidget(make_check(id_dos_names, QStringLiteral("DOS Names")));
  checks->addWidget(make_check(id_make_index, QStringLiteral("Make an index")));
  checks->addWidget(make_check(id_log_files, QStringLiteral("Log files")));
  top->addLayout(checks);

  top->addWidget(make_label(0, QStringLiteral("Primary filter (scan mode)")));
  // Shown sorted; the settings' index follows this order.
  top->addWidget(make_list(id_store, {QStringLiteral("Just scan"), QStringLiteral("Store all files"),
                                      QStringLiteral("Store html files"),
                                      QStringLiteral("Store html files first"),
                                      QStringLiteral("Store non html files")}));

  // Row 0 holds the two column headings over columns 1 and 2, so cell (0, 0) stays empty. Row 1
  // holds the pair of file limits, and row 2 the site size under the Html column.
  auto* limits = new QGridLayout;
  limits->addWidget(make_label(0, QStringLiteral("File length limit (B)")), 1, 0);
  limits->addWidget(make_label(0, QStringLiteral("Html")), 0, 1);
  limits->addWidget(make_label(0, QStringLiteral("Non-html")), 0, 2);
  // The final true restricts the box to digits, which is why the seconds to wait, with their
  // decimal point, are made without it further down.
  limits->addWidget(make_edit(id_html_limit, file_limit_chars, true), 1, 1);
  limits->addWidget(make_edit(id_other_limit, file_limit_chars, true), 1, 2);
  limits->addWidget(make_label(0, QStringLiteral("Maximum site size (B)")), 2, 0);
  limits->addWidget(make_edit(id_site_size, site_size_chars, true), 2, 1);
  top->addLayout(limits);

  auto* flow = new QGroupBox(QStringLiteral("Flow control"), this);
  auto* fg = new QGridLayout(flow);
  fg->addWidget(make_label(0, QStringLiteral("N# of multiple connections")), 0, 0);
  // The cap is the shared connections_limit, not one of the constants above, and exchange_data
  // checks the same box against the same constant. Both places follow when it changes.
  fg->addWidget(make_edit(id_connections, connections_limit, true), 0, 1);
  fg->addWidget(make_label(0, QStringLiteral("Max time overall (s)")), 0, 2);
  fg->addWidget(make_edit(id_max_time, max_time_chars, true), 0, 3);
  fg->addWidget(make_label(0, QStringLiteral("TimeOut (s)")), 1, 0);
  fg->addWidget(make_edit(id_timeout, timeout_chars, true), 1, 1);
  // This label appears twice in the group. Only the id and the grid row tell the two boxes apart:
  // this one belongs to the time-out in row 1, the one in row 2 to the minimum transfer rate.
  fg->addWidget(make_check(id_abandon_timeout, QStringLiteral("Remove host if error")), 1, 2);
  fg->addWidget(make_label(0, QStringLiteral("Min Transfer Rate (B/s)")), 2, 0);
  fg->addWidget(make_edit(id_min_rate, min_rate_chars, true), 2, 1);
  fg->addWidget(make_check(id_abandon_slow, QStringLiteral("Remove host if error")), 2, 2);
  top->addWidget(flow);

  auto* web = new QGroupBox(QStringLiteral("Web connections"), this);
  auto* wg = new QGridLayout(web);
  wg->addWidget(make_check(id_keep_alive, QStringLiteral("Keep connections open (HTTP/1.1)")), 0,
                0);
  wg->addWidget(make_check(id_compression, QStringLiteral("Ask for compressed pages")), 0, 1);
  // Spans both columns, as the label is too long for one; the last two numbers are the row and
  // column spans.
  wg->addWidget(make_check(id_skip_certificate_check,
                           QStringLiteral("Do not check https certificates (unsafe)")),
                1, 0, 1, 2);
  wg->addWidget(make_label(0, QStringLiteral("CA certificate file")), 2, 0);
  // No length cap on the box itself: a longer name is refused on closing,
  // with the message the other boxes give, instead of being cut silently.
  QLineEdit* ca = make_edit(id_ca_certificate);
  // A quote would end the file name's quoting in the command text.
  ca->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"]*")), ca));
  wg->addWidget(ca, 2, 1);
  top->addWidget(web);

  auto* copy = new QGroupBox(QStringLiteral("Off-line copy and manners"), this);
  auto* cg = new QGridLayout(copy);
  cg->addWidget(make_check(id_page_requisites,
                           QStringLiteral("Get everything pages need to display (--page-requisites)")),
                0, 0, 1, 2);
  cg->addWidget(
      make_check(id_adjust_extension,
                 QStringLiteral("Save pages as .html and style sheets as .css (--adjust-extension)")),
      1, 0, 1, 2);
  cg->addWidget(make_check(id_robots, QStringLiteral("Follow the sites' robots.txt (--robots)")), 2,
                0, 1, 2);
  cg->addWidget(make_label(0, QStringLiteral("Wait between requests to a site (seconds)")), 3, 0);
  // Not digits only: the fraction's point belongs to the value.
  cg->addWidget(make_edit(id_wait, wait_chars), 3, 1);
  cg->addWidget(make_label(0, QStringLiteral("Web archive NAME.warc.gz (--warc-file)")), 4, 0);
  // Made without a length, like the certificate box; exchange_data applies warc_name_limit to it
  // instead.
  QLineEdit* warc = make_edit(id_warc_name);
  // A quote would end the name's quoting in the command text.
  warc->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"]*")), warc));
  cg->addWidget(warc, 4, 1);
  cg->addWidget(make_check(id_warc_index, QStringLiteral("Index the archive (--warc-cdx)")), 5, 0,
                1, 2);
  cg->addWidget(
      make_check(id_sitemaps, QStringLiteral("Also get the pages the sitemaps list (--sitemaps)")),
      6, 0, 1, 2);
  top->addWidget(copy);

  auto* login = new QGroupBox(QStringLiteral("Logged-in sites"), this);
  auto* lg = new QGridLayout(login);
  lg->addWidget(make_check(id_cookies, QStringLiteral("Keep the cookies sites set (--cookies)")), 0,
                0, 1, 2);
  // A quote would end a value's quoting in the command text.
  const auto no_quote = [](QLineEdit* edit) {
    // The validator has to match the whole text, so a quote at any position is refused, while an
    // empty box is accepted because the pattern also matches nothing. QLineEdit does not take
    // ownership of a validator; making the box its parent is what frees the two together.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"]*")), edit));
    return edit;
  };
  // One line per text box of this group. The loop below gives each its label, the quote rule and a
  // grid row, so a further box needs one entry here, an id in the header and a line in
  // exchange_data.
  const struct {
    int id;
    const char* label;
  } login_boxes[] = {
      {id_load_cookies, "Cookies file to load (--load-cookies)"},
      {id_save_cookies, "Cookies file to save (--save-cookies)"},
      {id_header_line, "Header line for every request (--header)"},
      {id_http_user, "User (--user)"},
      {id_http_password, "Password (--password)"},
  };
  // Starts at 1 because the cookies check box already fills row 0 across both columns. The five
  // entries therefore land in rows 1 to 5.
  int row = 1;
  for (const auto& box : login_boxes) {
    lg->addWidget(make_label(0, QString::fromLatin1(box.label)), row, 0);
    QLineEdit* edit = no_quote(make_edit(box.id));
    // Masks the characters on the screen only; the box's text() still returns what was typed, so
    // the exchange needs no special case.
    if (box.id == id_http_password) edit->setEchoMode(QLineEdit::Password);
    lg->addWidget(edit, row, 1);
    ++row;
  }
  top->addWidget(login);

  auto* agent = new QHBoxLayout;
  agent->addWidget(make_label(0, QStringLiteral("Browser ID")));
  // The stretch of 1 gives the box the spare width of the line, while the label keeps its own
  // size.
  agent->addWidget(make_edit(id_browser_id, browser_id_chars), 1);
  top->addLayout(agent);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add_closing_button(id_previous, QStringLiteral("<- PREVIOUS"), true));
  buttons->addStretch(1);
  QPushButton* next = add_closing_button(id_next, QStringLiteral("NEXT->"), true);
  // Makes Enter in a text box act as NEXT-> rather than as one of the other buttons.
  next->setDefault(true);
  buttons->addWidget(next);
  buttons->addWidget(add_closing_button(id_cancel, QStringLiteral("Cancel"), false));
  top->addLayout(buttons);
}

// Lists the pairs of control and setting, with the limits that guard them. Each max_chars or
// accepted_text call stands ahead of the text call for the same box; keep a new limit in front of
// its box in the same way. A control left out here would still be shown, but would have no
// connection with the settings.
void COptionsDlg::exchange_data(data_exchange& dx) {
  wizard_settings& s = settings_;
  dx.max_chars(id_connections, connections_limit);
  dx.max_chars(id_ca_certificate, ca_certificate_limit);
  dx.max_chars(id_warc_name, warc_name_limit);
  // The seconds stay text in wait_seconds, so is_wait_seconds judges the text as typed, and the
  // message is what the user reads when it says no. The length of 16 set on the box cannot do
  // this: "99999" fits in the box but lies above 86400.
  dx.accepted_text(id_wait, is_wait_seconds,
                   QStringLiteral("Please enter a number of seconds between 0 and 86400."));
  dx.check(id_get_near, s.get_near);
  dx.check(id_test_all, s.test_all);
  // Passes a row number, not the text of the row, so it depends on the order in which the
  // constructor filled the list. The same holds for store_choice below.
  dx.list_index(id_structure, s.structure_choice);
  dx.check(id_use_cache, s.use_cache);
  dx.check(id_dos_names, s.dos_names);
  dx.check(id_make_index, s.make_index);
  dx.check(id_log_files, s.log_files);
  dx.list_index(id_store, s.store_choice);
  dx.text(id_html_limit, s.html_limit);
  dx.text(id_other_limit, s.other_limit);
  dx.text(id_site_size, s.max_site_size);
  dx.text(id_connections, s.connections);
  dx.text(id_max_time, s.max_time);
  dx.text(id_timeout, s.timeout);
  dx.check(id_abandon_timeout, s.abandon_on_timeout);
  dx.text(id_min_rate, s.min_rate);
  dx.check(id_abandon_slow, s.abandon_if_slow);
  dx.text(id_browser_id, s.browser_id);
  dx.check(id_keep_alive, s.keep_alive);
  dx.check(id_compression, s.compression);
  dx.check(id_skip_certificate_check, s.skip_certificate_check);
  dx.text(id_ca_certificate, s.ca_certificate);
  dx.check(id_page_requisites, s.page_requisites);
  dx.check(id_adjust_extension, s.adjust_extension);
  dx.check(id_robots, s.robots);
  dx.check(id_sitemaps, s.sitemaps);
  dx.text(id_wait, s.wait_seconds);
  dx.text(id_warc_name, s.warc_name);
  dx.check(id_warc_index, s.warc_index);
  // One limit serves both cookie files, and credential_limit serves both the user and the
  // password. These boxes have no cap of their own in the constructor, so the length rule for them
  // is stated here.
  dx.max_chars(id_load_cookies, cookies_file_limit);
  dx.max_chars(id_save_cookies, cookies_file_limit);
  dx.max_chars(id_http_user, credential_limit);
  dx.max_chars(id_http_password, credential_limit);
  dx.check(id_cookies, s.cookies);
  dx.text(id_load_cookies, s.load_cookies);
  dx.text(id_save_cookies, s.save_cookies);
  dx.text(id_header_line, s.header_line);
  dx.text(id_http_user, s.http_user);
  dx.text(id_http_password, s.http_password);
}

}  // namespace quenwick
