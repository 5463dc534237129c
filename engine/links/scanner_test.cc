#include "engine/links/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/links/scanner_reference.h"

namespace corvane {
namespace {

const char* kind_name(link_kind kind) {
  switch (kind) {
    case link_kind::plain_link: return "plain";
    case link_kind::base_link: return "base";
    case link_kind::code_link: return "code";
    case link_kind::codebase_link: return "codebase";
  }
  return "?";
}

// Collects what the walk reports, as "kind:text" words.
class recording_events : public scan_events {
 public:
  bool at_tag_open(const scan_state&) override { return true; }
  void at_examined(const scan_state&) override {}
  bool on_value(scan_state&, const found_value& value) override {
    found.push_back(std::string(kind_name(value.kind)) + ":" + value.link_text);
    return true;
  }
  std::vector<std::string> found;
};

std::vector<std::string> values_of(const std::string& page, bool start_page = false) {
  scan_state state;
  state.body = page;
  recording_events events;
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  EXPECT_TRUE(walk_page(state, start_page, options, events));
  return events.found;
}

struct walk_case {
  std::string page;
  std::vector<std::string> values;
};

TEST(ScannerTest, FindsValuesInTagsAndScripts) {
  const std::string v1024 = std::string(1023, 'a') + "b";
  const walk_case cases[] = {
      {"<a href=x.html>", {"plain:x.html"}},
      {"<A HREF = 'x.html'>", {"plain:x.html"}},
      {"<a href=\"x.html\">", {"plain:x.html"}},
      {"<a\thref\n=\n\"x.html\">", {"plain:x.html"}},
      {"<a xhref=x.html>", {}},
      {"<a href=page.html#part>", {"plain:page.html"}},
      {"<a href=#part>", {}},
      {"<a href=./././x.html>", {"plain:x.html"}},
      {"<a href=./>", {}},
      {"<a href=\"\">", {}},
      {"<a href=a\x80z.html>", {"plain:a"}},
      {"<a href=x.cgi?a=1&b=%20:c>", {"plain:x.cgi?a=1&b=%20:c"}},
      // The value ends at ">", which is not examined: the text after it
      // is still scanned as part of the tag.
      {"<a href=x.html>text src=y.gif</a>", {"plain:x.html", "plain:y.gif"}},
      {"<a href=\"x.html\">text src=y.gif</a>", {"plain:x.html"}},
      {"<img src=a.gif lowsrc=b.gif dynsrc=c.avi>", {"plain:a.gif", "plain:b.gif", "plain:c.avi"}},
      {"<body background=\"bg.jpg\">", {"plain:bg.jpg"}},
      {"<base href=\"http://h/a/b.html\">", {"base:http://h/a/b.html"}},
      {"<applet code=A.class codebase=cls/>", {"code:A.class", "codebase:cls/"}},
      {"<object codebase=cls/ code=A.class>", {"plain:A.class"}},
      {"<!-- <link href=old.css> -->", {"plain:old.css"}},
      {"<meta http-equiv=refresh content='0; URL=next.html'>", {"plain:next.html"}},
      {"text href=x.html <b>", {}},
      // Scripts: the tag's own src is not examined; the three forms are.
      {"<script src=lib.js></script>", {}},
      {"<script>document.write('<img src=w.gif>');</script>", {"plain:w.gif"}},
      {"<script>document.write(\"<a href=\\\"e.html\\\">\");</script>", {"plain:e.html"}},
      {"<script>location.href = \"h.html\";</script>", {"plain:h.html"}},
      {"<script>img.src = 's.gif';\n</script>", {"plain:s.gif"}},
      {"<script>img.src = 's.gif'\nx.src='t.gif'  \r</script>", {"plain:s.gif", "plain:t.gif"}},
      {"<script>img.src = 's.gif' + x;</script>", {}},
      {"<script>location.href = \"h.html\"</script>", {}},
      {"<script>document.write('<img src=w.gif>'</script>", {}},
      {"<script>document.write('<img src=w.gif>\n');</script>", {}},
      // Inside a script "<" and ">" are text; the block ends at "/script".
      {"<script>x = '<a href=in.html>';</script><a href=out.html>", {"plain:out.html"}},
      {"<script>x=1;< /SCRIPT ><a href=out.html>", {"plain:out.html"}},
      {"<script>x=1;</scriptx><a href=out.html>", {"plain:out.html"}},
      {"<script>x=1;/script<a href=in.html>", {}},
      {"<a href=", {}},
      {"<a href=x.html", {"plain:x.html"}},
      {"<a href=" + v1024 + ">", {"plain:" + v1024}},
      {"<a href=" + v1024 + "c>", {}},
  };
  for (const walk_case& c : cases) {
    EXPECT_EQ(values_of(c.page), c.values) << "page: " << c.page;
  }
}

// An empty quoted value is empty: skipping its opening quote must not
// run on through the closing one into the next attribute or statement.
TEST(ScannerTest, EmptyQuotedValuesGiveNothing) {
  const walk_case cases[] = {
      {"<a href=\"\" class=x>", {}},
      {"<img src='' alt=\"\"><a href=y.html>", {"plain:y.html"}},
      {"<a href= \"\"title=t>", {}},
      // Other quotes inside a value's quotes are still skipped.
      {"<a href=\"'x.html'\">", {"plain:x.html"}},
      {"<a href=\" x.html\">", {"plain:x.html"}},
      {"<script>img.src = \"\";\nx.src='t.gif';</script>", {"plain:t.gif"}},
      {"<script>location.href = '';</script>", {}},
      {"<script>document.write('<a href=\\\"\\\" title=t>');</script>", {}},
  };
  for (const walk_case& c : cases) {
    EXPECT_EQ(values_of(c.page), c.values) << "page: " << c.page;
  }
}

TEST(ScannerTest, TooLongValueResumesAfterOffset1025) {
  // The byte at offset 1025 is skipped; the href right after it is found.
  const std::string page = "<a href=" + std::string(1025, 'a') + "x href=y.html>";
  EXPECT_EQ(values_of(page), std::vector<std::string>{"plain:y.html"});
}

TEST(ScannerTest, StartPageGivesOnlyPrimaryMarkers) {
  const std::string page =
      "<PRIMARY=\"http://a.xx/\">\n<PRIMARY=\"http://b.xx/d/\">\n<a href=no.html>\n";
  EXPECT_EQ(values_of(page, true),
            (std::vector<std::string>{"plain:http://a.xx/", "plain:http://b.xx/d/"}));
}

// Logs every event with the walk's state.  Asking for every examined
// position makes the walk look at each byte inside tags one by one; not
// asking lets it pass over the bytes where no name can begin.  Both must
// report the same tags and values.
class state_log_events : public scan_events {
 public:
  explicit state_log_events(bool examine) : examine_(examine) {}
  bool at_tag_open(const scan_state& state) override {
    log.push_back("tag@" + std::to_string(state.cursor));
    return true;
  }
  void at_examined(const scan_state&) override {}
  bool examines_positions() const override { return examine_; }
  bool on_value(scan_state& state, const found_value& value) override {
    char line[128];
    std::snprintf(line, sizeof line, "%s name@%zu value@%zu-%zu cursor@%zu script%d,%d:",
                  kind_name(value.kind), value.name_start, value.value_start, value.value_end,
                  state.cursor, state.in_script, state.in_script_string);
    log.push_back(line + std::string(value.link_text));
    return true;
  }
  std::vector<std::string> log;

