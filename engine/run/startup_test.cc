// The situation table of the start-up checks, driven in this process with
// files in a temporary directory and an ask_yes_no that records the
// question; cache recovery and the swap-back on real files.
#include "engine/run/startup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/files.h"
#include "engine/record/shell_hooks.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The hook is a plain function and ignores its context pointer, so it and the tests meet in these
// three globals. Set answer and clear the other two before a question is due, or the last row's
// values are compared.
std::string asked;
const char* answer = nullptr;
int questions = 0;

// The answer goes back as it is, null included, so that the table can try what yes_no makes of a
// missing one.
const char* recording_ask(void*, const char* question) {
  ++questions;
  asked = question;
  return answer;
}

// Runs each test from inside its own temporary directory. The relative names the tests create and
// the empty log_path they pass then mean the same place, and nothing is looked up in the directory
// the test program was started from.
class StartChecks : public testing::temp_dir_test {
 protected:
  StartChecks() : temp_dir_test("start") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
    shell_hooks hooks;
    hooks.ask_yes_no = recording_ask;
    host = std::make_unique<engine_host>(hooks);
  }
  void TearDown() override {
    // Goes back first, so that the base class does not tear down while dir_ is still the working
    // directory.
    fs::current_path(old_dir_);
    temp_dir_test::TearDown();
  }

  std::unique_ptr<engine_host> host;

  void make_file(const std::string& rel, const std::string& text = "x") {
    testing::make_file(rel, text);
  }
  std::string read_file(const std::string& rel) { return testing::read_file(rel); }

  fs::path old_dir_;
};

// Each row builds one directory, then makes the start-up calls in the order a run needs: the
// addresses are counted before the memory is read, and the memory is read before the question that
// quotes it.
TEST_F(StartChecks, SituationTable) {
  const std::string memory = "-c2 \"my dir\" 127.0.0.1/ \r\nFile generated automatically\r\n";
  // The stored line ends with the space written after its last argument, hence the one before the
  // question mark. The memory's second line must not appear, as only the first is read.
  const std::string remembered = "-c2 \"my dir\" 127.0.0.1/ ?\r\n";
  const std::string update_question = testing::golden("question-update.txt") + remembered;
  const std::string continue_question = testing::golden("question-continue.txt") + remembered;
  const std::string lock_cache_question = testing::golden("question-lock-cache.txt");
  const std::string lock_question = testing::golden("question-lock-no-cache.txt");
  const std::string index_cache_question = testing::golden("question-index-cache.txt");
  const std::string index_question = testing::golden("question-index-no-cache.txt");
  // Also the mode a row keeps when ask_start_questions leaves cache_mode alone, as with a cache,
  // an address and neither lock nor index.html.
  constexpr cache_use resumed = cache_use::continue_mirror;
  constexpr cache_use updated = cache_use::update;
  const struct {
    // A row with both lock and index expects the lock's question, because the lock is tested
    // first. It also expects continue_mirror there, although its arguments hold -c0.
    bool cache, memory, lock, index;
    std::vector<std::string> args;
    // The rows pin down what declines: "n", "no" and "NON" do, while "nope", an empty answer and
    // null let the run go on.
    const char* answer;
    // The rows with -q and --update expect none in spite of the files found, and their "n" must
    // have no effect: agreed returns before yes_no when the run is quiet. The mode is still set
    // from the files.
    std::string question;  // empty: none asked
    bool proceed;
    int status;
    cache_use cache_mode;
    bool continuing;
  } rows[] = {
      {true, true, false, false, {}, "y", update_question, true, 0, updated, false},
      {true, true, false, false, {}, "n", update_question, false, 0, updated, false},
      {true, true, true, false, {}, nullptr, continue_question, true, 0, resumed, true},
      {true, true, true, false, {}, "NON", continue_question, false, 0, resumed, true},
      {true, true, true, false, {"-q"}, "n", "", true, 0, resumed, true},
      {true, false, false, false, {}, "y", "", false, -1, resumed, false},
      {false, false, true, false, {"127.0.0.1/"}, "n", lock_question, false, 0, resumed, false},
      {true, false, true, false, {"127.0.0.1/"}, "", lock_cache_question, true, 0, resumed, false},
      {true, true, true, true, {"-c0", "127.0.0.1/"}, "no", lock_cache_question, false, 0, resumed,
       false},
      {false, false, false, true, {"127.0.0.1/"}, "nope", index_question, true, 0, updated, false},
      {true, false, false, true, {"127.0.0.1/"}, "n", index_cache_question, false, 0, updated,
       false},
      {true, false, false, true, {"--update", "127.0.0.1/"}, "n", "", true, 0, updated, false},
      {true, true, false, false, {"127.0.0.1/"}, "n", "", true, 0, resumed, false},
  };
  for (const auto& row : rows) {
    fs::remove_all("lkv-cache");
    fs::remove("lkv-in_progress.lock");
    fs::remove("index.html");
    if (row.cache) make_file("lkv-cache/new.dat"), make_file("lkv-cache/new.ndx");
    if (row.memory) make_file("lkv-cache/doit.log", memory);
    // The content is just "x", which lock_file_is_update does not take for an update's, so these
    // rows resume with continue_mirror.
    if (row.lock) make_file("lkv-in_progress.lock");
    if (row.index) make_file("index.html");
    std::string label = "row:";
    for (const std::string& a : row.args) label += " [" + a + "]";
    label += row.cache ? " cache" : "";
    label += row.memory ? " memory" : "";
    label += row.lock ? " lock" : "";
    label += row.index ? " index" : "";

    command_line cl;
    cl.args = {"corvane"};
    cl.args.insert(cl.args.end(), row.args.begin(), row.args.end());
    std::FILE* out = std::tmpfile();
    ASSERT_EQ(prepare_command_line(cl, nullptr, out), 0) << label;
    // read_command_memory goes by address_count alone, so without this step it could not tell a
    // run that names a site from one that does not.
    count_start_addresses(cl);
    start_checks checks;
    ASSERT_EQ(read_command_memory(cl, checks, out), 0) << label;
    asked.clear();
    questions = 0;
    answer = row.answer;
    // No row reads stdin: it is there for the usage text, which is shown only without both address
    // and cache, and each row without an address has a cache.
    const start_decision d = ask_start_questions(*host, cl, checks, out, stdin);
    std::fclose(out);
    EXPECT_EQ(asked, row.question) << label;
    EXPECT_EQ(questions, row.question.empty() ? 0 : 1) << label;
    EXPECT_EQ(d.proceed, row.proceed) << label;
    EXPECT_EQ(d.status, row.status) << label;
    EXPECT_EQ(cl.options.cache_mode, row.cache_mode) << label;
    EXPECT_EQ(checks.continuing, row.continuing) << label;
    if (row.memory && row.args.empty()) {
      // The remembered words come first, without their quotes.
      EXPECT_EQ(cl.args, (std::vector<std::string>{"corvane", "-c2", "my dir", "127.0.0.1/"}))
          << label;
    }
  }
}

