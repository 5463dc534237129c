// Settings to argument vector: one row per case of the translation, and the
// helpers around it (cutting, default directory, tidying).
#include "shell/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>


namespace quenwick {
namespace {

using args = std::vector<std::string>;

// Puts each entry in brackets so that entry boundaries take part in the comparison: one entry "a
// b" gives [a b], two give [a][b]. It also makes empty entries visible as [].
std::string joined(const args& a) {
  std::string out;
  for (const std::string& s : a) {
    out += "[";
    // A carriage return is spelled out, since a raw one would garble the failure message. Both
    // branches must be std::string for the conditional to have a single type.
    for (char c : s) out += c == '\r' ? std::string("\\r") : std::string(1, c);
    out += "]";
  }
  return out;
}

struct translation_case {
  const char* name;
  // Changes translate's own copy of the base settings, so one row's edits cannot reach the next
  // row.
  std::function<void(wizard_settings&)> edit;
  bool options_closed;  // the options dialog closed with NEXT-> or PREVIOUS
  bool filters_closed;
  // The whole vector, program name first; quotes around an entry with spaces are part of the
  // entry.
  args expected;
};

// The welcome and start dialogs always close with a start; the options and
// filters dialogs only when the row says so.
args translate(wizard_settings s, const translation_case& row) {
  command_fragments f;
  // The edit has to come before the derive calls, because they read the settings it changes.
  row.edit(s);
  f.welcome = derive_welcome_fragments(s);
  // This call also writes clamped times back into s, which is why translate takes its settings by
  // value.
  f.start_time = derive_start_fragment(s);
  // When the dialog did not close, its fragments stay as default-constructed. That is why such
  // rows expect a bare "-w" without the "p3H3Q" that even untouched options add.
  if (row.options_closed) f.options = derive_options_fragments(s);
  if (row.filters_closed) f.filters = derive_filter_fragments(s);
  args out;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_TRUE(cut_arguments(build_command_text(f), out));
  return out;
}

// The rows together fix the order of the command: the option word, the long words from the options
// dialog, -F, -P, the addresses, -O with the paths, the depth, then the filters. Depth is capped
// at 999, even for a digit string too long for an integer, and an empty depth leaves out -r.
TEST(SettingsTest, TranslatesEachSetting) {
  // Only the address and the two paths are set here; everything else a row expects without editing
  // it, such as "p3H3Q", comes from the defaults of wizard_settings.
  wizard_settings base;
  base.url_text = "www.example.com";
  base.mirror_path = "/m";
  base.log_path = "/l";
  auto none = [](wizard_settings&) {};
  const std::vector<translation_case> rows = {
      {"start dialog alone", none, false, false,
       {"quenwick", "-w", "www.example.com", "-O", "/m,/l"}},
      {"start dialog alone with an hour", [](wizard_settings& s) { s.start_hour = "1"; }, false,
       false, {"quenwick", "-wu3600", "www.example.com", "-O", "/m,/l"}},
      {"semi-automatic action", [](wizard_settings& s) { s.action = 'W'; }, false, false,
       {"quenwick", "-W", "www.example.com", "-O", "/m,/l"}},
      {"untouched options dialog", none, true, false,
       {"quenwick", "-wp3H3Q", "www.example.com", "-O", "/m,/l"}},
      {"both host boxes unticked",
       [](wizard_settings& s) {
         // The two boxes add up in the digit after H: both give H3, the slow box alone H2. With
         // neither, the letter is dropped altogether instead of being written as H0.
         s.abandon_on_timeout = false;
         s.abandon_if_slow = false;
       },
       true, false, {"quenwick", "-wp3Q", "www.example.com", "-O", "/m,/l"}},
      {"only the slow box ticked", [](wizard_settings& s) { s.abandon_on_timeout = false; }, true,
       false, {"quenwick", "-wp3H2Q", "www.example.com", "-O", "/m,/l"}},
      {"every option in its place",
       [](wizard_settings& s) {
         // The letters come out in a fixed order that the settings do not choose. Turning the
         // cache off writes C0 and turning the index off writes I0, while both are absent from the
         // word when left at their defaults.
         s.use_cache = false;
         s.test_all = true;
         s.get_near = true;
         s.structure_choice = 1;
         s.dos_names = true;
         s.make_index = false;
         s.max_site_size = "900000";
         // The two file limits share one m entry, other files first and html second. The one not
         // given is written as 0, so this row gets m0,50000 and the next one m7,0.
         s.html_limit = "50000";
         s.connections = "4";
         s.timeout = "30";
         s.min_rate = "100";
         // Puts f where the rows with untouched log files end in Q.
         s.log_files = true;
         // The start time is a fragment of its own but lands inside the option word, between f and
         // E: one hour gives u3600.
         s.start_hour = "1";
         s.max_time = "600";
       },
       true, false,
       {"quenwick", "-wC0tnN1L0I0p3M900000m0,50000c4T30J100H3fu3600E600", "www.example.com", "-O",
        "/m,/l"}},
      {"other-file limit alone", [](wizard_settings& s) { s.other_limit = "7"; }, true, false,
       {"quenwick", "-wp3m7,0H3Q", "www.example.com", "-O", "/m,/l"}},
      {"last structure and store items",
       [](wizard_settings& s) {
         // The choice is a position in a list, not the number written: position 13 gives N199 and
         // store position 4 gives p2.
         s.structure_choice = 13;
         s.store_choice = 4;
       },
       true, false, {"quenwick", "-wN199p2H3Q", "www.example.com", "-O", "/m,/l"}},
      {"depth 0", [](wizard_settings& s) { s.depth = "0"; }, false, false,
       {"quenwick", "-w", "www.example.com", "-O", "/m,/l", "-r0"}},
      {"depth 1500", [](wizard_settings& s) { s.depth = "1500"; }, false, false,
       {"quenwick", "-w", "www.example.com", "-O", "/m,/l", "-r999"}},
      {"depth of many digits", [](wizard_settings& s) { s.depth = "99999999999999999999999"; },
       false, false, {"quenwick", "-w", "www.example.com", "-O", "/m,/l", "-r999"}},
      {"depth 5", [](wizard_settings& s) { s.depth = "5"; }, false, false,
       {"quenwick", "-w", "www.example.com", "-O", "/m,/l", "-r5"}},
      {"empty depth", [](wizard_settings& s) { s.depth = ""; }, false, false,
       {"quenwick", "-w", "www.example.com", "-O", "/m,/l"}},
      {"hour 25 minute 70 second 5",
       [](wizard_settings& s) {
         // Each part is clamped on its own before the sum: 23 * 3600 + 59 * 60 + 5 = 86345.
         s.start_hour = "25";
         s.start_minute = "70";
         s.start_second = "5";
       },
       false, false, {"quenwick", "-wu86345", "www.example.com", "-O", "/m,/l"}},
      {"two lines of addresses", [](wizard_settings& s) { s.url_text = "a.com\r\nb.com"; }, false,
       false, {"quenwick", "-w", "a.com\r", "b.com", "-O", "/m,/l"}},
      {"exclude a.zip b.zip", [](wizard_settings& s) { s.exclude_text = "a.zip b.zip"; }, false,
       true, {"quenwick", "-w", "www.example.com", "-O", "/m,/l", "-a.zip", "-b.zip"}},
      {"exclude and accept on lines",
       [](wizard_settings& s) {
         // A line break separates filters just as a space does. Every excluded pattern gets its
         // own "-" and every accepted one a "+", with the exclusions first.
         s.exclude_text = "*.gif\n*.jpg";
         s.accept_text = "www.a.com/*";
       },
       false, true,
       {"quenwick", "-w", "www.example.com", "-O", "/m,/l", "-*.gif", "-*.jpg", "+www.a.com/*"}},
      {"browser identification with spaces",
       [](wizard_settings& s) { s.browser_id = "My Browser 2.0 (test)"; }, true, false,
       {"quenwick", "-wp3H3Q", "-F", "\"My Browser 2.0 (test)\"", "www.example.com", "-O",
        "/m,/l"}},
      {"proxy without a port", [](wizard_settings& s) { s.proxy_host = "proxy.lan"; }, false,
       false, {"quenwick", "-w", "-P", "proxy.lan:", "www.example.com", "-O", "/m,/l"}},
      {"proxy with a port",
       [](wizard_settings& s) {
         // Host and port are joined by a colon, which stays even when the port is empty, as the
         // row before shows.
         s.proxy_host = "proxy.lan";
         s.proxy_port = "3128";
       },
       false, false, {"quenwick", "-w", "-P", "proxy.lan:3128", "www.example.com", "-O", "/m,/l"}},
      {"cleared hour",
       [](wizard_settings& s) {
         // An empty hour switches the start time off as a whole; the minute is then ignored and no
         // u is written.
         s.start_hour = "";
         s.start_minute = "10";
       },
       false, false, {"quenwick", "-w", "www.example.com", "-O", "/m,/l"}},
      {"cleared mirror path", [](wizard_settings& s) { s.mirror_path = ""; }, false, false,
       {"quenwick", "-w", "www.example.com"}},
      {"paths with a space stay one entry",
       [](wizard_settings& s) {
         // Both paths form a single comma-joined entry, so a space in either puts quotes around
         // the pair. Without the quotes the cutting would split it at the spaces.
         s.mirror_path = "/tmp/my mirror";
         s.log_path = "/tmp/my logs";
       },
       false, false, {"quenwick", "-w", "www.example.com", "-O", "\"/tmp/my mirror,/tmp/my logs\""}},
      {"cleared log path", [](wizard_settings& s) { s.log_path = ""; }, false, false,
       {"quenwick", "-w", "www.example.com", "-O", "/m"}},
      {"keep-alive alone", [](wizard_settings& s) { s.keep_alive = true; }, true, false,
       {"quenwick", "-wp3H3Q", "--keep-alive", "www.example.com", "-O", "/m,/l"}},
      {"compression alone", [](wizard_settings& s) { s.compression = true; }, true, false,
       {"quenwick", "-wp3H3Q", "--compression", "www.example.com", "-O", "/m,/l"}},
      {"certificate check off alone", [](wizard_settings& s) { s.skip_certificate_check = true; },
       true, false, {"quenwick", "-wp3H3Q", "--no-check-certificate", "www.example.com", "-O",
                     "/m,/l"}},
      {"certificate file alone", [](wizard_settings& s) { s.ca_certificate = "/etc/ca.pem"; },
       true, false,
       {"quenwick", "-wp3H3Q", "--ca-certificate=/etc/ca.pem", "www.example.com", "-O", "/m,/l"}},
      {"certificate file with spaces stays one entry",
       [](wizard_settings& s) { s.ca_certificate = "/etc/my ca/roots  1.pem"; }, true, false,
       {"quenwick", "-wp3H3Q", "\"--ca-certificate=/etc/my ca/roots  1.pem\"", "www.example.com",
        "-O", "/m,/l"}},
      {"every web word, then agent, proxy, https address and filters",
       [](wizard_settings& s) {
         // All words are set at once to pin their order relative to each other, which the rows
         // with a single setting cannot show.
         s.keep_alive = true;
         s.compression = true;
         s.skip_certificate_check = true;
         s.ca_certificate = "ca.pem";
         s.browser_id = "B 1";
         s.proxy_host = "proxy.lan";
         s.proxy_port = "3128";
         // The space between the addresses becomes an entry boundary, so they arrive as two
         // entries, and the https prefix is kept as typed.
         s.url_text = "https://secure.example.com/a b.example.com";
         s.exclude_text = "*.zip";
         s.depth = "2";
         // The connection count goes into the option word between p3 and H3, not among the long
         // words.
         s.connections = "4";
       },
       true, true,
       {"quenwick", "-wp3c4H3Q", "--keep-alive", "--compression", "--no-check-certificate",
        "--ca-certificate=ca.pem", "-F", "\"B 1\"", "-P", "proxy.lan:3128",
        "https://secure.example.com/a", "b.example.com", "-O", "/m,/l", "-r2", "-*.zip"}},
      {"web options without the options dialog closing",
       [](wizard_settings& s) {
         // These words belong to the options fragments, so without that dialog closing none of
         // them reaches the command, although the settings hold them.
         s.keep_alive = true;
         s.compression = true;
         s.skip_certificate_check = true;
         s.ca_certificate = "ca.pem";
       },
       false, false, {"quenwick", "-w", "www.example.com", "-O", "/m,/l"}},
      {"page requisites alone", [](wizard_settings& s) { s.page_requisites = true; }, true,
       false, {"quenwick", "-wp3H3Q", "--page-requisites", "www.example.com", "-O", "/m,/l"}},
      {"adjusted extensions alone", [](wizard_settings& s) { s.adjust_extension = true; }, true,
       false, {"quenwick", "-wp3H3Q", "--adjust-extension", "www.example.com", "-O", "/m,/l"}},
      {"robots alone", [](wizard_settings& s) { s.robots = true; }, true, false,
       {"quenwick", "-wp3H3Q", "--robots", "www.example.com", "-O", "/m,/l"}},
      {"sitemaps alone", [](wizard_settings& s) { s.sitemaps = true; }, true, false,
       {"quenwick", "-wp3H3Q", "--sitemaps", "www.example.com", "-O", "/m,/l"}},
      {"sitemaps after the wait", [](wizard_settings& s) {
         // Robots, wait and sitemaps must come out in this order.
         s.robots = true;
         s.wait_seconds = "1";
         s.sitemaps = true;
       },
       true, false,
       {"quenwick", "-wp3H3Q", "--robots", "--wait=1", "--sitemaps", "www.example.com", "-O",
        "/m,/l"}},
      {"whole seconds of wait", [](wizard_settings& s) { s.wait_seconds = "2"; }, true, false,
       {"quenwick", "-wp3H3Q", "--wait=2", "www.example.com", "-O", "/m,/l"}},
      {"a fraction of wait", [](wizard_settings& s) { s.wait_seconds = "0.5"; }, true, false,
       {"quenwick", "-wp3H3Q", "--wait=0.5", "www.example.com", "-O", "/m,/l"}},
      {"a fraction without whole seconds", [](wizard_settings& s) { s.wait_seconds = ".25"; },
       true, false, {"quenwick", "-wp3H3Q", "--wait=.25", "www.example.com", "-O", "/m,/l"}},
      {"a web archive with its index",
       [](wizard_settings& s) {
         // The space puts quotes around the whole word, including "--warc-file=", so that it stays
         // one entry. The index word follows only because an archive name is set; the next row
         // shows it dropped without one.
         s.warc_name = "/arch/site one";
         s.warc_index = true;
         s.robots = true;
       },
       true, false,
       {"quenwick", "-wp3H3Q", "--robots", "\"--warc-file=/arch/site one\"", "--warc-cdx",
        "www.example.com", "-O", "/m,/l"}},
      {"an index without an archive is no word",
       [](wizard_settings& s) { s.warc_index = true; }, true, false,
       {"quenwick", "-wp3H3Q", "www.example.com", "-O", "/m,/l"}},
      {"a day of wait", [](wizard_settings& s) { s.wait_seconds = "86400"; }, true, false,
       {"quenwick", "-wp3H3Q", "--wait=86400", "www.example.com", "-O", "/m,/l"}},
      {"the copy words after the web words, before the agent",
       [](wizard_settings& s) {
         // Takes words from both groups to show where one ends and the next begins: the
         // certificate file is followed by the page requisites, and the wait by -F.
         s.compression = true;
         s.ca_certificate = "ca.pem";
         s.page_requisites = true;
         s.adjust_extension = true;
         s.robots = true;
         s.wait_seconds = "1.5";
         // The browser identification is quoted even without a space, unlike the paths and file
         // names, which get quotes only when they need them.
         s.browser_id = "B";
         s.depth = "3";
       },
       true, false,
       {"quenwick", "-wp3H3Q", "--compression", "--ca-certificate=ca.pem", "--page-requisites",
        "--adjust-extension", "--robots", "--wait=1.5", "-F", "\"B\"", "www.example.com", "-O",
        "/m,/l", "-r3"}},
      {"copy words without the options dialog closing",
       [](wizard_settings& s) {
         // As with the web words, these settings have no effect on the command until the options
         // dialog has closed.
         s.page_requisites = true;
         s.adjust_extension = true;
         s.robots = true;
         s.wait_seconds = "3";
       },
       false, false, {"quenwick", "-w", "www.example.com", "-O", "/m,/l"}},
      {"login words after the copy words, spaced values one entry each",
       [](wizard_settings& s) {
         // Quoting is decided word by word: the cookie file with a space in its path and the
         // header are quoted, while "--load-cookies=in.txt" beside them is not.
         s.robots = true;
         s.cookies = true;
         s.load_cookies = "in.txt";
         s.save_cookies = "/my jars/out.txt";
         s.header_line = "Authorization: Bearer t";
         s.http_user = "me";
         s.http_password = "pw";
       },
       true, false,
       {"quenwick", "-wp3H3Q", "--robots", "--cookies", "--load-cookies=in.txt",
        "\"--save-cookies=/my jars/out.txt\"", "\"--header=Authorization: Bearer t\"",
        "--user=me", "--password=pw", "www.example.com", "-O", "/m,/l"}},
      {"login words without the options dialog closing",
       [](wizard_settings& s) {
         // Neither the cookie switch nor the user name may appear here, since both come from the
         // options dialog.
         s.cookies = true;
         s.http_user = "me";
       },
       false, false, {"quenwick", "-w", "www.example.com", "-O", "/m,/l"}},
      {"https address as typed", [](wizard_settings& s) { s.url_text = "https://h.example/x?y=1"; },
       false, false, {"quenwick", "-w", "https://h.example/x?y=1", "-O", "/m,/l"}},
  };
  for (const translation_case& row : rows) {
    // base is passed by value, so every row starts from the same settings.
    const args got = translate(base, row);
    EXPECT_EQ(joined(got), joined(row.expected)) << "case: " << row.name;
  }
}

// The limit of 86400 applies to the exact value, not to a rounded one: 86400.000 passes while
// 86400.0000001 does not. Leading zeros do not count towards the size. Digits may be missing on
// one side of the point but not on both, and signs, blanks, commas and exponents are refused.
// Empty text is accepted.
TEST(SettingsTest, WaitTakesSecondsWithAFractionUpToADay) {
  struct row {
    const char* text;
    bool accepted;
  };
  const std::vector<row> rows = {
      {"", true},         {"0", true},          {"2", true},           {"0.5", true},
      {".25", true},      {"5.", true},         {"86400", true},       {"86400.000", true},
      {"86399.999", true}, {"000000000000086400", true}, {"1.23456", true},
      {"86401", false},   {"86400.001", false}, {"86400.0000001", false},
      {"100000", false},  {"99999999999999999999999", false},
      {".", false},       {"1.2.3", false},     {"-1", false},         {"+1", false},
      {" 1", false},      {"1 ", false},        {"1,5", false},        {"1e3", false},
      {"abc", false},     {"0x10", false},      {"..5", false},
  };
  for (const row& r : rows) {
    // The text is shown in quotes because some rows differ only by a leading or trailing blank.
    EXPECT_EQ(is_wait_seconds(r.text), r.accepted) << "text: \"" << r.text << "\"";
  }
}

// The clamped values go back into the settings as text, so they match the fragment. The second "x"
// is no number and counts as 0, giving 23 * 3600 + 59 * 60 = 86340.
TEST(SettingsTest, StartTimeIsWrittenBackClamped) {
  wizard_settings s;
  s.start_hour = "25";
  s.start_minute = "70";
  s.start_second = "x";
  // Must run before the field checks below, since this call is what rewrites the fields.
  EXPECT_EQ(derive_start_fragment(s), "u86340");
  EXPECT_EQ(s.start_hour, "23");
  EXPECT_EQ(s.start_minute, "59");
  EXPECT_EQ(s.start_second, "0");
}

// The cut puts the program name in front and ends an entry at each single space outside quotes.
// Two spaces in a row therefore give an empty entry between them, a trailing space gives one at
// the end, and empty text still gives one. Spaces inside quotes do not cut, and the quotes
// themselves stay in the entry.
TEST(SettingsTest, CutKeepsQuotesAndEmptyEntries) {
  struct row {
    const char* text;
    args expected;
  };
  const std::vector<row> rows = {
      {"-w", {"quenwick", "-w"}},
      {"-w  a", {"quenwick", "-w", "", "a"}},
      {"-w -F \"a b  c\" x", {"quenwick", "-w", "-F", "\"a b  c\"", "x"}},
      {"-w ", {"quenwick", "-w", ""}},
      {"", {"quenwick", ""}},
  };
  for (const row& r : rows) {
    args got;
    // A refused cut leaves nothing worth comparing, so the test stops here.
    ASSERT_TRUE(cut_arguments(r.text, got)) << r.text;
    EXPECT_EQ(joined(got), joined(r.expected)) << "text: " << r.text;
  }
}

TEST(SettingsTest, CutRefusesMoreThanTheVectorHolds) {
  // 251 spaces make 252 entries with the program name: the most allowed.
  std::string fits = "-w";
  // "-w" and 250 times " a" are 251 entries; the program name makes 252, which must equal
  // max_argument_count.
  for (int i = 0; i < 250; ++i) fits += " a";
  args got;
  ASSERT_TRUE(cut_arguments(fits, got));
  EXPECT_EQ(static_cast<int>(got.size()), max_argument_count);
  // got still holds the 252 entries of the call before, so the check after this one proves that a
  // refusal clears the vector instead of leaving old or partial arguments in it.
  EXPECT_FALSE(cut_arguments(fits + " b", got));
  EXPECT_TRUE(got.empty());
}

TEST(SettingsTest, DefaultDirectoryIsFirstExistingCandidate) {
  // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/quenwick_dirXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string file = dir + "/plain_file";
  // Creates an empty file, needed to show that a candidate which exists but is not a directory is
  // passed over.
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct row {
    const char* name;
    std::vector<std::string> candidates;
    std::string expected;
  };
  // "/mirror" is appended to the chosen candidate without doubling a slash already there. If no
  // candidate qualifies, the prefix is empty and the result is "/mirror" at the root.
  const std::vector<row> rows = {
      {"missing then file then directory", {dir + "/missing", file, dir}, dir + "/mirror"},
      {"trailing slash kept single", {dir + "/"}, dir + "/mirror"},
      {"no candidates", {}, "/mirror"},
      {"none exists", {dir + "/missing", file}, "/mirror"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(default_directory(r.candidates), r.expected) << "case: " << r.name;
  }
  // Only after the loop, because the candidates are looked up on disk while it runs.
  std::filesystem::remove_all(dir);
}

TEST(SettingsTest, CandidatesStartWithTmpdir) {
  const char* old = std::getenv("TMPDIR");
  // Copied before the environment is changed, since the pointer from getenv may no longer be valid
  // after setenv or unsetenv.
  const std::string saved = old ? old : "";
  // The last argument 1 overwrites a value that is already set; with 0 an existing TMPDIR would
  // stay and the check on c[0] would fail.
  setenv("TMPDIR", "/some/where", 1);
  const std::vector<std::string> c = default_directory_candidates();
  // Fatal on purpose: the lines below index three elements.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "/some/where");
  EXPECT_EQ(c[1], "/var/tmp");
  EXPECT_EQ(c[2], "/tmp");
  unsetenv("TMPDIR");
  // Without TMPDIR its place is left out, not filled with an empty string, so two candidates
  // remain.
  EXPECT_EQ(default_directory_candidates().size(), 2u);
  // The environment is shared by the whole process, so the old value is put back for later tests.
  // If there was none, the variable stays unset.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(SettingsTest, TidyingAndTrimming) {
  struct row {
    const char* in;
    const char* tidy;
    const char* trimmed;
  };
  const std::vector<row> rows = {
      {"example.com http://x.org/a", "http://example.com\r\nhttp://x.org/a\r\n",
       "example.com http://x.org/a"},
      {"a.com\r\n\r\nb.com  ", "http://a.com\r\nhttp://b.com\r\n", "a.com\r\n\r\nb.com"},
      {"\r\n  \n", "", ""},
      {"file:/tmp/x", "file:/tmp/x\r\n", "file:/tmp/x"},
      {"https://x", "https://x\r\n", "https://x"},
      {"secure.example.com\nhttps://x.org:8443/a HTTPS://Y.ORG/",
       "http://secure.example.com\r\nhttps://x.org:8443/a\r\nHTTPS://Y.ORG/\r\n",
       "secure.example.com\nhttps://x.org:8443/a HTTPS://Y.ORG/"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(tidy_url_list(r.in), r.tidy) << "input: " << r.in;
    // Works on the raw input, not on the tidied text, so the two functions are checked
    // independently.
    EXPECT_EQ(trim_trailing_blanks(r.in), r.trimmed) << "input: " << r.in;
  }
}

}  // namespace
}  // namespace quenwick
