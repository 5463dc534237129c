// The pipeline with page_requisites: what a page needs to display is taken
// outside the directory and scope rules but not past the filters, and a
// page taken only for display (or at the end of the link depth) records
// its own requisites and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/links/pipeline.h"
#include "engine/links/pipeline_test_support.h"

namespace corvane {
namespace {

using testing::pipeline_fixture;
using entries = std::vector<std::string>;

struct requisite_case {
  std::string page;
  bool page_requisites;
  std::string copy;
  entries recorded;
  std::string line;  // a log line the case must write
};

class PipelineRequisitesTest : public pipeline_fixture {
 protected:
  void SetUp() override {
    pipeline_fixture::SetUp();
    options.scope_mode = {scope_rule::same_address, false};
  }

  // The page 'h/a/b/p.html', its own scope root (so that '/common/' is
  // above it), at depth, scanned on a fresh table.
  scan_outcome scan_page_in_a_b(const std::string& body, int depth = 5) {
    make_table(100);
    const int page = add_entry("h", "/a/b/p.html", "m/h/a/b/p.html", depth, 0);
    table->entries[static_cast<std::size_t>(page)]->scope_root = page;
    return scan_at(page, body);
  }

  template <std::size_t N>
  void check(const requisite_case (&cases)[N]) {
    for (const requisite_case& c : cases) {
      SCOPED_TRACE("page: " + c.page + (c.page_requisites ? " with" : " without") +
                   " page_requisites");
      options.page_requisites = c.page_requisites;
      ASSERT_EQ(scan_page_in_a_b(c.page), scan_outcome::completed);
      EXPECT_EQ(page_copy_text(), c.copy);
      EXPECT_EQ(new_entries(), c.recorded);
      const std::string log = log_text();
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
  }
};

// Without the wizard: the directory rules and the address scope refuse
// requisites only when page_requisites is off; links to pages stay
// refused either way.
TEST_F(PipelineRequisitesTest, RequisitesPassTheDirectoryAndScopeRules) {
  options.wizard_mode = wizard_level::none;
  const requisite_case cases[] = {
      {"<link rel=stylesheet href=/common/s.css>", true, "<link rel=stylesheet href=../../common/s.css>",
       {"h /common/s.css -> m/h/common/s.css"},
       "page requisite link kept: at h file /common/s.css\r\n"},
      {"<link rel=stylesheet href=/common/s.css>", false, "<link rel=stylesheet href=http://h/common/s.css>", {},
       "upper link canceled: at h file /common/s.css\r\n"},
      {"<img src=http://o.xx:8080/i.gif>", true, "<img src=../../../o.xx_8080/i.gif>",
       {"o.xx:8080 /i.gif -> m/o.xx_8080/i.gif"},
       "page requisite link kept: at o.xx:8080 file /i.gif\r\n"},
      {"<img src=http://o.xx:8080/i.gif>", false, "<img src=http://o.xx:8080/i.gif>", {},
       "External: at o.xx:8080 file /i.gif\r\n"},
      {"<body background=\"../../bg.png\">", true, "<body background=\"../../bg.png\">",
       {"h /bg.png -> m/h/bg.png"}, "page requisite link kept: at h file /bg.png\r\n"},
      {"<a href=/common/x.html>", true, "<a href=http://h/common/x.html>", {},
       "upper link canceled: at h file /common/x.html\r\n"},
      {"<a href=http://o.xx/i.gif>", true, "<a href=http://o.xx/i.gif>", {},
       "External: at o.xx file /i.gif\r\n"},
      // Inside the scope a requisite is taken as any link, without a line.
      {"<img src=i.gif>", true, "<img src=i.gif>", {"h /a/b/i.gif -> m/h/a/b/i.gif"},
       "Record: at h file /a/b/i.gif -> m/h/a/b/i.gif\r\n"},
  };
  check(cases);
}

// With the automatic wizard, which refuses other hosts as ambiguous.
TEST_F(PipelineRequisitesTest, TheWizardTakesRequisitesItWouldRefuse) {
  options.wizard_mode = wizard_level::automatic;
  const requisite_case cases[] = {
      {"<link rel=stylesheet href=/common/s.css>", true, "<link rel=stylesheet href=../../common/s.css>",
       {"h /common/s.css -> m/h/common/s.css"},
       "(wizard) page requisite link taken: at h in file /a/b/p.html link h/common/s.css\r\n"},
      {"<img src=//o.xx/i.gif>", true, "<img src=../../../o.xx/i.gif>",
       {"o.xx /i.gif -> m/o.xx/i.gif"},
       "(wizard) page requisite link taken: at h in file /a/b/p.html link o.xx/i.gif\r\n"},
      {"<img src=//o.xx/i.gif>", false, "<img src=http://o.xx/i.gif>", {},
       "(wizard) ambiguous forbidden link: at h in file /a/b/p.html link o.xx/i.gif\r\n"},
      {"<a href=//o.xx/q.html>", true, "<a href=http://o.xx/q.html>", {},
       "(wizard) ambiguous forbidden link: at h in file /a/b/p.html link o.xx/q.html\r\n"},
  };
  check(cases);
}

int questions_asked = 0;
const char* count_question(void*, const char*, const char*) {
  ++questions_asked;
  return "";
}

TEST_F(PipelineRequisitesTest, TheSemiAutomaticWizardDoesNotAskAboutRequisites) {
  shell_hooks hooks;
  hooks.ask_link = count_question;
  use_hooks(hooks);
  options.wizard_mode = wizard_level::semi_automatic;
  options.page_requisites = true;
  questions_asked = 0;
  ASSERT_EQ(scan_page_in_a_b("<img src=//o.xx/i.gif><link rel=stylesheet href=/common/s.css>"),
            scan_outcome::completed);
  EXPECT_EQ(questions_asked, 0);
  EXPECT_EQ(new_entries(), (entries{"o.xx /i.gif -> m/o.xx/i.gif",
                                    "h /common/s.css -> m/h/common/s.css"}));
  ASSERT_EQ(scan_page_in_a_b("<a href=//o.xx/q.html>"), scan_outcome::completed);
  EXPECT_EQ(questions_asked, 1);
  EXPECT_EQ(new_entries(), entries{});
}

// The file-type rule and the filter lists judge requisites as any link.
TEST_F(PipelineRequisitesTest, FiltersAndTheFileTypeStillRefuseRequisites) {
  options.wizard_mode = wizard_level::automatic;
  options.page_requisites = true;
  struct filter_case {
    const char* refuse_pattern;  // or null
    const char* accept_pattern;  // or null
    bool refuse_by_default;
    bool other_files;
    entries recorded;
    const char* line;
  };
  const filter_case cases[] = {
      {"h/common/*", nullptr, false, true, {"o.xx /i.gif -> m/o.xx/i.gif"},
       "(wizard) explicit forbidden link: at h in file /a/b/p.html link h/common/s.css\r\n"},
      {"o.xx*", nullptr, false, true, {"h /common/s.css -> m/h/common/s.css"},
       "(wizard) explicit forbidden link: at h in file /a/b/p.html link o.xx/i.gif\r\n"},
      {nullptr, "*.css", true, true, {"h /common/s.css -> m/h/common/s.css"},
       "(wizard) range forbidden link: at h in file /a/b/p.html link o.xx/i.gif\r\n"},
      {nullptr, nullptr, false, false, {}, "non-html file ignored at o.xx : /i.gif\r\n"},
  };
  for (const filter_case& c : cases) {
    SCOPED_TRACE(std::string("refuse ") + (c.refuse_pattern ? c.refuse_pattern : "-") +
                 " accept " + (c.accept_pattern ? c.accept_pattern : "-"));
    ASSERT_TRUE(refuse.allocate(options.max_filters));
    ASSERT_TRUE(accept.allocate(options.max_filters));
    if (c.refuse_pattern) {
      ASSERT_TRUE(refuse.add(c.refuse_pattern));
    }
    if (c.accept_pattern) {
      ASSERT_TRUE(accept.add(c.accept_pattern));
    }
    options.refuse_by_default = c.refuse_by_default;
    options.priority.other = c.other_files;
    ASSERT_EQ(scan_page_in_a_b("<img src=//o.xx/i.gif><link rel=stylesheet href=/common/s.css>"),
              scan_outcome::completed);
    EXPECT_EQ(new_entries(), c.recorded);
    const std::string log = log_text();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
}

// A requisite gets depth 0 on a page of any depth; a page at depth 0
// (taken for display, or at the end of the depth) records its requisites
// and never its other links, which point to the crawl's copy when it has
// the document and to the web otherwise.
TEST_F(PipelineRequisitesTest, APageWithoutDepthFollowsOnlyItsRequisites) {
  options.wizard_mode = wizard_level::none;
  options.scope_mode = {scope_rule::everywhere, false};
  const std::string body =
      "<base href=/a/b/><a href=x.html><img src=i.gif><a href=http://h/a/b/known.html>"
      "<link rel=stylesheet href=s.css>";
  struct depth_case {
    bool page_requisites;
    int depth;
    std::string copy;
    entries recorded;
    std::vector<int> depths;
  };
  const entries all = {"h /a/b/ -> m/h/a/b/index.html", "h /a/b/x.html -> m/h/a/b/x.html",
                       "h /a/b/i.gif -> m/h/a/b/i.gif", "h /a/b/s.css -> m/h/a/b/s.css"};
  const std::string followed =
      "<base ><a href=x.html><img src=i.gif><a href=known.html><link rel=stylesheet href=s.css>";
  const depth_case cases[] = {
      {true, 0,
       "<base ><a href=http://h/a/b/x.html><img src=i.gif><a href=known.html>"
       "<link rel=stylesheet href=s.css>",
       {"h /a/b/i.gif -> m/h/a/b/i.gif", "h /a/b/s.css -> m/h/a/b/s.css"},
       {0, 0}},
      {true, 3, followed, all, {2, 2, 0, 0}},
      {false, 3, followed, all, {2, 2, 2, 2}},
  };
  for (const depth_case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) +
                 (c.page_requisites ? " with" : " without") + " page_requisites");
    options.page_requisites = c.page_requisites;
    make_table(100);
    add_entry("h", "/a/b/known.html", "m/h/a/b/known.html", 1, 0);
    const int page = add_entry("h", "/a/b/p.html", "m/h/a/b/p.html", c.depth, 0);
    ASSERT_EQ(scan_at(page, body), scan_outcome::completed);
    EXPECT_EQ(page_copy_text(), c.copy);
    EXPECT_EQ(new_entries(3), c.recorded);
    std::vector<int> depths;
    for (int i = 3; i < table->count; ++i) depths.push_back(entry(i).depth);
    EXPECT_EQ(depths, c.depths);
  }
}

// A requisite met again as a link to a page raises its depth like any
// duplicate, so that the page is followed after all.
TEST_F(PipelineRequisitesTest, ALinkToARequisiteRaisesItsDepth) {
  options.wizard_mode = wizard_level::none;
  options.page_requisites = true;
  ASSERT_EQ(scan_page_in_a_b("<img src=f.html><a href=f.html>"),
            scan_outcome::completed);
  ASSERT_EQ(new_entries(), entries{"h /a/b/f.html -> m/h/a/b/f.html"});
  EXPECT_EQ(entry(2).depth, 4);
}

// A value read with its character references decoded goes back into the
// copy with "&" written as "&amp;": the page then reads the same address.
TEST_F(PipelineRequisitesTest, DecodedReferencesAreWrittenBackAsReferences) {
  options.wizard_mode = wizard_level::automatic;
  options.page_requisites = true;
  ASSERT_TRUE(refuse.add("o.xx*"));
  ASSERT_EQ(scan_page_in_a_b("<a href=\"http://o.xx/q?a=1&amp;b=2\">"
                             "<img src=\"/i/p.gif?a=1&amp;b=&#50;\">"),
            scan_outcome::completed);
  EXPECT_EQ(page_copy_text(),
            "<a href=\"http://o.xx/q?a=1&amp;b=2\"><img src=\"../../i/p.gif\">");
  EXPECT_EQ(new_entries(), entries{"h /i/p.gif?a=1&b=2 -> m/h/i/p.gif"});
}

}  // namespace
}  // namespace corvane