TEST_F(StartChecks, RememberedPathsSetTheMirrorDirectoryOnly) {
  make_file("lkv-cache/new.dat");
  make_file("lkv-cache/new.ndx");
  // The quotes keep the two paths together as one argument in spite of the space.
  make_file("lkv-cache/doit.log", "-O \"my site,elsewhere\" 127.0.0.1/ \r\n");
  command_line cl;
  cl.args = {"corvane", "-q"};
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(prepare_command_line(cl, nullptr, out), 0);
  count_start_addresses(cl);
  start_checks checks;
  ASSERT_EQ(read_command_memory(cl, checks, out), 0);
  std::fclose(out);
  // The memory lies in what was "elsewhere/" for the run that wrote it, so
  // its mirror is beside this directory.
  EXPECT_STREQ(cl.options.mirror_path, "../my site/");
  // The log directory is the one the memory was found in.
  EXPECT_STREQ(cl.options.log_path, "");
  // Nothing counts again after the merge, so this shows that merging the memory brings
  // address_count from 0 to 1 by itself.
  EXPECT_EQ(cl.address_count, 1);
}

TEST_F(StartChecks, MemoryWithAnOpenQuoteStops) {
  make_file("lkv-cache/new.dat");
  make_file("lkv-cache/new.ndx");
  make_file("lkv-cache/doit.log", "-c2 \"127.0.0.1/\r\n");
  command_line cl;
  cl.args = {"corvane"};
  std::FILE* out = std::tmpfile();
  count_start_addresses(cl);
  start_checks checks;
  // The pair and the memory must both exist for this, otherwise the call returns 0 without looking
  // at the line.
  EXPECT_EQ(read_command_memory(cl, checks, out), -1);
  // A stream that was written to must be repositioned before it is read.
  std::rewind(out);
  char line[200] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  std::fclose(out);
  EXPECT_STREQ(line, "Missing quote in \"127.0.0.1/\n");
}

// In the second row new.dat stands alone, so the new pair is incomplete and the whole old pair
// takes over: the "new" content is replaced by "old" and no old.dat is left. With both new files
// there, nothing moves.
TEST_F(StartChecks, RecoveryRenamesTheOldPairOnlyWhenTheNewOneIsIncomplete) {
  const struct {
    bool new_dat, new_ndx, old_pair;
    std::string dat_after;  // content of new.dat afterwards, "-" for none
    bool old_left;
  } rows[] = {
      {false, false, true, "old", false},
      {true, false, true, "old", false},
      {false, true, true, "old", false},
      {true, true, true, "new", true},
      {false, false, false, "-", false},
  };
  for (const auto& row : rows) {
    fs::remove_all("lkv-cache");
    // The last row makes no file at all, and still gets an empty cache directory to look into.
    fs::create_directories("lkv-cache");
    if (row.new_dat) make_file("lkv-cache/new.dat", "new");
    if (row.new_ndx) make_file("lkv-cache/new.ndx", "new index");
    if (row.old_pair) make_file("lkv-cache/old.dat", "old"), make_file("lkv-cache/old.ndx", "i");
    // True also means that there was nothing to recover, so the files are checked below to tell
    // the cases apart.
    EXPECT_TRUE(recover_cache("", stdout));
    const std::string label = std::to_string(row.new_dat) + std::to_string(row.new_ndx) +
                              std::to_string(row.old_pair);
    if (row.dat_after == "-") {
      EXPECT_FALSE(fs::exists("lkv-cache/new.dat")) << label;
    } else {
      EXPECT_EQ(read_file("lkv-cache/new.dat"), row.dat_after) << label;
      EXPECT_TRUE(fs::exists("lkv-cache/new.ndx")) << label;
    }
    EXPECT_EQ(fs::exists("lkv-cache/old.dat"), row.old_left) << label;
  }
}

