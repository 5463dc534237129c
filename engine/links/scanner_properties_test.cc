// Properties of the page walk on many pages: generated tag soup and the
// pages of the documentation sets installed on the machine.  Every value
// is the page's own bytes at its place; the events do not change when
// text stands in front of the page (the walk's steps then fall elsewhere),
// when bytes follow the page in memory, when only links are looked for
// instead of every position, when the events want only some tags, or when
// the events end the walk early.  Pages are walked in buffers of exactly
// their size, so a sanitizer build catches any read past them.  The walk
// for page requisites has the same properties, on pages rich in what it
// looks for; the walk for links keeps its own on those pages too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/links/scan_walk_test_support.h"
#include "tests/support/files.h"

namespace corvane {
namespace {

using walk_check::walk_mode;
using walk_check::walk_setup;

// Sanitizer builds walk many times slower: they check fewer pages.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t scale = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t scale = 8;
#else
constexpr std::size_t scale = 1;
#endif
#else
constexpr std::size_t scale = 1;
#endif

constexpr walk_mode all_modes[] = {walk_mode::links, walk_mode::every_position,
                                   walk_mode::start_page};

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
    pages.emplace_back(names[i].first, testing::read_file(names[i].first));
  }
  return pages;
}

const std::vector<std::pair<std::string, std::string>>& documentation_pages() {
  static const std::vector<std::pair<std::string, std::string>> pages = [] {
    auto all = sample_pages("/usr/share/cppreference/doc/html", (6u << 20) / scale);
    auto python = sample_pages("/usr/share/doc/python3.11/html", (4u << 20) / scale);
    all.insert(all.end(), python.begin(), python.end());
    return all;
  }();
  return pages;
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
      ".src=", "x.src = 'i.gif';", ");", ";", "\x80", "\xff", "\x01", "&", "d", "c", "h", "u",
      "l", "b", "s", "hr", "sc", "co", "lo", "ba", "dy", "ur", "hrefs", "xsrc", "<a ", "<base ",
      "<applet ", "<script>", "</script>", "<img ", "<a href=\"", "\" ", "primary", "PRIMARY=",
      "<primary=", "title", "<title>", "class", "span", "xxxxxxxxxxxxxxxxxxxxxxx",
      "0123456789-_.,;:!?()[]{}", "aeiougkmnpqrtvwxyz", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ",
      "./", "../", "\\'", "\\\"", "</h1>", "<H2>", "</a>",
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

TEST(ScannerProperties, GeneratedPages) {
  std::mt19937 random(20261223);
  std::size_t values = 0;
  for (std::size_t round = 0; round < 20000 / scale; ++round) {
    const std::string page = random_page(random);
    for (const walk_mode mode : all_modes) {
      walk_setup setup;
      setup.mode = mode;
      const walk_check::walk_record record = walk_check::record_walk(page, setup);
      for (const auto& e : record.events) values += e.is_value ? 1 : 0;
      ASSERT_EQ(walk_check::check_events(page, setup, record), "")
          << walk_check::mode_name(mode) << ", page: " << page;
      ASSERT_EQ(walk_check::check_trailing_bytes(page, setup), "")
          << walk_check::mode_name(mode) << ", page: " << page;
    }
    ASSERT_EQ(walk_check::check_modes_agree(page, {}), "") << "page: " << page;
    walk_setup setup;
    setup.mode = all_modes[round % 3];
    ASSERT_EQ(walk_check::check_wanted(page, setup, walk_check::few_tags()), "")
        << walk_check::mode_name(setup.mode) << ", page: " << page;
    if (round % 4 == 0) {
      ASSERT_EQ(walk_check::check_stops(page, setup), "")
          << walk_check::mode_name(setup.mode) << ", page: " << page;
      ASSERT_EQ(walk_check::check_shifts(page, setup, 70), "")
          << walk_check::mode_name(setup.mode) << ", page: " << page;
    }
  }
  // The pages are rich enough to give many values.
  EXPECT_GT(values, 20000 / scale);
}

TEST(ScannerProperties, DocumentationPages) {
  const auto& pages = documentation_pages();
  if (pages.empty()) GTEST_SKIP() << "no documentation set installed";
  std::size_t values = 0;
  std::size_t n = 0;
  for (const auto& [name, page] : pages) {
    for (const walk_mode mode : all_modes) {
      walk_setup setup;
      setup.mode = mode;
      const walk_check::walk_record record = walk_check::record_walk(page, setup);
      for (const auto& e : record.events) values += e.is_value ? 1 : 0;
      EXPECT_EQ(walk_check::check_events(page, setup, record), "")
          << walk_check::mode_name(mode) << ", " << name;
    }
    EXPECT_EQ(walk_check::check_modes_agree(page, {}), "") << name;
    walk_setup setup;
    setup.mode = all_modes[n % 3];
    EXPECT_EQ(walk_check::check_wanted(page, setup, walk_check::few_tags()), "") << name;
    EXPECT_EQ(walk_check::check_trailing_bytes(page, setup), "") << name;
    EXPECT_EQ(walk_check::check_shifts(page, setup, 70, 23), "") << name;
    // Every shift on a stretch of the page, cut anywhere.
    const std::size_t size = std::min<std::size_t>(page.size(), 3000);
    const std::string stretch = page.substr((n * 7919) % (page.size() - size + 1), size);
    EXPECT_EQ(walk_check::check_shifts(stretch, setup, 70), "") << name;
    // Ended early by its events, somewhere in the page.
    setup.stop_at = 1 + (n * 7919) % 400;
    const walk_check::walk_record cut = walk_check::record_walk(page, setup);
    EXPECT_EQ(walk_check::check_events(page, setup, cut), "") << name;
    ++n;
    if (HasFailure()) return;
  }
  EXPECT_GT(values, n);
}

// Pages made of the pieces the walk for requisites looks for, mixed with
// the pieces of random_page.
std::string requisite_page(std::mt19937& random) {
  static const char* const pieces[] = {
      "<img ", "<source ", "<video ", "<object ", "<link ", "<image ", "<use ", "<script ",
      "<style>", "</style>", "</STYLE >", "<style media=x>", "srcset=", "srcset=\"", "poster=",
      "data=", "xlink:href=", "style=", "style=\"", "rel=", "rel=stylesheet ", "rel='icon' ",
      "href=", "src=", "a.png", " 2x", " 300w", ",", ", ", "(", ")", "url(", "URL(", "url('",
      "url(\"", "@import ", "@import '", "/*", "*/", "\\", "\\)", "\\41 ", "&amp;", "&#47;",
      "&#x2F;", "&lt;", "&quot;", "&", "&#", ";", "#", "'", "\"", " ", "\n", ">", "<", "/",
      "</script>", "x.css", "m.js", "}", "{", "background:", "@", "import", "x",
  };
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> length(1, 120);
  std::string page;
  for (int n = length(random); n > 0; --n) {
    if (kind(random) == 0) {
      page += random_page(random).substr(0, 40);
    } else {
      page += pieces[pick(random)];
    }
  }
  return page;
}

TEST(ScannerProperties, RequisitePages) {
  std::mt19937 random(20261225);
  std::size_t requisites = 0;
  for (std::size_t round = 0; round < 6000 / scale; ++round) {
    const std::string page = requisite_page(random);
    for (const bool with_requisites : {true, false}) {
      for (const walk_mode mode : all_modes) {
        walk_setup setup;
        setup.mode = mode;
        setup.requisites = with_requisites;
        const walk_check::walk_record record = walk_check::record_walk(page, setup);
        for (const auto& e : record.events) requisites += e.requisite ? 1 : 0;
        ASSERT_EQ(walk_check::check_events(page, setup, record), "")
            << walk_check::mode_name(mode) << ", requisites " << with_requisites << ", page: " << page;
        ASSERT_EQ(walk_check::check_trailing_bytes(page, setup), "")
            << walk_check::mode_name(mode) << ", requisites " << with_requisites << ", page: " << page;
      }
      walk_setup setup;
      setup.requisites = with_requisites;
      ASSERT_EQ(walk_check::check_modes_agree(page, setup), "")
          << "requisites " << with_requisites << ", page: " << page;
      setup.mode = all_modes[round % 3];
      ASSERT_EQ(walk_check::check_wanted(page, setup, walk_check::few_tags()), "")
          << "requisites " << with_requisites << ", page: " << page;
      if (round % 4 == 0) {
        ASSERT_EQ(walk_check::check_stops(page, setup), "")
            << "requisites " << with_requisites << ", page: " << page;
        ASSERT_EQ(walk_check::check_shifts(page, setup, 70), "")
            << "requisites " << with_requisites << ", page: " << page;
      }
    }
    // The page as a style sheet.
    walk_setup sheet;
    sheet.style_sheet = true;
    ASSERT_EQ(walk_check::check_events(page, sheet, walk_check::record_walk(page, sheet)), "")
        << "style sheet: " << page;
    ASSERT_EQ(css_check::check_css(page), "") << "style sheet: " << page;
  }
  EXPECT_GT(requisites, 1000 / scale);
}

TEST(ScannerProperties, RequisiteDocumentationPages) {
  const auto& pages = documentation_pages();
  if (pages.empty()) GTEST_SKIP() << "no documentation set installed";
  std::size_t n = 0;
  for (const auto& [name, page] : pages) {
    walk_setup setup;
    setup.requisites = true;
    setup.mode = n % 2 ? walk_mode::links : walk_mode::every_position;
    const walk_check::walk_record record = walk_check::record_walk(page, setup);
    EXPECT_EQ(walk_check::check_events(page, setup, record), "") << name;
    EXPECT_EQ(walk_check::check_modes_agree(page, setup), "") << name;
    EXPECT_EQ(walk_check::check_trailing_bytes(page, setup), "") << name;
    EXPECT_EQ(walk_check::check_shifts(page, setup, 70, 23), "") << name;
    const std::size_t size = std::min<std::size_t>(page.size(), 2000);
    const std::string stretch = page.substr((n * 7919) % (page.size() - size + 1), size);
    EXPECT_EQ(walk_check::check_shifts(stretch, setup, 70, 7), "") << name;
    ++n;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace corvane
