/*
 * Runs record_class_links on class files built in memory and saved under a temporary mirror, then
 * checks the link table and the text of both logs. The fixture supplies the table, the options and
 * helpers that add entries; a test adds a class, scans it by its index and looks up the new
 * entries by path. The cases cover how the base directory is chosen, what a new or known entry
 * receives, which files are scanned at all, and how a bad file, a local file name or a full table
 * is handled.
 */
#include "engine/java/class_links.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/common/text.h"
#include "engine/java/class_test_support.h"
#include "tests/support/files.h"

namespace corvane {
namespace {

using testing_support::class_builder;
using testing_support::temp_dir;

using testing::read_file;

// A crawl in miniature: a link table with the start page as entry 0, a
// mirror under a temporary directory and both logs in files there.
class ClassLinks : public ::testing::Test {
 protected:
  // The log streams must be open and the detail level at debug before a scan, since several tests
  // compare the debug lines. The directory path is joined to file names without a separator, so it
  // has to end in a slash.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    table_ = create_table(100);
    ASSERT_NE(table_, nullptr);
    copy_text(options_.mirror_path, dir_.path());
    log_path_ = dir_.path() + "log.txt";
    error_path_ = dir_.path() + "err.txt";
    options_.log = std::fopen(log_path_.c_str(), "wb");
    options_.error_log = std::fopen(error_path_.c_str(), "wb");
    ASSERT_NE(options_.log, nullptr);
    ASSERT_NE(options_.error_log, nullptr);
    options_.flush_logs = true;
    options_.log_detail = detail_level::debug;
    options_.retries = 3;
    add("", "primary", "primary.html", nullptr, 10);
  }
  // Google Test runs this even when an assertion has stopped SetUp, so a stream may still be null
  // here.
  void TearDown() override {
    if (options_.log) std::fclose(options_.log);
    if (options_.error_log) std::fclose(options_.error_log);
  }

  // Appending an entry does not count it: the caller raises the count, as the scanned code does.
  // The old count is therefore the new entry's index. The result is -1 when the entry could not be
  // allocated.
  int add(const char* address, const char* path, const std::string& save_name,
          const char* codebase, int depth) {
    link_entry* e = append_entry(*table_, address, path, save_name.c_str(), codebase);
    EXPECT_NE(e, nullptr);
    // EXPECT_NE lets the function run on, and ASSERT_NE can not be used where a value is returned,
    // so null is caught here.
    if (e == nullptr) return -1;
    e->depth = depth;
    e->scope_root = 0;
    e->referrer = 0;
    e->retries_left = 0;
    return table_->count++;
  }

  // Saves a class file under the mirror and records it as an entry of
  // 127.0.0.1 with the given path (a page's scope root 7).
  int add_class(const char* path, const std::vector<std::uint8_t>& bytes,
                const char* codebase = nullptr, int depth = 3) {
    // The entry's save name and the file written must name the same place, or the scan finds no
    // file. The write takes its name relative to the temporary directory, the save name holds the
    // whole path.
    const std::string save_name = dir_.path() + "127.0.0.1" + path;
    dir_.write(std::string("127.0.0.1") + path, bytes);
    const int index = add("127.0.0.1", path, save_name, codebase, depth);
    // Differs from the 0 that add sets, so that a test can tell whether new links inherit the
    // class's scope root.
    if (index >= 0) table_->entries[static_cast<std::size_t>(index)]->scope_root = 7;
    return index;
  }

  // Compares the path alone, not the address, and returns the first match or null. A second entry
  // of the same path stays hidden; entries_with_path counts those.
  const link_entry* find_path(const char* path) const {
    for (int i = 0; i < table_->count; ++i) {
      const link_entry* e = table_->entries[static_cast<std::size_t>(i)];
      if (std::strcmp(e->path, path) == 0) return e;
    }
    return nullptr;
  }

  int entries_with_path(const char* path) const {
    int n = 0;
    for (int i = 0; i < table_->count; ++i) {
      if (std::strcmp(table_->entries[static_cast<std::size_t>(i)]->path, path) == 0) ++n;
    }
    return n;
  }

