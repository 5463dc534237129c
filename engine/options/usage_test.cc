// The usage text page by page against its golden files: the help users
// read must not drift.
#include "engine/options/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/files.h"
#include "tests/support/golden.h"

namespace corvane {
namespace {

using testing::golden;
using testing::read_stream;
using testing::usage_page;

TEST(Usage, PagedTextPageByPage) {
  std::FILE* out = std::tmpfile();
  std::FILE* in = std::tmpfile();
  std::fputs("a\nb\nc\nd\ne\nf\n", in);
  std::rewind(in);
  const int last = show_usage("prog", true, out, in);
  const std::string text = read_stream(out);
  std::fclose(out);
  std::fclose(in);

  // Each page, the prompt, the answer's page line.
  EXPECT_EQ(text, testing::paged_usage_text("prog"));
  EXPECT_EQ(last, static_cast<int>(std::string("Page 7\n\n").size()));
  // The banner opens the first page and comes back near the end.
  const std::string banner = golden("usage-banner.txt");
  EXPECT_EQ(usage_page(1).rfind(banner, 0), 0u);
  EXPECT_NE(usage_page(6).find("\n" + banner), std::string::npos);
}

TEST(Usage, UnpagedTextEndsWithTheCreditLine) {
  std::FILE* out = std::tmpfile();
  const int last = show_usage("prog", false, out, nullptr);
  const std::string text = read_stream(out);
  std::fclose(out);
  std::string expected;
  for (int page = 1; page <= 6; ++page) expected += usage_page(page);
  EXPECT_EQ(text, expected);
  const std::string banner = golden("usage-banner.txt");
  const std::size_t credit = text.rfind(banner) + banner.size();
  EXPECT_EQ(last, static_cast<int>(text.size() - credit));
  EXPECT_EQ(text.back(), '\n');
}

TEST(Usage, VersionLine) { EXPECT_EQ(version_line, golden("version-line.txt")); }

TEST(Usage, ProgramNameIsNeverAFormat) {
  std::FILE* out = std::tmpfile();
  (void)show_usage("a%sb%n", false, out, nullptr);
  const std::string text = read_stream(out);
  std::fclose(out);
  EXPECT_EQ(text, testing::usage_text("a%sb%n"));
  // The name stands in the usage line and in the four examples.
  // (A name no option's placeholder can be mistaken for.)
  const std::string named = testing::usage_text("PROGRAM");
  std::size_t names = 0;
  for (std::size_t p = named.find("PROGRAM "); p != std::string::npos;
       p = named.find("PROGRAM ", p + 1)) {
    ++names;
  }
  EXPECT_EQ(names, 5u);
}

}  // namespace
}  // namespace corvane
