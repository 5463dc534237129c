// The usage text line by line: the help users read must not drift.  The
// first five pages are fixed to the byte; of the sixth, the examples'
// shape and the closing banner.
#include "engine/options/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace corvane {
namespace {

using testing::read_stream;

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const char* const banner = "Corvane/1.16 [Sep 26 1998] (Linkvane lib/1.15)\n";

// Pages 1 to 5 for the program name "prog".
const char* const pages[] = {
    "Corvane/1.16 [Sep 26 1998] (Linkvane lib/1.15)\n"
    "usage: prog [-aABcC[number]dDeEfFgIjJ[number]KlLm[number]M[number]nNOpP[number]qQr[number]"
    "R[number]StTUvwWzZ] <URLs> [+<URLs>] [-<URLs>]\n"
    "with options listed below: (* is the default value)\n"
    "  w *mirror with automatic wizard\n"
    "  W  semi-automatic mirror with help-wizard (asks questions)\n"
    "  g  just get files (saved in the current directory)\n"
    "  rN recurse get with limited link depth of N - does not use the wizard\n"
    "\n"
    "     a  *stay on the same adress\n"
    "     d   stay on the same principal domain\n"
    "     l   stay on the same location (.com, etc.)\n"
    "     e   go everywhere on the web\n"
    "\n"
    "  n   get non-html files 'near' an html file (ex: an image located outside)\n"
    "  t   test all URLs (even forbidden ones)\n"
    "\n"
    "  S   stay on the same directory\n"
    "  D  *can only go down into subdirs\n"
    "  U   can only go to upper directories\n"
    "  B   can both go up&down into the directory structure\n"
    "\n",

    "  NN  name conversion type (0 *original structure 1,2,3 html/data in one directory)\n"
    "\n"
    "  LN  long names (L1 *long names / L0 8-3 conversion)\n"
    "\n"
    "  K   keep original links (e.g. http://www.example.com/docs/page.html) (K0 *relative link)\n"
    "\n"
    "  pN  priority mode: (* p3)\n"
    "      0 just scan, don't save anything (for checking links)\n"
    "      1 save only html files\n"
    "      2 save only non html files\n"
    "     *3 save all files\n"
    "      7 get html files before, then treat other files\n"
    "\n"
    "  cN  number of multiple connections (*c8)\n"
    "\n"
    "  O   path for mirror/logfiles+cache (-O path_mirror[,path_cache_and_logfiles])\n"
    "\n"
    "  P   proxy use (-P url:port)\n"
    "\n"
    "  F   user-agent field (-F \"user-agent name\")\n"
    "\n",

    "  mN maximum file length for a non-html file\n"
    "  mN,N'                  for non html (N) and html (N')\n"
    "  MN maximum overall size that can be uploaded/scanned\n"
    "\n"
    "  EN Maximum mirror time in seconds (60=1 minute, 3600=1 hour)\n"
    "\n"
    "  TN timeout, number of seconds after a non-responding link is shutdown\n"
    "\n"
    "  JN traffic jam control, minimum transfert rate (bytes/seconds) tolerated for a link\n"
    "\n"
    "  HN host is abandonned if: 0=never, 1=timeout, 2=slow, 3=timeout or slow\n"
    "\n"
    "  j *parse Java Classes (j0 don't parse)\n"
    "\n"
    "  I *make an index (I0 don't make)\n"
    "\n"
    "  C *create/use a cache for updates and retries (C0 no cache)\n"
    "\n",

    "  q  quiet mode (no questions)\n"
    "\n"
    "  Q  log quiet mode (no log)\n"
    "  v  verbose screen mode\n"
    "  f *log file mode\n"
    "\n"
    "  z  extra infos log\n"
    "  Z  debug log\n"
    "\n",

    "special shortcuts:\n"
    "--mirror   <URLs> *make a mirror of site(s) \n"
    "--get      <URLs>  get the files indicated, do not seek other URLs\n"
    "--spider   <URLs>  spider site(s), to test links (reports Errors & Warnings)\n"
    "--update   <URLs>  update a mirror, without confirmation\n"
    "--skeleton <URLs>  make a mirror, but gets only html files\n"
    "\n",
};

TEST(Usage, PagedTextPageByPage) {
  std::FILE* out = std::tmpfile();
  std::FILE* in = std::tmpfile();
  std::fputs("a\nb\nc\nd\ne\nf\n", in);
  std::rewind(in);
  const int last = show_usage("prog", true, out, in);
  const std::string text = read_stream(out);
  std::fclose(out);
  std::fclose(in);

  std::string expected;
  for (int page = 0; page < 5; ++page) {
    expected += pages[page];
    expected += "\nMORE.. q to quit\nPage " + std::to_string(page + 2) + "\n\n";
  }
  ASSERT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(last, static_cast<int>(std::string("Page 7\n\n").size()));

  // Page 6: four examples of three lines each, then the banner and one
  // credit line, then the last prompt.
  std::string page_6 = text.substr(expected.size());
  const std::string tail = "\nMORE.. q to quit\nPage 7\n\n";
  ASSERT_GE(page_6.size(), tail.size());
  EXPECT_EQ(page_6.substr(page_6.size() - tail.size()), tail);
  page_6.resize(page_6.size() - tail.size());
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < page_6.size();) {
    const std::size_t end = page_6.find('\n', at);
    ASSERT_NE(end, std::string::npos) << page_6;
    lines.push_back(page_6.substr(at, end + 1 - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 14u) << page_6;
  const char* const means[] = {"means:   mirror site ", "means:   mirror the two sites together",
                               "means get all files starting from ", "runs the spider on "};
  for (int example = 0; example < 4; ++example) {
    SCOPED_TRACE(example);
    EXPECT_EQ(lines[example * 3].rfind("example: prog ", 0), 0u);
    EXPECT_EQ(lines[example * 3 + 1].rfind(means[example], 0), 0u);
    EXPECT_EQ(lines[example * 3 + 2], "\n");
  }
  EXPECT_TRUE(ends_with(lines[1], " and only this site\n")) << lines[1];
  EXPECT_EQ(lines[4], "means:   mirror the two sites together (with shared links)\n");
  EXPECT_NE(lines[6].find(" -er6"), std::string::npos);
  EXPECT_TRUE(ends_with(lines[7],
                        ", with 6 link-depth, and possibility of going everywhere on the web\n"))
      << lines[7];
  EXPECT_NE(lines[9].find(" --spider -P "), std::string::npos);
  EXPECT_TRUE(ends_with(lines[10], " using a proxy\n")) << lines[10];
  EXPECT_EQ(lines[12], banner);
  EXPECT_GT(lines[13].size(), 1u);
}

TEST(Usage, UnpagedTextEndsWithTheCreditLine) {
  std::FILE* out = std::tmpfile();
  const int last = show_usage("prog", false, out, nullptr);
  const std::string text = read_stream(out);
  std::fclose(out);
  std::string expected;
  for (const char* page : pages) expected += page;
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(text.find("MORE.."), std::string::npos);
  const std::size_t credit = text.rfind(banner) + std::string(banner).size();
  EXPECT_EQ(last, static_cast<int>(text.size() - credit));
  EXPECT_EQ(text.back(), '\n');
}

TEST(Usage, ProgramNameIsNeverAFormat) {
  std::FILE* out = std::tmpfile();
  (void)show_usage("a%sb%n", false, out, nullptr);
  const std::string text = read_stream(out);
  std::fclose(out);
  EXPECT_NE(text.find("usage: a%sb%n [-aAB"), std::string::npos);
  EXPECT_NE(text.find("example: a%sb%n www."), std::string::npos);
}

}  // namespace
}  // namespace corvane