  // The stream is still open, so its buffered text is pushed out before the file is read back.
  std::string log_text() {
    std::fflush(options_.log);
    return read_file(log_path_);
  }
  std::string error_text() {
    std::fflush(options_.error_log);
    return read_file(error_path_);
  }

  // A class Main (own_name) naming an image, a class, a library class and
  // an array of another class, which it also names as a class.
  static std::vector<std::uint8_t> applet_class(const char* own_name = "Main") {
    // The scanner lists names in two passes: texts while it reads the pool, then Class entries.
    // This pool gives images/logo.gif, pkg/Item.class (from the array), pkg/Util.class and
    // pkg/Item.class again. The class itself and java/lang/Object are left out.
    class_builder b;
    const int main_name = b.text(own_name);
    const int this_class = b.class_ref(main_name);
    const int object_name = b.text("java/lang/Object");
    const int super_class = b.class_ref(object_name);
    const int logo = b.text("images/logo.gif");
    b.string_ref(logo);
    // A long takes two pool slots. Placed ahead of the Util and Item entries, it makes their
    // indexes wrong for a walk that steps over only one.
    b.long_const(0, 1);
    // Plain text without a media extension is no link by itself; the Class entry pointing at it
    // makes it one.
    const int util_name = b.text("pkg/Util");
    b.class_ref(util_name);
    b.text("[Lpkg/Item;");
    const int item_name = b.text("pkg/Item");
    b.class_ref(item_name);
    return b.build(this_class, super_class);
  }

  temp_dir dir_;
  // Owned here, so assigning a new table frees the old one with the start page entry, which must
  // then be added again.
  std::unique_ptr<link_table> table_;
  mirror_options options_;
  std::string log_path_;
  std::string error_path_;
};

// Main has no package, so its own directory "/app/" is the base. The links get depth 3 - 1 = 2.
TEST_F(ClassLinks, NamesResolveAgainstTheClassDirectory) {
  const int index = add_class("/app/Main.class", applet_class());
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);

  const link_entry* logo = find_path("/app/images/logo.gif");
  ASSERT_NE(logo, nullptr);
  EXPECT_STREQ(logo->address, "127.0.0.1");
  EXPECT_EQ(logo->save_name, dir_.path() + "127.0.0.1/app/images/logo.gif");
  EXPECT_EQ(logo->codebase, nullptr);  // not a class
  EXPECT_EQ(logo->depth, 2);
  EXPECT_EQ(logo->scope_root, 7);
  EXPECT_EQ(logo->referrer, index);
  EXPECT_EQ(logo->retries_left, 3);

  const link_entry* util = find_path("/app/pkg/Util.class");
  ASSERT_NE(util, nullptr);
  ASSERT_NE(util->codebase, nullptr);
  EXPECT_STREQ(util->codebase, "/app/");
  EXPECT_EQ(find_path("/app/java/lang/Object.class"), nullptr);
  EXPECT_EQ(table_->count, index + 4);  // logo, Item (once), Util

