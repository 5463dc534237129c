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

// A page of a megabyte or more has its copy written while it is made.
// Its links are rewritten as in a small page, and an update leaves it
// alone exactly when its file already holds the new copy: the comparison
// runs along the copy, so differences at either end and files longer or
// shorter than the copy must all be seen.
TEST_F(Crawl, LargePagesAreCopiedAndUpdatedLikeSmallOnes) {
  options.cache_mode = cache_use::update;
  const std::string links = "<a href=\"" + start("/t/x.html") + "\">x</a><a href=\"y.html\">y</a>";
  const std::string filler(1536 * 1024, 'f');
  const auto page = [&](const std::string& word, const std::string& fill) {
    return "<html>" + word + links + fill + links + word + "</html>";
  };
  const std::vector<std::string> names = {"same", "changed", "removed", "first-byte",
                                          "last-byte", "shorter", "longer"};
  std::string index;
  for (const std::string& n : names) index += "<a href=\"" + n + ".html\">" + n + "</a>";
  index += "<a href=\"small.html\">small</a>";
  server.serve("/index.html", http_reply("<html>" + index + "</html>"));
  for (const std::string& n : names) server.serve("/" + n + ".html", http_reply(page("AAAA", filler)));
  // The small twin of the large pages: the same links around one byte.
  server.serve("/small.html", http_reply(page("AAAA", "f")));
  server.serve("/t/x.html", http_reply("<html>x</html>"));
  server.serve("/y.html", http_reply("<html>y</html>"));
  ASSERT_EQ(run(start("/index.html")), 1);

  const std::string small_copy = read_file(saved("small.html"));
  ASSERT_NE(small_copy.find("AAAA"), std::string::npos);
  std::vector<fs::path> files;
  for (const std::string& n : names) {
    files.push_back(saved(n + ".html"));
    ASSERT_FALSE(files.back().empty()) << n;
    std::string copy = read_file(files.back());
    const std::size_t fill_at = copy.find(filler);
    ASSERT_NE(fill_at, std::string::npos) << n;
    copy.replace(fill_at, filler.size(), "f");
    EXPECT_EQ(copy, small_copy) << n;
    EXPECT_FALSE(fs::exists(files.back().string() + ".lkv-part")) << n;
  }

  const struct utimbuf old_times{1000000000, 1000000000};
  for (const fs::path& f : files) ASSERT_EQ(::utime(f.c_str(), &old_times), 0);
  server.serve("/changed.html", http_reply(page("BBBB", filler)));
  fs::remove(files[2]);
  const auto alter = [&](const fs::path& f, const auto& change) {
    std::string bytes = read_file(f);
    change(bytes);
    testing::write_file(f, bytes);
    ASSERT_EQ(::utime(f.c_str(), &old_times), 0);
  };
  alter(files[3], [](std::string& b) { b[0] = 'X'; });
  alter(files[4], [](std::string& b) { b.back() = 'X'; });
  alter(files[5], [](std::string& b) { b.pop_back(); });
  alter(files[6], [](std::string& b) { b += "more"; });
  std::rewind(log_);
  ASSERT_EQ(run(start("/index.html")), 1);

  const std::vector<bool> rewritten = {false, true, true, true, true, true, true};
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat st{};
    ASSERT_EQ(::stat(files[i].c_str(), &st), 0) << names[i];
    EXPECT_EQ(st.st_mtime != 1000000000, rewritten[i]) << names[i];
    std::string copy = read_file(files[i]);
    const std::size_t fill_at = copy.find(filler);
    ASSERT_NE(fill_at, std::string::npos) << names[i];
    copy.replace(fill_at, filler.size(), "f");
    std::string expected = small_copy;
    if (names[i] == "changed") {
      for (std::size_t at = expected.find("AAAA"); at != std::string::npos; at = expected.find("AAAA")) {
        expected.replace(at, 4, "BBBB");
      }
    }
    EXPECT_EQ(copy, expected) << names[i];
  }
  EXPECT_EQ(err.find("Unable to save"), std::string::npos) << err;
}

}  // namespace
}  // namespace corvane
