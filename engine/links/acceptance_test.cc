/*
 * Tests link acceptance through its effects: small pages are scanned through the shared pipeline
 * fixture, and the verdict is read from the entries added to the table, the log and error texts,
 * the page copy and the filter lists. Tables of cases drive one scan per row, and SetUp() runs
 * between rows because the log, options and lists would otherwise carry over. The question tests
 * bind a hook that plays the user, passing its answer and the link it was asked about through two
 * globals. Only read_link_answer() is called directly, without a scan.
 */
#include "engine/links/acceptance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/links/pipeline_test_support.h"
#include "engine/options/command_line.h"
#include "engine/record/shell_hooks.h"
#include "tests/support/fixture_server.h"
#include "tests/support/golden.h"

namespace corvane {
namespace {

using testing::pipeline_fixture;

// The modes in their designed numbers: wizard_mode and scope_mode as their
// enumerators, dir_moves as the letters S 0, D 1, U 2, B 3 set it, and
// priority as the number of option p.
struct rule_case {
  const char* name;
  // Cast unchecked to wizard_level in judge(), so a row must hold a real enumerator value. Rows
  // with 0 expect the plain "canceled" lines, rows with 2 the "(wizard)" ones.
  int wizard_mode;
  int scope_mode;
  int dir_moves;
  // Goes through priority_of_number(), not a cast. With 1 the rows refuse pic.gif as non-html but
  // still take "dir/" and "page", which have no extension to judge by.
  int priority;
  // Lets an image on a foreign host through where the scope refuses it; a foreign page stays
  // refused. The two "near:" rows with scope 0 differ only in i.gif against x.html.
  bool get_near;
  const char* page_address;
  const char* page_path;
  const char* root_path;  // path of the page's scope root; null: the start page
  // Pasted unescaped between the double quotes of an href, so it must not contain a double quote
  // itself. Relative links resolve against page_path.
  const char* link;
  bool accepted;
  const char* log_line;  // expected in the log, or null
  const char* no_line;   // must not be in the log, or null
};

// Turns one rule_case into a scan. Options are assigned before the scan because the rules read
// them while the page is being processed, and what the row does not set keeps the value the
// fixture gave it.
class AcceptanceTest : public pipeline_fixture {
 protected:
  // Scans a page holding one link; true when the link was accepted.
  bool judge(const rule_case& c) {
    // A fresh table for each row. Entry 0 already exists afterwards and serves as the start page.
    make_table(100);
    options.wizard_mode = static_cast<wizard_level>(c.wizard_mode);
    // The second member turns off the server test of refused links, so a refused row makes no HEAD
    // request to its made-up host.
    options.scope_mode = {static_cast<scope_rule>(c.scope_mode), false};
    // Splits the number into its two bits: 0 allows neither direction, 1 only down, 2 only up, 3
    // both.
    options.dir_moves = {.down = c.dir_moves % 2 == 1, .up = c.dir_moves >= 2};
    options.priority = priority_of_number(c.priority);
    options.get_near = c.get_near;
    // Index 0 is the start page, so a row without root_path is judged against the start page's
    // directory.
    int root = 0;
    if (c.root_path) root = add_entry(c.page_address, c.root_path, "m/root.html", 5, 0);
    // The root has to be added first, since the page entry takes the root's index as its last
    // argument.
    const int page = add_entry(c.page_address, c.page_path, "m/page.html", 5, root);
    // Counted after root and page are in, so only growth caused by the scan is seen as acceptance.
    // No row links to its own page or root.
    const int before = table->count;
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void.
    EXPECT_EQ(scan_at(page, std::string("<a href=\"") + c.link + "\">"), scan_outcome::completed);
    return table->count > before;
  }
};

TEST_F(AcceptanceTest, RulesInTheirOrder) {
  // Reading a row, "down allowed: lower": wizard 0, scope 7, moves 1 (down only), priority 3, near
  // off. The root /a/b/index.html sets the directory /a/b/, the link /a/b/c/x.html lies beneath
  // it, and so it is accepted. With moves 0 the same link is refused with a "lower link" line. Two
  // rows may repeat the same input when two log lines are expected, as with the ambiguous wizard
  // link, because a row holds only one log_line.
  const rule_case cases[] = {
      {"domain: same principal domain", 0, 1, 1, 3, 0, "web.alpha.xx", "/p.html", nullptr,
       "http://ftp.alpha.xx/x.html", true, nullptr, nullptr},
      {"domain: other domain", 0, 1, 1, 3, 0, "web.alpha.xx", "/p.html", nullptr,
       "http://web.beta.xx/x.html", false,
       "foreign domain link canceled: at web.beta.xx file /x.html\r\n", nullptr},
      {"domain: one dot only", 0, 1, 1, 3, 0, "web.alpha.xx", "/p.html", nullptr,
       "http://alpha.xx/x.html", false, nullptr, "canceled"},
      {"location: same", 0, 2, 1, 3, 0, "web.alpha.xx", "/p.html", nullptr,
       "http://web.beta.xx/x.html", true, nullptr, nullptr},
      {"location: other", 0, 2, 1, 3, 0, "web.alpha.xx", "/p.html", nullptr,
       "http://web.beta.yy/x.html", false,
       "foreign location link canceled: at web.beta.yy file /x.html\r\n", nullptr},
      {"scope 0 refuses silently", 0, 0, 1, 3, 0, "h", "/p.html", nullptr, "http://o/x.html",
       false, nullptr, "canceled"},
      {"scope 7: everywhere", 0, 7, 1, 3, 0, "h", "/p.html", nullptr, "http://o/x.html", true,
       nullptr, nullptr},
      {"down allowed: lower", 0, 7, 1, 3, 0, "h", "/a/b/p.html", "/a/b/index.html",
       "/a/b/c/x.html", true, nullptr, nullptr},
      {"down allowed: upper", 0, 7, 1, 3, 0, "h", "/a/b/p.html", "/a/b/index.html", "/a/x.html",
       false, "upper link canceled: at h file /a/x.html\r\n", nullptr},
      {"no moves: lower", 0, 7, 0, 3, 0, "h", "/a/b/p.html", "/a/b/index.html", "/a/b/c/x.html",
       false, "lower link canceled: at h file /a/b/c/x.html\r\n", nullptr},
      {"no moves: upper", 0, 7, 0, 3, 0, "h", "/a/b/p.html", "/a/b/index.html", "/a/x.html",
       false, "upper link canceled: at h file /a/x.html\r\n", nullptr},
      {"no moves: same directory", 0, 7, 0, 3, 0, "h", "/a/b/p.html", "/a/b/index.html",
       "/a/b/y.html", true, nullptr, nullptr},
      {"up only: upper counts as lower", 0, 7, 2, 3, 0, "h", "/a/b/p.html", "/a/b/index.html",
       "/a/x.html", false, "lower link canceled: at h file /a/x.html\r\n", "upper"},
      {"start page root: lower", 0, 7, 0, 3, 0, "h", "/p.html", nullptr, "/a/x.html", false,
       "lower link canceled: at h file /a/x.html\r\n", nullptr},
      {"start page root: top level", 0, 7, 0, 3, 0, "h", "/a/p.html", nullptr, "/x.html", true,
       nullptr, nullptr},
      {"start page root: dot path is upper", 0, 7, 1, 3, 0, "h", "/p.html", nullptr, "/.x.html",
       false, "upper link canceled: at h file /.x.html\r\n", nullptr},
      {"host letter case", 0, 0, 1, 3, 0, "H", "/p.html", nullptr, "http://h/x.html", true,
       nullptr, nullptr},
      {"html only: image", 0, 7, 1, 1, 0, "h", "/p.html", nullptr, "pic.gif", false,
       "non-html file ignored at h : /pic.gif\r\n", nullptr},
      {"html only: image in wizard mode", 2, 7, 1, 1, 0, "h", "/p.html", nullptr, "pic.gif",
       false, "non-html file ignored at h : /pic.gif\r\n", "(wizard)"},
      {"html only: directory", 0, 7, 1, 1, 0, "h", "/p.html", nullptr, "dir/", true, nullptr,
       nullptr},
      {"html only: no extension", 0, 7, 1, 1, 0, "h", "/p.html", nullptr, "page", true, nullptr,
       nullptr},
      {"near: image elsewhere", 0, 0, 1, 3, 1, "h", "/p.html", nullptr, "http://o/i.gif", true,
       nullptr, nullptr},
      {"near: page elsewhere", 0, 0, 1, 3, 1, "h", "/p.html", nullptr, "http://o/x.html", false,
       nullptr, nullptr},
      {"wizard: other host is ambiguous", 2, 7, 1, 3, 0, "h", "/p.html", nullptr,
       "http://o/x.html", false,
       "(wizard) ambiguous forbidden link: at h in file /p.html link o/x.html\r\n", nullptr},
      {"wizard: ambiguous gets the second line", 2, 7, 1, 3, 0, "h", "/p.html", nullptr,
       "http://o/x.html", false,
       "(wizard) cancelled foreign domain link: at h in file /p.html link o/x.html\r\n", nullptr},
      {"wizard: near image", 2, 0, 1, 3, 1, "h", "/p.html", nullptr, "http://o/i.gif", true,
       "(wizard) shared foreign domain link: at h in file /p.html link o/i.gif\r\n", nullptr},
      // http and https of one server are one site; the port is not.
      {"scheme: http link on an https page", 0, 0, 1, 3, 0, "https://h", "/p.html", nullptr,
       "http://h/x.html", true, nullptr, nullptr},
      {"scheme: https link on an http page", 0, 0, 1, 3, 0, "h", "/p.html", nullptr,
       "https://H:443/x.html", true, nullptr, nullptr},
      {"scheme: relative link on an https page", 0, 0, 1, 3, 0, "https://h", "/p.html", nullptr,
       "x.html", true, nullptr, nullptr},
      {"scheme: other https host", 0, 0, 1, 3, 0, "https://h", "/p.html", nullptr,
       "https://o/x.html", false, nullptr, "canceled"},
      {"scheme: other port", 0, 0, 1, 3, 0, "https://h", "/p.html", nullptr,
       "https://h:8443/x.html", false, nullptr, "canceled"},
      {"scheme: domain over both schemes", 0, 1, 1, 3, 0, "https://web.alpha.xx", "/p.html",
       nullptr, "http://ftp.alpha.xx/x.html", true, nullptr, nullptr},
      {"scheme: other https domain", 0, 1, 1, 3, 0, "web.alpha.xx", "/p.html", nullptr,
       "https://web.beta.xx/x.html", false,
       "foreign domain link canceled: at https://web.beta.xx file /x.html\r\n", nullptr},
      {"scheme: one dot only over https", 0, 1, 1, 3, 0, "https://web.alpha.xx", "/p.html",
       nullptr, "https://alpha.xx/x.html", false, nullptr, nullptr},
      {"scheme: location over https", 0, 2, 1, 3, 0, "https://web.alpha.xx", "/p.html", nullptr,
       "https://web.beta.xx/x.html", true, nullptr, nullptr},
      {"scheme: other location over https", 0, 2, 1, 3, 0, "https://web.alpha.xx", "/p.html",
       nullptr, "http://web.beta.yy/x.html", false,
       "foreign location link canceled: at web.beta.yy file /x.html\r\n", nullptr},
      {"scheme: lower on the other scheme", 0, 7, 0, 3, 0, "https://h", "/a/b/p.html",
       "/a/b/index.html", "http://h/a/b/c/x.html", false,
       "lower link canceled: at h file /a/b/c/x.html\r\n", nullptr},
      {"scheme: upper on the other scheme", 0, 7, 1, 3, 0, "h", "/a/b/p.html",
       "/a/b/index.html", "https://h/a/x.html", false,
       "upper link canceled: at https://h file /a/x.html\r\n", nullptr},
  };
  for (const rule_case& c : cases) {
    // Names the row in failures, including those raised inside judge().
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge(c), c.accepted);
    const std::string log = log_text();
    // The null checks are needed: std::string::find() must not be given a null pointer. A null
    // means the row makes no claim about the log.
    if (c.log_line) {
      EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    }
    if (c.no_line) {
      EXPECT_EQ(log.find(c.no_line), std::string::npos) << log;
    }
    // The log is shared by the rows: start each one empty.
    SetUp();
  }
}

TEST_F(AcceptanceTest, FilterListsInWizardMode) {
  options.wizard_mode = wizard_level::automatic;
  bool refuse_by_default = false;
  ASSERT_TRUE(add_filter_token("-*", accept, refuse, refuse_by_default));
  ASSERT_TRUE(add_filter_token("+*.gif", accept, refuse, refuse_by_default));
  ASSERT_TRUE(add_filter_token("+h/d/*.html", accept, refuse, refuse_by_default));
  ASSERT_TRUE(add_filter_token("-h/no/*", accept, refuse, refuse_by_default));
  // add_filter_token() reports the default through its last argument, so it must be copied into
  // the options before the scan for the wizard to see it.
  options.refuse_by_default = refuse_by_default;
  ASSERT_EQ(scan("<img src=a.gif><img src=b.png><a href=c.html><a href=/no/d.html>"),
            scan_outcome::completed);
  EXPECT_EQ(new_entries(), (std::vector<std::string>{"h /d/a.gif -> m/h/d/a.gif",
                                                     "h /d/c.html -> m/h/d/c.html"}));
  // The wording tells which rule refused: "range" for the default, "explicit" for a matching
  // pattern. The second wizard line says "foreign domain" even though these links are on the
  // page's own host.
  const std::string log = log_text();
  EXPECT_NE(log.find("(wizard) range forbidden link: at h in file /d/p.html link h/d/b.png\r\n"),
            std::string::npos);
  EXPECT_NE(
      log.find("(wizard) explicit forbidden link: at h in file /d/p.html link h/no/d.html\r\n"),
      std::string::npos);
  EXPECT_NE(
      log.find("(wizard) cancelled foreign domain link: at h in file /d/p.html link h/no/d.html\r\n"),
      std::string::npos);
  EXPECT_NE(
      log.find("(wizard) shared foreign domain link: at h in file /d/p.html link h/d/c.html\r\n"),
      std::string::npos);
}

// Two scans in sequence: the first, on entry 0, accepts the start address and adds a pattern for
// its directory; the second, on the page just added, shows that the pattern admits links below
// /dir/ and leaves the rest refused.
TEST_F(AcceptanceTest, StartAddressOpensItsDirectory) {
  options.wizard_mode = wizard_level::automatic;
  ASSERT_EQ(scan_at(0, "<PRIMARY=\"http://host/dir/index.html\">\n"), scan_outcome::completed);
  ASSERT_EQ(accept.count(), 1);
  EXPECT_STREQ(accept.pattern(0), "host/dir/*");
  EXPECT_EQ(log_text().find("foreign domain link"), std::string::npos);
  // Fatal on purpose: the next scan works on entry 1, which exists only if the start address was
  // accepted.
  ASSERT_EQ(table->count, 2);
  ASSERT_EQ(scan_at(1, "<a href=sub/a.html><a href=/other.html>"), scan_outcome::completed);
  // Lists only what the second scan added; the start address from the first scan is not in it.
  EXPECT_EQ(new_entries(), (std::vector<std::string>{"host /dir/sub/a.html -> m/host/dir/sub/a.html"}));
  EXPECT_NE(log_text().find("(wizard) ambiguous forbidden link: at host in file /dir/index.html "
                            "link host/other.html\r\n"),
            std::string::npos);
}

TEST_F(AcceptanceTest, TlsStartAddressOpensItsDirectoryOverBothSchemes) {
  options.wizard_mode = wizard_level::automatic;
  ASSERT_EQ(scan_at(0, "<PRIMARY=\"https://host/dir/index.html\">\n"), scan_outcome::completed);
  ASSERT_EQ(accept.count(), 1);
  EXPECT_STREQ(accept.pattern(0), "host/dir/*");
  ASSERT_EQ(table->count, 2);
  EXPECT_STREQ(entry(1).address, "https://host");
  ASSERT_EQ(scan_at(1, "<a href=sub/a.html><a href=http://host/dir/b.html><a href=/other.html>"),
            scan_outcome::completed);
  EXPECT_EQ(new_entries(), (std::vector<std::string>{
                               "https://host /dir/sub/a.html -> m/host/dir/sub/a.html",
                               "host /dir/b.html -> m/host/dir/b.html"}));
  EXPECT_NE(log_text().find("(wizard) ambiguous forbidden link: at https://host in file "
                            "/dir/index.html link https://host/other.html\r\n"),
            std::string::npos);
}

// The semi-automatic wizard's question, answered by a bound host.
const char* scripted_answer = nullptr;
// Holds the last link asked about, which lets a test tell whether a later link raised a question.
// It is a global that SetUp() does not touch, so rows clear it themselves.
std::string asked_link;
// Stands in for the user: records the link and returns the scripted answer, which may be null to
// mean no answer at all.
const char* answer_link(void*, const char*, const char* link) {
  asked_link = link;
  return scripted_answer;
}

struct answer_case {
  const char* answer;
  bool accepted;
  // The three accepting numbers widen step by step: 4 adds the link itself, 5 its directory, 6 its
  // host. The refusing numbers 0, 1 and 2 do the same in refuse_pattern, while 3 refuses and 9
  // accepts without adding anything.
  const char* accept_pattern;  // added to accept_filters, or null
  const char* refuse_pattern;  // added to refuse_filters, or null
  // A text that must occur in the output; the empty text demands that nothing is printed.
  const char* printed;         // on standard output
};

class LinkQuestionTest : public AcceptanceTest {
 protected:
  void SetUp() override {
    // The base set-up goes first; the hook and the wizard mode are then laid over the state it
    // prepares.
    AcceptanceTest::SetUp();
    shell_hooks hooks;
    hooks.ask_link = answer_link;
    use_hooks(hooks);
    options.wizard_mode = wizard_level::semi_automatic;
  }
};

TEST_F(LinkQuestionTest, EveryAnswer) {
  // 4294967300 is 2^32 + 4, so cutting it to 32 bits would give 4 and wrongly add a pattern. Held
  // at 2147483647 it is just another number, which accepts the link and adds none. "6\n" shows
  // that text after the digits is ignored.
  const answer_case cases[] = {
      {"", false, nullptr, "web.x.xx/a/b.html", ""},
      {nullptr, false, nullptr, "web.x.xx/a/b.html", ""},
      {"0", false, nullptr, "web.x.xx/a/b.html", ""},
      {"1", false, nullptr, "web.x.xx/a/*", ""},
      {"2", false, nullptr, "web.x.xx*", ""},
      {"3", false, nullptr, nullptr, ""},
      {"4", true, "web.x.xx/a/b.html", nullptr, ""},
      {"5", true, "web.x.xx/a/*", nullptr, ""},
      {"6\n", true, "web.x.xx*", nullptr, ""},
      {"9", true, nullptr, nullptr, ""},
      // Numbers past the range of int are other numbers, not "*" or "4".
      {"99999999999999999999", true, nullptr, nullptr, ""},
      {"4294967300", true, nullptr, nullptr, ""},
      {"*", false, nullptr, nullptr, ""},
      {"yes", true, nullptr, nullptr, "What did you say?\n"},
      {"!", true, nullptr, nullptr, "\nHERE:\nhttp://web.x.xx/a/b.html\">\n\n"},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(std::string("answer: ") + (c.answer ? c.answer : "(none)"));
    // Virtual, so it rebinds the hook and restores semi-automatic mode. Without it the row after
    // "*" would run in automatic mode and never be asked.
    SetUp();
    scripted_answer = c.answer;
    asked_link.clear();
    make_table(100);
    add_entry("h", "/d/p.html", "m/h/d/p.html", 5, 0);
    ::testing::internal::CaptureStdout();
    const scan_outcome outcome = scan_at(1, "<a href=\"http://web.x.xx/a/b.html\">");
    // Capture ends before the first fatal assertion, so a failing scan cannot leave standard
    // output captured for later tests.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(outcome, scan_outcome::completed);
    // The question joins host and path with a slash of its own, hence the double slash. The
    // patterns added to the lists have a single one.
    EXPECT_EQ(asked_link, "web.x.xx//a/b.html");
    // Two entries, the start page and the scanned page, exist before the scan; a third means the
    // link was taken.
    EXPECT_EQ(table->count > 2, c.accepted);
    EXPECT_EQ(printed.find(c.printed) == std::string::npos, false) << printed;
    // Finding an empty text succeeds in any string, so silence needs this separate check.
    if (c.printed[0] == '\0') {
      EXPECT_EQ(printed, "");
    }
    EXPECT_EQ(accept.count(), c.accept_pattern ? 1 : 0);
    // The count is tested again because EXPECT_EQ above does not stop the test, and pattern(0)
    // needs an entry to read.
    if (c.accept_pattern && accept.count() == 1) {
      EXPECT_STREQ(accept.pattern(0), c.accept_pattern);
    }
    EXPECT_EQ(refuse.count(), c.refuse_pattern ? 1 : 0);
    if (c.refuse_pattern && refuse.count() == 1) {
      EXPECT_STREQ(refuse.pattern(0), c.refuse_pattern);
    }
    // Only "*" may change the mode. A null answer is replaced by the empty text first, since
    // std::string cannot be built from a null pointer.
    EXPECT_EQ(options.wizard_mode, std::string(c.answer ? c.answer : "") == "*"
                                       ? wizard_level::automatic
                                       : wizard_level::semi_automatic);
    // Questions get no second wizard line.
    EXPECT_EQ(log_text().find("foreign domain link"), std::string::npos);
  }
}

TEST_F(LinkQuestionTest, QuestionText) {
  // Answer 3 refuses without touching either filter list, which leaves the question text as the
  // only thing to compare.
  scripted_answer = "3";
  ASSERT_EQ(scan("<a href=\"http://web.x.xx/a/b.html\">"), scan_outcome::completed);
  // The question about a link of page "h" to web.x.xx/a/b.html.
  EXPECT_EQ(std::string(host->prompt_text()), testing::golden("question-link.txt"));
}

TEST_F(LinkQuestionTest, StarStopsTheQuestions) {
  scripted_answer = "*";
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(scan("<a href=http://o/1.html><a href=http://o/2.html>"), scan_outcome::completed);
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(options.wizard_mode, wizard_level::automatic);
  // Still the first link: a second question would have overwritten it with "o//2.html". The second
  // link is decided by the automatic rules instead and logged as ambiguous.
  EXPECT_EQ(asked_link, "o//1.html");
  EXPECT_NE(log_text().find("(wizard) ambiguous forbidden link: at h in file /d/p.html link o/2.html"),
            std::string::npos);
}

TEST_F(LinkQuestionTest, PageAroundTheLink) {
  scripted_answer = "!";
  // 200 bytes before and 300 after exceed the window on both sides, so its size and not the page's
  // ends decides what is printed.
  const std::string before(200, 'b');
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(scan(before + "<a href=http://o/x.html>" + std::string(300, 'a')),
            scan_outcome::completed);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // 128 bytes before the link, the mark, then the rest of 256 bytes.
  const std::string shown = before.substr(72) + "<a href=";
  EXPECT_EQ(printed, shown.substr(shown.size() - 128) + "\nHERE:\n" + "http://o/x.html>" +
                         std::string(256 - 128 - 16, 'a') + "\n\n");
}

// Three refused links, three replies: a redirect rewrites the link in the page copy, a missing
// page is reported but keeps its address, and a 200 changes and reports nothing. None of them
// enters the table.
TEST_F(AcceptanceTest, RefusedLinksAreTestedOnTheServer) {
  testing::fixture_server server;
  const std::string host = server.host();
  server.serve("/moved.html", {"HTTP/1.0 302 Found\r\nLocation: http://" + host +
                               "/new.html\r\nContent-length: 0\r\n\r\n"});
  server.serve("/ok.html", testing::http_reply("", "text/html", 200));
  // Nothing outside the page's host, and test it.
  options.scope_mode = {scope_rule::same_address, true};
  ASSERT_EQ(scan("<a href=http://" + host + "/moved.html><a href=http://" + host +
                 "/missing.html><a href=http://" + host + "/ok.html>"),
            scan_outcome::completed);
  EXPECT_EQ(page_copy_text(), "<a href=http://" + host + "/new.html><a href=http://" + host +
                                  "/missing.html><a href=http://" + host + "/ok.html>");
  EXPECT_EQ(table->count, 2) << "tested links stay refused";
  const std::string errors = error_text();
  EXPECT_NE(errors.find("Link has '302' ("), std::string::npos) << errors;
  EXPECT_NE(errors.find(") at " + host + " in file /moved.html to link http://" + host +
                        "/new.html\r\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("Link Error 404 ("), std::string::npos) << errors;
  EXPECT_NE(errors.find(") in link " + host + "/missing.html (from h/d/p.html)\r\n"),
            std::string::npos)
      << errors;
  // A link that answers 200 leaves no trace in the error text.
  EXPECT_EQ(errors.find("/ok.html"), std::string::npos) << errors;
}

TEST(LinkAnswerTest, ReadsNumbersStarAndNothingElse) {
  struct row {
    const char* text;
    bool valid;
    int number;
  };
  // A digit must come first: "5 ok" reads as 5, but " 1" is rejected for its leading space.
  // 4294967300 is held at the largest int, so it can neither wrap to 4 nor turn into the -1 that
  // stands for "*".
  const row rows[] = {{"", true, 0}, {nullptr, true, 0}, {"12", true, 12}, {"5 ok", true, 5},
                      {"4294967300", true, 2147483647}, {"0004", true, 4},
                      {"*", true, -1}, {"!", false, 0}, {"x", false, 0}, {" 1", false, 0}};
  for (const row& r : rows) {
    int number = 0;
    EXPECT_EQ(read_link_answer(r.text, number), r.valid) << (r.text ? r.text : "(none)");
    // The number is compared only after a true return; the 0 in the rejected rows is a filler.
    if (r.valid) {
      EXPECT_EQ(number, r.number) << (r.text ? r.text : "(none)");
    }
  }
}

}  // namespace
}  // namespace corvane