 private:
  bool examine_;
};

std::vector<std::string> event_log(const std::string& page, bool examine) {
  scan_state state;
  state.body = page;
  state_log_events events(examine);
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  EXPECT_TRUE(walk_page(state, false, options, events));
  return events.log;
}

TEST(ScannerTest, PassingOverTagBytesFindsWhatTheByteWalkFinds) {
  static const char* const pieces[] = {
      "<", ">", " ", "\t", "\n", "=", "\"", "'", "`", "/", "\\", "#", "x", "a.html", "S",
      "href", "HREF", "src", "Src", "lowsrc", "background", "url", "URL", "code", "codebase",
      "dynsrc", "script", "SCRIPT", "/script", "< /script >", "applet", "base", "<!--", "-->",
      "document.write(", ".href", ".src", ");", ";", "\r", "\x80", "d", "c", "h", "u", "l", "b",
      "hrefs", "xsrc", "<a ", "<base ", "<applet ", "<script>", "</script>", "<img ",
      // Long runs where nothing can begin, so that stops fall anywhere in
      // a block of bytes and at its edges.
      "class", "span", "Title", "xxxxxxxxxxxxxxxxxxxxxxx", "0123456789-_.,;:!?()[]{}",
      "aeiougkmnpqrtvwxyz", "ZZZZZZZZZZZZZZZZZ",
  };
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(1, 120);
  int values = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string page;
    for (int n = length(random); n > 0; --n) page += pieces[pick(random)];
    const std::vector<std::string> byte_walk = event_log(page, true);
    EXPECT_EQ(event_log(page, false), byte_walk) << "page: " << page;
    values += static_cast<int>(byte_walk.size());
  }
  // The pages are rich enough to give many tags and values.
  EXPECT_GT(values, 20000);
}

TEST(ScannerTest, MatchHelpers) {
  EXPECT_EQ(match_attribute("<a href = x", 3, "HREF"), 6u);
  EXPECT_EQ(match_attribute("<axhref=x", 4, "href"), 0u);
  EXPECT_EQ(match_attribute("href=x", 0, "href"), 0u);
  EXPECT_EQ(match_attribute("<a href", 3, "href"), 0u);
  EXPECT_NE(match_keyword("<script>", 1, "script"), 0);
  EXPECT_EQ(match_keyword("<scripts>", 1, "script"), 0);
  EXPECT_NE(match_keyword("<script", 1, "script"), 0);
  EXPECT_NE(tag_name_is("< Script src=x>", 0, "script"), 0);
  EXPECT_NE(tag_name_is("</script>", 0, "/script"), 0);
  EXPECT_EQ(tag_name_is("<scriptx>", 0, "script"), 0);
  EXPECT_EQ(tag_name_is("<", 0, "a"), 0);
}

// The comparisons below run the walk in use and the walk as it was before
// its fast paths on the same pages and require the same calls, in the same
// order, with the same state and values.  Sanitizer builds compare fewer
// pages, as they walk many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t comparison_scale = 16;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t comparison_scale = 16;
#else
constexpr std::size_t comparison_scale = 1;
#endif
#else
constexpr std::size_t comparison_scale = 1;
#endif

// A spread of the HTML pages under root, about budget bytes in all: every
// n-th page in name order.  Empty when root is missing.
std::vector<std::pair<std::string, std::string>> sample_pages(const char* root,
                                                              std::size_t budget) {
  std::vector<std::pair<std::string, std::uintmax_t>> names;
  std::error_code error;
  std::uintmax_t total = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error) || it->path().extension() != ".html") continue;
    const std::uintmax_t size = it->file_size(error);
    if (error) continue;
    names.emplace_back(it->path().string(), size);
    total += size;
  }
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, std::string>> pages;
  if (names.empty()) return pages;
  const std::size_t step = static_cast<std::size_t>(total / budget) + 1;
  for (std::size_t i = 0; i < names.size(); i += step) {
    std::ifstream in(names[i].first, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    pages.emplace_back(names[i].first, text.str());
  }
  return pages;
}

