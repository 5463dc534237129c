// Whole crawls over an earlier copy: unchanged pages keep their files and
// dates, changed and missing ones are written again, and a second run
// continues from the cache.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "tests/support/crawl_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture, its counters and helpers.
using namespace testing;

TEST_F(Crawl, UnchangedPageKeepsItsFileDate) {
  options.cache_mode = cache_use::update;
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  server.serve("/a.html", http_reply("<html>first</html>"));
  ASSERT_EQ(run(start("/index.html")), 1);
  const fs::path index = saved("index.html");
  const fs::path a = saved("a.html");
  ASSERT_FALSE(index.empty());
  ASSERT_FALSE(a.empty());
  // Date both files back; a rewrite would give them the present time.
  const struct utimbuf old_times{1000000000, 1000000000};
  ASSERT_EQ(::utime(index.c_str(), &old_times), 0);
  ASSERT_EQ(::utime(a.c_str(), &old_times), 0);
  server.serve("/a.html", http_reply("<html>second</html>"));
  std::rewind(log_);
  ASSERT_EQ(run(start("/index.html")), 1);
  struct stat st{};
  ASSERT_EQ(::stat(index.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_NE(st.st_mtime, 1000000000);
  EXPECT_NE(read_file(a).find("second"), std::string::npos);
}

TEST_F(Crawl, UpdateLeavesUnchangedPagesAndRewritesChangedAndMissingOnes) {
  // Pages whose files are there and unchanged, changed on the server (some
  // keeping their length), changed on disk, or removed, in a mixed order:
  // each is left alone exactly when its file already holds the new copy.
  options.cache_mode = cache_use::update;
  const std::vector<std::string> names = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"};
  std::string links;
  for (const std::string& n : names) links += "<a href=\"" + n + ".html\">" + n + "</a>";
  server.serve("/index.html", http_reply("<html>" + links + "</html>"));
  for (const std::string& n : names) server.serve("/" + n + ".html", http_reply("<html>AAAA " + n + "</html>"));
  ASSERT_EQ(run(start("/index.html")), 1);
  std::vector<fs::path> files;
  for (const std::string& n : names) {
    files.push_back(saved(n + ".html"));
    ASSERT_FALSE(files.back().empty()) << n;
  }
  const struct utimbuf old_times{1000000000, 1000000000};
  for (const fs::path& f : files) ASSERT_EQ(::utime(f.c_str(), &old_times), 0);
  // p2 and p5 removed; p3 changed with the same length, p6 longer; p8
  // altered on disk.
  fs::remove(files[1]);
  fs::remove(files[4]);
  server.serve("/p3.html", http_reply("<html>BBBB p3</html>"));
  server.serve("/p6.html", http_reply("<html>longer p6</html>"));
  {
    std::string bytes = read_file(files[7]);
    ASSERT_NE(bytes.find("AAAA"), std::string::npos);
    bytes.replace(bytes.find("AAAA"), 4, "ZZZZ");
    testing::write_file(files[7], bytes);
    ASSERT_EQ(::utime(files[7].c_str(), &old_times), 0);
  }
  std::rewind(log_);
  ASSERT_EQ(run(start("/index.html")), 1);
  const std::vector<std::string> expected_text = {"AAAA p1", "AAAA p2",   "BBBB p3",
                                                  "AAAA p4", "AAAA p5",   "longer p6",
                                                  "AAAA p7", "AAAA p8"};
  const std::vector<bool> rewritten = {false, true, true, false, true, true, false, true};
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat st{};
    ASSERT_EQ(::stat(files[i].c_str(), &st), 0) << names[i];
    EXPECT_EQ(st.st_mtime != 1000000000, rewritten[i]) << names[i];
    EXPECT_NE(read_file(files[i]).find(expected_text[i]), std::string::npos) << names[i];
  }
  EXPECT_EQ(err.find("Unable to save"), std::string::npos) << err;
}

TEST_F(Crawl, SecondRunContinuesFromTheCache) {
  server.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a><img src=\"p.gif\"></html>"));
  server.serve("/a.html", http_reply("<html>a</html>"));
  server.serve("/p.gif", http_reply("GIF-BYTES", "image/gif"));
  ASSERT_EQ(run(start("/index.html")), 1);
  const std::string first_page = read_file(saved("index.html"));
  fs::remove(saved("p.gif"));
  ASSERT_EQ(run(start("/index.html")), 1);
  // Everything came from the cache of the first run, the removed file too.
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(read_file(saved("p.gif")), "GIF-BYTES");
  EXPECT_EQ(read_file(saved("index.html")), first_page);
}

}  // namespace
}  // namespace corvane
