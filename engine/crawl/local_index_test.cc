// The local index, driven position by position as the scanner drives it.
#include "engine/crawl/local_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/options/command_line.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

const std::string header =
    "<HTML>\r\n"
    "<!-- Mirror and index made by Corvane/1.16 QK&ZB'98 -->\r\n"
    "<HEAD>\r\n<TITLE>Local index</TITLE>\r\n</HEAD>\r\n<BODY><H1 ALIGN=Center>"
    "<U>Index of locally available sites:</U></H1>\r\n<BR>\r\n<BR><BR>\r\n";
const std::string footer =
    "<BR>\r\n<BR>\r\n<BR>\r\n</BODY>\r\n"
    "<I><SMALL><SMALL>Mirror and index made by Corvane/1.16 QK&ZB'98</SMALL></SMALL></I>\r\n"
    "<!-- Mirror and index made by Corvane/1.16 QK&ZB'98 -->\r\n"
    "<!-- Thanks for using Corvane! -->\r\n"
    "</HTML>\r\n";

class LocalIndex : public testing::temp_dir_test {
 protected:
  LocalIndex() : temp_dir_test("index") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    fresh();
    mirror_ = dir_.string() + "/m/";
    std::snprintf(options_.mirror_path, sizeof options_.mirror_path, "%s", mirror_.c_str());
  }

  // The positions inside tags, as the scanner examines them.
  void feed(local_index& index, const std::string& page, int depth, const std::string& save) {
    bool in_tag = false;
    for (std::size_t i = 0; i < page.size(); ++i) {
      if (page[i] == '<') {
        in_tag = true;
      } else if (page[i] == '>') {
        in_tag = false;
      } else if (in_tag) {
        index.examine(page, i, depth, save.c_str());
      }
    }
  }
  // A fresh directory: the made directories must forget what they held.
  void fresh() {
    fs::remove_all(dir_);
    made_.forget();
  }
  std::string index_text() const { return read_file(mirror_ + "index.html"); }

  std::string mirror_;
  made_directories made_;
  mirror_options options_;
};

TEST_F(LocalIndex, TitleLines) {
  const struct {
    const char* page;
    const char* line;  // what the index gets, "" for nothing
  } rows[] = {
      {"<html><body>no title</body></html>", ""},
      {"<title>Ten chars!   \t</title>", "<A HREF=\"site/p.html\">Ten chars!</A><BR>\r\n"},
      {"<TITLE>  \r\n Spaced</TITLE>", "<A HREF=\"site/p.html\">Spaced</A><BR>\r\n"},
      {"<title></title>", "<A HREF=\"site/p.html\">site/p.html</A><BR>\r\n"},
      {"<title>   </title>", "<A HREF=\"site/p.html\">site/p.html</A><BR>\r\n"},
      {"<title>no end", ""},
      {"<title", ""},
  };
  for (const auto& r : rows) {
    fresh();
    {
      local_index index(made_, options_, 5);
      feed(index, r.page, 5, mirror_ + "site/p.html");
    }
    if (r.line[0] == '\0') {
      const bool exists = fs::exists(mirror_ + "index.html");
      // A title tag without its text still opens the index.
      if (exists) {
        EXPECT_EQ(index_text(), header + footer) << r.page;
      }
    } else {
      EXPECT_EQ(index_text(), header + r.line + footer) << r.page;
    }
  }
}

TEST_F(LocalIndex, LongTitlesAreLeftOut) {
  const struct {
    std::size_t length;
    bool listed;
  } rows[] = {{255, true}, {256, false}, {300, false}};
  for (const auto& r : rows) {
    fresh();
    {
      local_index index(made_, options_, 1);
      feed(index, "<title>" + std::string(r.length, 'T') + "</title>", 1, mirror_ + "a.html");
    }
    EXPECT_EQ(index_text().find(std::string(r.length, 'T')) != std::string::npos, r.listed)
        << r.length;
  }
}

TEST_F(LocalIndex, DeeperPageFinishesAndLaterTitlesAreIgnored) {
  local_index index(made_, options_, 3);
  feed(index, "<title>One</title>", 3, mirror_ + "h/one.html");
  feed(index, "<title>Two</title><title>Again</title>", 3, mirror_ + "h/two.html");
  EXPECT_EQ(index.progress(), index_progress::open);
  feed(index, "<b>", 2, mirror_ + "h/deep.html");
  EXPECT_EQ(index.progress(), index_progress::finished);
  feed(index, "<title>Three</title>", 3, mirror_ + "h/three.html");
  EXPECT_EQ(index_text(), header +
                              "<A HREF=\"h/one.html\">One</A><BR>\r\n"
                              "<A HREF=\"h/two.html\">Two</A><BR>\r\n"
                              "<A HREF=\"h/two.html\">Again</A><BR>\r\n" +
                              footer);
}