const std::vector<std::pair<std::string, std::string>>& documentation_pages() {
  static const std::vector<std::pair<std::string, std::string>> pages = [] {
    auto all = sample_pages("/usr/share/cppreference/doc/html", (24u << 20) / comparison_scale);
    auto python = sample_pages("/usr/share/doc/python3.11/html", (8u << 20) / comparison_scale);
    all.insert(all.end(), python.begin(), python.end());
    return all;
  }();
  return pages;
}

// Wanted tags as the pipeline has them: "/", "h", "H" and "!" after "<",
// and of the closing tags only those going on with "h" or "H".
const tag_open_filter& few_tags() {
  static const tag_open_filter table = [] {
    tag_open_filter t;
    for (char c : {'/', 'h', 'H', '!'}) t.second[static_cast<unsigned char>(c)] = true;
    for (char c : {'h', 'H'}) t.after_slash[static_cast<unsigned char>(c)] = true;
    t.narrow_closing = true;
    return t;
  }();
  return table;
}

TEST(ScannerTest, WalkMatchesTheReferenceOnDocumentationPages) {
  const auto& pages = documentation_pages();
  if (pages.empty()) GTEST_SKIP() << "no documentation set installed";
  std::size_t n = 0;
  for (const auto& [name, page] : pages) {
    for (int mode = 0; mode < 3; ++mode) {
      EXPECT_EQ(reference_scan::compare_walks(page, mode, 0), "") << name;
    }
    // A walk ended early by its events, somewhere in the page.
    EXPECT_EQ(reference_scan::compare_walks(page, 0, 1 + (n * 7919) % 400), "") << name;
    // Events that want only some tags.
    EXPECT_EQ(reference_scan::compare_walks(page, static_cast<int>(n % 3), 0, &few_tags()),
              "")
        << name;
    ++n;
  }
}