// A directory with something in it at "new.ndx" takes the old index's
// rename; the old data must not be left alone under the new name.
TEST_F(StartChecks, OldPairStaysWholeWhenItsIndexCannotBeRenamed) {
  const struct {
    const char* step;
    bool swap_back;
  } rows[] = {{"recovery", false}, {"swap-back", true}};
  for (const auto& row : rows) {
    corvane::unique_file out(std::tmpfile());
    ASSERT_TRUE(out);
    fs::remove_all("lkv-cache");
    make_file("lkv-cache/old.dat", "longer old data");
    make_file("lkv-cache/old.ndx", "old index");
    // As this directory is not empty, the remove before the rename fails as well. That failure is
    // ignored, and the rename's own error is the one printed.
    fs::create_directories("lkv-cache/new.ndx/x");
    if (row.swap_back) {
      // Three characters against fifteen in old.dat, so the old cache counts as the better one.
      // The swap deletes this file, moves old.dat to its name, fails on the index and moves
      // old.dat back.
      make_file("lkv-cache/new.dat", "new");
      mirror_options o;
      o.cache_mode = cache_use::continue_mirror;
      EXPECT_FALSE(swap_back_cache(o, out.get())) << row.step;
    } else {
      EXPECT_FALSE(recover_cache("", out.get())) << row.step;
    }
    std::rewind(out.get());
    char said[256] = {};
    EXPECT_NE(std::fgets(said, sizeof said, out.get()), nullptr) << row.step;
    // Only the first line is read, which is the index's failure. The paths have no directory in
    // front because log_path is empty.
    EXPECT_STREQ(said, ("Error: can not rename lkv-cache/old.ndx to lkv-cache/new.ndx: " +
                        std::string(std::strerror(EISDIR)) + "\n")
                           .c_str())
        << row.step;
    EXPECT_EQ(read_file("lkv-cache/old.dat"), "longer old data") << row.step;
    EXPECT_EQ(read_file("lkv-cache/old.ndx"), "old index") << row.step;
    // The data must not stay under the new name without its index. In the swap-back row the
    // smaller new.dat is gone too, since it was deleted before the renames.
    EXPECT_FALSE(fs::is_regular_file("lkv-cache/new.dat")) << row.step;
  }
}

// Size alone decides: 15 characters against 3 swap, 3 against 5 do not. With cache_use::none the
// sizes are not even compared, so a larger old file stays where it is.
TEST_F(StartChecks, SwapBackTakesTheLargerOldCache) {
  const struct {
    std::string old_dat, new_dat;
    cache_use cache_mode;
    bool swapped;
  } rows[] = {
      {"longer old data", "new", cache_use::continue_mirror, true},
      {"longer old data", "new", cache_use::update, true},
      {"longer old data", "new", cache_use::none, false},
      {"old", "same", cache_use::continue_mirror, false},  // not larger: equal size
      {"old", "newer", cache_use::continue_mirror, false},
  };
  for (const auto& row : rows) {
    fs::remove_all("lkv-cache");
    make_file("lkv-cache/old.dat", row.old_dat);
    make_file("lkv-cache/old.ndx", "old index");
    make_file("lkv-cache/new.dat", row.new_dat);
    make_file("lkv-cache/new.ndx", "new index");
    mirror_options o;
    o.cache_mode = row.cache_mode;
    // The result is false only when a rename fails, so rows with and without a swap both expect
    // true.
    EXPECT_TRUE(swap_back_cache(o, stdout));
    const std::string label = row.old_dat + "/" + row.new_dat + "/" +
                              std::to_string(static_cast<int>(row.cache_mode));
    EXPECT_EQ(read_file("lkv-cache/new.dat"), row.swapped ? row.old_dat : row.new_dat) << label;
    // The index has to move with its data, since a pair made of two different runs would not
    // match.
    EXPECT_EQ(read_file("lkv-cache/new.ndx"), row.swapped ? "old index" : "new index") << label;
    // A swap is a rename, not a copy: no old pair remains after it, while a row without one keeps
    // all four files.
    EXPECT_EQ(fs::exists("lkv-cache/old.dat"), !row.swapped) << label;
    EXPECT_EQ(fs::exists("lkv-cache/old.ndx"), !row.swapped) << label;
  }
}

}  // namespace
}  // namespace corvane