  const std::string log = log_text();
  EXPECT_NE(log.find("JavaParsing: " + dir_.path() + "127.0.0.1/app/Main.class\r\n"),
            std::string::npos)
      << log;
  // The double slash is expected: the format puts a slash between host and path, and the path
  // begins with one.
  EXPECT_NE(log.find("JavaClass catch file: 127.0.0.1//app/pkg/Util.class -> " + dir_.path() +
                     "127.0.0.1/app/pkg/Util.class (base /app/)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("OK, NOTE: at 127.0.0.1 file /app/images/logo.gif -> " + dir_.path() +
                     "127.0.0.1/app/images/logo.gif\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(error_text(), "");
}

// Item is listed twice by a single scan. Its second mention finds the entry by save name and adds
// nothing, and so does every name of the second scan.
TEST_F(ClassLinks, AClassFoundTwiceIsRecordedOnce) {
  const int index = add_class("/app/Main.class", applet_class());
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  EXPECT_EQ(entries_with_path("/app/pkg/Item.class"), 1);
  // Scanning the same class again adds nothing more.
  const int count = table_->count;
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  EXPECT_EQ(table_->count, count);
}

TEST_F(ClassLinks, AbsoluteCodeBaseGivesItsPath) {
  // The code base and the class's own directory differ, so links under /classes/app/ would show
  // that the code base was ignored.
  const int index = add_class("/classes/app/Main.class", applet_class(),
                              "http://127.0.0.1/classes/");
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  const link_entry* util = find_path("/classes/pkg/Util.class");
  ASSERT_NE(util, nullptr);
  ASSERT_NE(util->codebase, nullptr);
  EXPECT_STREQ(util->codebase, "/classes/");
  EXPECT_NE(find_path("/classes/images/logo.gif"), nullptr);
  EXPECT_NE(log_text().find("(base /classes/)\r\n"), std::string::npos);

  // The class recorded from there is scanned against the same code base.
  int util_index = -1;
  // record_class_links takes an index, while find_path gives only the entry.
  for (int i = 0; i < table_->count; ++i) {
    if (table_->entries[static_cast<std::size_t>(i)] == util) util_index = i;
  }
  ASSERT_GE(util_index, 0);
  class_builder b;
  const int name = b.text("pkg/Util");
  const int this_class = b.class_ref(name);
  b.text("sounds/ding.au");
  // Recording a link saves no file, so the test puts one where the entry's save name points. The
  // temporary directory is cut off the front because write adds it.
  dir_.write(std::string(util->save_name).substr(dir_.path().size()), b.build(this_class, 0));
  ASSERT_EQ(record_class_links(*table_, util_index, options_), 0);
  // The inherited code base "/classes/" holds no web address and is used as it stands.
  const link_entry* ding = find_path("/classes/sounds/ding.au");
  ASSERT_NE(ding, nullptr);
  EXPECT_EQ(ding->referrer, util_index);
}

TEST_F(ClassLinks, TlsCodeBaseIsCutLikeAPlainOne) {
  const int index = add_class("/app/Main.class", applet_class(), "https://127.0.0.1:8443/lib/");
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  const link_entry* util = find_path("/lib/pkg/Util.class");
  ASSERT_NE(util, nullptr);
  ASSERT_NE(util->codebase, nullptr);
  EXPECT_STREQ(util->codebase, "/lib/");
  EXPECT_NE(log_text().find("(base /lib/)\r\n"), std::string::npos);
}

// No slash follows the host, so there is no path to cut to. That costs an error line but does not
// end the crawl.
TEST_F(ClassLinks, TlsCodeBaseWithoutPathIsReportedAndKept) {
  const int index = add_class("/app/Main.class", applet_class(), "https://127.0.0.1");
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  EXPECT_NE(error_text().find("Unexpected strstr error in base https://127.0.0.1\r\n"),
            std::string::npos);
}

TEST_F(ClassLinks, CodeBaseWithoutPathIsReportedAndKept) {
  const int index = add_class("/app/Main.class", applet_class(), "http://127.0.0.1");
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  EXPECT_NE(error_text().find("Unexpected strstr error in base http://127.0.0.1\r\n"),
            std::string::npos);
}

// Known entries are matched by save name, so both are added beforehand with the exact names the
// scan will derive. The class at depth 3 offers depth 2: above the image's 0, below Util's 5.
TEST_F(ClassLinks, DuplicateRaisesDepthOnly) {
  const std::string logo_name = dir_.path() + "127.0.0.1/app/images/logo.gif";
  const std::string util_name = dir_.path() + "127.0.0.1/app/pkg/Util.class";
  add("127.0.0.1", "/app/images/logo.gif", logo_name, nullptr, 0);
  add("127.0.0.1", "/app/pkg/Util.class", util_name, nullptr, 5);
  const int index = add_class("/app/Main.class", applet_class(), nullptr, 3);
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  EXPECT_EQ(entries_with_path("/app/images/logo.gif"), 1);
  EXPECT_EQ(entries_with_path("/app/pkg/Util.class"), 1);
  EXPECT_EQ(find_path("/app/images/logo.gif")->depth, 2);  // raised from 0
  EXPECT_EQ(find_path("/app/pkg/Util.class")->depth, 5);   // kept
}

// Depth 0 minus 1 would be -1, which is the mark for an entry put off to the second pass.
TEST_F(ClassLinks, DepthNeverGoesBelowZero) {
  const int index = add_class("/app/Main.class", applet_class(), nullptr, 0);
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  const link_entry* logo = find_path("/app/images/logo.gif");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->depth, 0);
}

// The option is tested before anything is logged, so the log stays empty even at debug detail.
TEST_F(ClassLinks, NoScanWithJavaParsingOff) {
  options_.parse_java = false;
  const int index = add_class("/app/Main.class", applet_class());
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  EXPECT_EQ(table_->count, index + 1);
  EXPECT_EQ(log_text(), "");
}

// The text file holds a valid class, so only its name can stop the scan. Both rows return before
// the "JavaParsing" line, hence the empty logs.
TEST_F(ClassLinks, OnlySavedClassFilesAreScanned) {
  struct row {
    const char* path;
    bool saved;
  };
  const row rows[] = {
      {"/app/Main.txt", true},   // not a class name
      {"/app/Gone.class", false},  // not on disk
  };
  for (const row& r : rows) {
    const std::string save_name = dir_.path() + "127.0.0.1" + r.path;
    if (r.saved) dir_.write(std::string("127.0.0.1") + r.path, applet_class());
    const int index = add("127.0.0.1", r.path, save_name, nullptr, 3);
    ASSERT_EQ(record_class_links(*table_, index, options_), 0) << r.path;
    EXPECT_EQ(table_->count, index + 1) << r.path;
  }
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(error_text(), "");
}

TEST_F(ClassLinks, UpperCaseClassNameIsScanned) {
  const int index = add_class("/app/MAIN.CLASS", applet_class());
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  EXPECT_NE(find_path("/app/pkg/Util.class"), nullptr);
}

// The magic number is checked before the pool is read, so the image name is never listed. A file
// that can not be parsed still returns 0, and the crawl goes on.
TEST_F(ClassLinks, BadMagicNumberIsReported) {
  class_builder b;
  const int name = b.text("app/Main");
  const int this_class = b.class_ref(name);
  b.text("images/logo.gif");
  const int index = add_class("/app/Main.class", b.build(this_class, 0, 0xCAFED00Du));
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  EXPECT_EQ(error_text(),
            "Unable to parse java file " + dir_.path() + "127.0.0.1/app/Main.class\r\n");
  EXPECT_EQ(table_->count, index + 1);
}

// Both texts contain ".gif" and so reach the resolver. The file address resolves to host "$",
// which is refused because the class's own address is a server; the web address is recorded,
// giving one new entry.
TEST_F(ClassLinks, FileNamesFromAServerAreSkipped) {
  class_builder b;
  const int main_name = b.text("app/Main");
  const int this_class = b.class_ref(main_name);
  b.text("file:///etc/secret.gif");
  b.text("http://127.0.0.1/other/pic.gif");
  const std::vector<std::uint8_t> bytes = b.build(this_class, 0);

  const int index = add_class("/app/Main.class", bytes);
  ASSERT_EQ(record_class_links(*table_, index, options_), 0);
  EXPECT_EQ(find_path("/etc/secret.gif"), nullptr);
  EXPECT_NE(find_path("/other/pic.gif"), nullptr);
  EXPECT_EQ(table_->count, index + 2);

  // A class read from the local disk may name local files.
  const std::string local_dir = dir_.path() + "local/";
  dir_.write("local/app/Main.class", bytes);
  const std::string local_path = local_dir + "app/Main.class";
  // With "$" as its own address the same class bytes may name the local file.
  const int local = add("$", local_path.c_str(), local_path, nullptr, 3);
  ASSERT_EQ(record_class_links(*table_, local, options_), 0);
  const link_entry* secret = find_path("/etc/secret.gif");
  ASSERT_NE(secret, nullptr);
  EXPECT_STREQ(secret->address, "$");
}

// Names in a class file are whole ("pkg/Util"): without a code base they
// resolve against the directory the class was loaded from as a class of
// its package, which is its own directory only for a class of no package.
TEST_F(ClassLinks, NamesResolveAgainstTheDirectoryOfThePackage) {
  // For "a/b/Main" the directory "/x/a/b/" ends in "a/b/" with a slash in front, so 4 characters
  // come off and "/x/" is left. "/x/myapp/" also ends in "app/", but a "y" stands in front, so
  // nothing is cut. "/" is too short to hold "app/" and stays whole.
  const struct {
    const char* own_name;
    const char* path;
    const char* codebase;
    const char* util;  // where the named class pkg/Util is looked for
    const char* logo;  // and the image images/logo.gif
  } rows[] = {
      {"app/Main", "/app/Main.class", nullptr, "/pkg/Util.class", "/images/logo.gif"},
      {"a/b/Main", "/x/a/b/Main.class", nullptr, "/x/pkg/Util.class", "/x/images/logo.gif"},
      {"Main", "/x/Main.class", nullptr, "/x/pkg/Util.class", "/x/images/logo.gif"},
      // A directory that is not the package's: the class's own directory.
      {"app/Main", "/x/myapp/Main.class", nullptr, "/x/myapp/pkg/Util.class",
       "/x/myapp/images/logo.gif"},
      {"app/Main", "/Main.class", nullptr, "/pkg/Util.class", "/images/logo.gif"},
      // A code base given with the applet wins.
      {"app/Main", "/classes/app/Main.class", "/classes/", "/classes/pkg/Util.class",
       "/classes/images/logo.gif"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.own_name) + " at " + row.path);
    // Rows share expected paths, such as /x/pkg/Util.class, so an entry left from an earlier row
    // could satisfy a later one.
    table_ = create_table(100);
    ASSERT_NE(table_, nullptr);
    add("", "primary", "primary.html", nullptr, 10);
    const int index = add_class(row.path, applet_class(row.own_name), row.codebase);
    ASSERT_EQ(record_class_links(*table_, index, options_), 0);
    const link_entry* util = find_path(row.util);
    ASSERT_NE(util, nullptr);
    EXPECT_NE(find_path(row.logo), nullptr);
    // Classes it names are recorded with that directory as their code
    // base, so that their own names resolve the same way.
    ASSERT_NE(util->codebase, nullptr);
    const std::string util_path = row.util;
    // Taking the relative name off the full path leaves the base: "/x/pkg/Util.class" gives "/x/".
    EXPECT_EQ(util->codebase, util_path.substr(0, util_path.size() - strlen("pkg/Util.class")));
  }
}

TEST_F(ClassLinks, FullTableEndsTheCrawl) {
  table_ = create_table(32);
  ASSERT_NE(table_, nullptr);
  add("", "primary", "primary.html", nullptr, 10);
  // Room for 27 entries: the class is the 26th, its first name the 27th.
  while (table_->count < 25) {
    const std::string path = "/f" + std::to_string(table_->count) + ".html";
    add("127.0.0.1", path.c_str(), dir_.path() + "127.0.0.1" + path, nullptr, 1);
  }
  const int index = add_class("/app/Main.class", applet_class());
  ASSERT_EQ(index, 25);
  ::testing::internal::CaptureStdout();
  // The image takes the last place, index 26. The next name, pkg/Item.class, finds no room, and
  // the scan stops there with -1, keeping what was already recorded.
  const int result = record_class_links(*table_, index, options_);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(table_->count, 27);
  EXPECT_EQ(said, "PANIC! : Too many URLs [3847]\n");
  EXPECT_NE(error_text().find("\nToo many URLs, giving up..(>32)\r\n"), std::string::npos);
}

}  // namespace
}  // namespace corvane