TEST_F(LocalIndex, ClosingTitleAndDeeperPageBeforeAnyTitle) {
  local_index index(made_, options_, 3);
  // "</title" is preceded by "/": no second line.
  feed(index, "<b></title>", 3, mirror_ + "x.html");
  EXPECT_FALSE(index.is_created());
  feed(index, "<b>", 1, mirror_ + "deep.html");
  index.finish();
  EXPECT_FALSE(fs::exists(mirror_ + "index.html"));
}

// A deeper page ends the index even before any title was found: a
// first-level page met later (a retry at the end of the table) starts no
// index of its own.
TEST_F(LocalIndex, DeeperPageBeforeAnyTitleEndsTheIndex) {
  local_index index(made_, options_, 3);
  feed(index, "<b>", 2, mirror_ + "deep.html");
  EXPECT_EQ(index.progress(), index_progress::finished);
  feed(index, "<title>Late</title>", 3, mirror_ + "late.html");
  index.finish();
  EXPECT_FALSE(fs::exists(mirror_ + "index.html"));
}

TEST_F(LocalIndex, HrefsAreEncoded) {
  {
    local_index index(made_, options_, 2);
    feed(index, "<title>Q</title>", 2, mirror_ + "s/a \"b\"#c.html");
  }
  EXPECT_NE(index_text().find("<A HREF=\"s/a%20%22b%22%23c.html\">Q</A>"), std::string::npos)
      << index_text();
}

TEST_F(LocalIndex, OffWithoutMakeIndexOrWithoutSavingPages) {
  const struct {
    bool make_index;
    int priority;  // the number of option p
  } rows[] = {{false, 3}, {true, 2}, {true, 0}};
  for (const auto& r : rows) {
    fresh();
    options_.make_index = r.make_index;
    options_.priority = priority_of_number(r.priority);
    {
      local_index index(made_, options_, 2);
      feed(index, "<title>Q</title>", 2, mirror_ + "a.html");
    }
    EXPECT_FALSE(fs::exists(mirror_ + "index.html"))
        << "make_index " << r.make_index << " priority " << r.priority;
  }
}

TEST_F(LocalIndex, IndexThatDoesNotReachItsFileIsReported) {
  // A link at the name (to a device that takes no byte): the index is
  // never written through it, and says so once.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_directories(mirror_);
  fs::create_symlink("/dev/full", mirror_ + "index.html");
  std::FILE* error_log = std::tmpfile();
  ASSERT_NE(error_log, nullptr);
  options_.error_log = error_log;
  {
    local_index index(made_, options_, 2);
    feed(index, "<title>Q</title>", 2, mirror_ + "a.html");
    ASSERT_TRUE(index.is_created());
    index.finish();
    EXPECT_EQ(index.progress(), index_progress::finished);
  }
  // Reported once: the finished index is not closed again.
  EXPECT_EQ(testing::read_stream(error_log), "Unable to save file " + mirror_ + "index.html\r\n");
  std::fclose(error_log);
}

TEST_F(LocalIndex, FileThatCannotTakeItsNameFailsOnce) {
  // The index is written beside its name and takes it when finished: a
  // directory at the name makes that fail, once, and stays as it was.
  fs::create_directories(fs::path(mirror_) / "index.html" / "x");
  std::FILE* error_log = std::tmpfile();
  ASSERT_NE(error_log, nullptr);
  options_.error_log = error_log;
  {
    local_index index(made_, options_, 2);
    feed(index, "<title>Q</title>", 2, mirror_ + "a.html");
    index.finish();
    EXPECT_EQ(index.progress(), index_progress::finished);
  }
  EXPECT_EQ(testing::read_stream(error_log), "Unable to save file " + mirror_ + "index.html\r\n");
  EXPECT_TRUE(fs::is_directory(fs::path(mirror_) / "index.html" / "x"));
  EXPECT_EQ(std::distance(fs::directory_iterator(mirror_), fs::directory_iterator()), 1);
  std::fclose(error_log);
}

}  // namespace
}  // namespace corvane
