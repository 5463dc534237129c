// The manual page of corvane against the program: every option letter and
// every shortcut that the usage text describes has an entry of its own in
// the page, and the page names the version the program prints, so that
// the two cannot drift apart.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the usage text describes: the letters that begin a line of their
// own ("  w *mirror ...", "     a  *stay ...", "  mN,N' ..."), and the
// shortcuts of its "special shortcuts" page ("--mirror   <URLs> ...")
// with the web options after them ("--ca-certificate=FILE ...").
struct described {
  std::set<char> letters;
  std::set<std::string> shortcuts;
};

described usage_items(const std::string& usage) {
  static const std::regex letter_line(R"(^ {2,5}\*?([A-Za-z])(N[^ ]*)? )");
  static const std::regex shortcut_line(R"(^--([a-z-]+)[ =])");
  described d;
  std::smatch m;
  for (const std::string& line : lines_of(usage)) {
    if (std::regex_search(line, m, letter_line)) d.letters.insert(m[1].str()[0]);
    if (std::regex_search(line, m, shortcut_line)) d.shortcuts.insert(m[1].str());
  }
  return d;
}

// The entries of the manual page: the first word of each tag line (the
// line after ".TP") when it is an option in bold, "\-X..." or "\-\-name".
described page_entries(const std::string& page) {
  static const std::regex shortcut_tag(R"(^\.BI? \\-\\-((?:[a-z]|\\-)+))");
  static const std::regex letter_tag(R"(^\.BI? \\-([A-Za-z]))");
  described d;
  const std::vector<std::string> lines = lines_of(page);
  std::smatch m;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i - 1] != ".TP") continue;
    if (std::regex_search(lines[i], m, shortcut_tag)) {
      d.shortcuts.insert(std::regex_replace(m[1].str(), std::regex(R"(\\-)"), "-"));
    } else if (std::regex_search(lines[i], m, letter_tag)) {
      d.letters.insert(m[1].str()[0]);
    }
  }
  return d;
}

class ManPage : public corvane::testing::temp_dir_test {
 protected:
  ManPage() : temp_dir_test("man") {}

  std::string corvane_output(const std::vector<std::string>& args) {
    const corvane::testing::run_result r =
        corvane::testing::run_corvane(args, dir_, "", std::chrono::seconds(20));
    EXPECT_FALSE(r.timed_out);
    return r.output;
  }

  const std::string page_ = corvane::testing::read_file(CORVANE_BINARY_DIR "/doc/corvane.1");
};

TEST_F(ManPage, HasAnEntryForEveryOptionOfTheUsageText) {
  ASSERT_FALSE(page_.empty()) << "no manual page in the build tree";
  const described usage = usage_items(corvane_output({"-h"}));
  // The usage text's letter lines, its five shortcuts, its eleven web
  // options and its six login options, read as such.
  ASSERT_GE(usage.letters.size(), 30u);
  ASSERT_EQ(usage.shortcuts.size(), 22u);
  const described page = page_entries(page_);
  for (char letter : usage.letters) {
    EXPECT_EQ(page.letters.count(letter), 1u) << "no entry for -" << letter;
  }
  for (const std::string& name : usage.shortcuts) {
    EXPECT_EQ(page.shortcuts.count(name), 1u) << "no entry for --" << name;
  }
  // And the options beside the usage text.
  for (const char* name : {"help", "version"}) {
    EXPECT_EQ(page.shortcuts.count(name), 1u) << "no entry for --" << name;
  }
}

TEST_F(ManPage, NamesTheVersionThatTheProgramPrints) {
  ASSERT_FALSE(page_.empty()) << "no manual page in the build tree";
  std::smatch m;
  const std::string version_line = corvane_output({"--version"});
  ASSERT_TRUE(std::regex_match(version_line, m, std::regex("Corvane version ([0-9.]+)\n")))
      << version_line;
  const std::string title = ".TH CORVANE 1 \"\" \"Corvane " + m[1].str() + "\" \"User Commands\"\n";
  EXPECT_NE(page_.find(title), std::string::npos) << page_.substr(0, page_.find(".SH"));
  EXPECT_EQ(page_.find('@'), std::string::npos) << "a variable was left unfilled";
}

}  // namespace