// Pages made of the pieces the walk cares about, of random bytes, and of
// mutated stretches of real pages, so that every kind of stop falls at
// every place of the stretches the walk marks at once and at their edges.
std::string random_page(std::mt19937& random) {
  static const char* const pieces[] = {
      "<", ">", " ", "\t", "\n", "\r", "=", "\"", "'", "`", "/", "\\", "#", ".", "x", "a.html",
      "S", "href", "HREF", "hReF", "src", "Src", "lowsrc", "background", "url", "URL", "code",
      "codebase", "CODEBASE", "dynsrc", "script", "SCRIPT", "/script", "< /script >", "applet",
      "base", "<!--", "<!-", "-->", "document.write(", ".write (", ".href", ".href=", ".src",
      ".src=", "x.src = 'i.gif';", ");", ";", "\x80", "\xff", "d", "c", "h", "u", "l", "b", "s",
      "hr", "sc", "co", "lo", "ba", "dy", "ur", "hrefs", "xsrc", "<a ", "<base ", "<applet ",
      "<script>", "</script>", "<img ", "<a href=\"", "\" ", "primary", "PRIMARY=", "<primary=",
      "title", "<title>", "class", "span", "xxxxxxxxxxxxxxxxxxxxxxx", "0123456789-_.,;:!?()[]{}",
      "aeiougkmnpqrtvwxyz", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", "./", "../", "\\'", "\\\"",
  };
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> length(1, 160);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string page;
  if (kind(random) == 1) {
    // A script with write calls, whose strings hold quotes, escaped
    // quotes and attributes.
    static const char* const script_pieces[] = {
        "document.write('", "document.write(\"", "'", "\"", "\\'", "\\\"", "');", "\");",
        ")", ";", " ", "\n", "<a href=", "<img src=\\'", "i.gif", "\\' alt=x>", " href=\\\"",
        "h.html", "x.href = '", "y.src = \"", "s.gif", "'\n", "\" ;", "</script>", "/", ".",
        "</a>", "codebase=", "url=", "w", "<", ">",
    };
    std::uniform_int_distribution<std::size_t> pick_script(0, std::size(script_pieces) - 1);
    page = kind(random) < 5 ? "<script>" : "<SCRIPT language=js>";
    for (int n = length(random); n > 0; --n) page += script_pieces[pick_script(random)];
    return page;
  }
  const auto& real = documentation_pages();
  if (kind(random) == 0 && !real.empty()) {
    const std::string& source = real[random() % real.size()].second;
    const std::size_t size = std::min<std::size_t>(source.size(), 64 + random() % 4000);
    page = source.substr(random() % (source.size() - size + 1), size);
    for (int n = kind(random); n > 0 && !page.empty(); --n) {
      page[random() % page.size()] = static_cast<char>(byte(random));
    }
    return page;
  }
  for (int n = length(random); n > 0; --n) {
    if (kind(random) == 0) {
      page += static_cast<char>(byte(random));
    } else {
      page += pieces[pick(random)];
    }
  }
  return page;
}

TEST(ScannerTest, WalkMatchesTheReferenceOnRandomPages) {
  std::mt19937 random(20261223);
  for (std::size_t round = 0; round < 30000 / comparison_scale; ++round) {
    const std::string page = random_page(random);
    for (int mode = 0; mode < 3; ++mode) {
      const std::string difference = reference_scan::compare_walks(page, mode, 0);
      ASSERT_EQ(difference, "") << "page: " << page;
    }
    ASSERT_EQ(reference_scan::compare_walks(page, static_cast<int>(round % 3), 1 + round % 13), "")
        << "page: " << page;
    ASSERT_EQ(reference_scan::compare_walks(page, static_cast<int>(round % 3), round % 5,
                                            &few_tags()),
              "")
        << "page: " << page;
  }
}

}  // namespace
}  // namespace corvane
