// The corvane program from outside: arguments, the "config" file of the
// current directory, standard input for the paging prompt, standard output
// and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/option_messages.h"
#include "tests/support/golden.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::golden;
using corvane::testing::run_result;
using corvane::testing::usage_page;
using corvane::testing::usage_text;

class Corvane : public corvane::testing::temp_dir_test {
 protected:
  Corvane() : temp_dir_test("cli") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    fs::create_directories(dir_ / "work");
  }

  // Runs corvane with args in the directory work/, standard input reading
  // `input`; waits at most 20 seconds.
  run_result run(const std::vector<std::string>& args, const std::string& input = "") {
    const run_result r =
        corvane::testing::run_corvane(args, dir_ / "work", input, std::chrono::seconds(20));
    if (r.timed_out) ADD_FAILURE() << "corvane did not end in time";
    return r;
  }

  void make_file(const std::string& rel, const std::string& text = "x") {
    corvane::testing::make_file(dir_ / "work" / rel, text);
  }

  bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
};

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += '[' + a.substr(0, 80) + "]";
  return text;
}

TEST_F(Corvane, HelpPrintsTheUsageUnpaged) {
  const run_result r = run({"-h"});
  EXPECT_GT(r.status, 0);
  EXPECT_EQ(r.output, usage_text("corvane"));
  // The usage text ends with the banner and the credit line, whose length
  // is the status.
  const std::string banner = golden("usage-banner.txt");
  const std::size_t last_banner = r.output.rfind(banner);
  ASSERT_NE(last_banner, std::string::npos);
  EXPECT_NE(last_banner, 0u);
  const std::string credit = r.output.substr(last_banner + banner.size());
  EXPECT_EQ(credit.find('\n'), credit.size() - 1);
  EXPECT_EQ(r.status, static_cast<int>(credit.size()) % 256);
}

TEST_F(Corvane, NoArgumentsPagesAndQuitsOnQ) {
  const run_result r = run({}, "q\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, usage_page(1, "corvane") + golden("usage-prompt.txt"));
}

TEST_F(Corvane, OtherAnswerShowsTheNextPage) {
  const run_result r = run({}, "x\nq\n");
  EXPECT_EQ(r.status, 0);
  const std::string prompt = golden("usage-prompt.txt");
  EXPECT_EQ(r.output, usage_page(1, "corvane") + prompt + "Page 2\n\n" + usage_page(2, "corvane") + prompt);
}

TEST_F(Corvane, EndOfInputRunsThroughEveryPage) {
  const run_result r = run({});
  EXPECT_EQ(r.status, 8);  // "Page 7\n\n" was the last line written
  EXPECT_EQ(r.output, corvane::testing::paged_usage_text("corvane"));
}

TEST_F(Corvane, QuietWithoutAddressShowsUnpagedUsage) {
  const run_result r = run({"--update"});
  EXPECT_GT(r.status, 0);
  EXPECT_EQ(r.output, usage_text("corvane"));
}

TEST_F(Corvane, CacheWithoutCommandMemoryIsAnError) {
  const std::string no_memory =
      "A cache has been found, but no command line\n"
      "Please launch corvane with proper parameters to reuse the cache\n";
  make_file("lkv-cache/new.dat");
  make_file("lkv-cache/new.ndx");
  const run_result r = run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, no_memory);
  // With -O the cache is looked for under the log directory instead.
  const run_result elsewhere = run({"-O", "mirror,logs"}, "q\n");
  EXPECT_EQ(elsewhere.output, usage_page(1, "corvane") + golden("usage-prompt.txt"));
  make_file("logs/lkv-cache/new.dat");
  make_file("logs/lkv-cache/new.ndx");
  EXPECT_EQ(run({"-O", "mirror,logs"}).output, no_memory);
}

TEST_F(Corvane, ErrorsPrintTheirMessageAndExitWith255) {
  const std::string& f_lines = corvane::testing::option_f_missing;
  const std::string& p_lines = corvane::testing::option_p_missing;
  const std::string& o_lines = corvane::testing::option_o_missing;
  const struct {
    std::vector<std::string> args;
    std::string output;
  } rows[] = {
      {{"www.example.com", "-F"}, f_lines},
      {{"-F", "-q", "www.example.com"}, f_lines},
      {{"www.example.com", "-P"}, p_lines},
      {{"-P", "-q", "www.example.com"}, p_lines},
      {{"-O"}, o_lines},
      {{"-O", "-q", "www.example.com"}, o_lines},
      {{"--path"}, o_lines},
      {{"www.example.com", "-F", std::string(64, 'a')}, "User-agent length too long\n"},
      {{"www.example.com", "-O", std::string(1023, 'd')}, "Path length too long\n"},
      // The lock file's name would not fit under this log directory.
      {{"-O", "m," + std::string(1003, 'd')}, "Path length too long\n"},
      {{"www.example.com", "-P", std::string(1500, 'p')}, "Proxy name length too long\n"},
      {{"--spiders"}, "--spiders not recognized\n"},
      {{"www.example.com", "-cy"}, "invalid option y\n"},
      {{"\"www.example.com"}, "Missing quote in \"www.example.com\n"},
  };
  for (const auto& row : rows) {
    const run_result r = run(row.args);
    EXPECT_EQ(r.status, 255) << joined(row.args);
    EXPECT_EQ(r.output, row.output) << joined(row.args);
  }
  // Nothing was written in the current directory.
  EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

TEST_F(Corvane, GnuHelpAndVersionPrintTheirTextAndEndWithZero) {
  // --help prints what -h prints; only the exit status differs.
  const std::string usage = run({"-h"}).output;
  ASSERT_EQ(usage, usage_text("corvane"));
  const std::string version = golden("version-line.txt");
  // A cache without command memory: a run would stop with an error before
  // reading the option letters.
  make_file("lkv-cache/new.dat");
  make_file("lkv-cache/new.ndx");
  const struct {
    std::vector<std::string> args;
    const std::string& output;
  } rows[] = {
      {{"--help"}, usage},
      {{"--version"}, version},
      {{"--help", "www.example.com", "-cy"}, usage},
      {{"-c2", "--version", "--spiders"}, version},
  };
  for (const auto& row : rows) {
    const run_result r = run(row.args, "q\n");
    EXPECT_EQ(r.status, 0) << joined(row.args);
    EXPECT_EQ(r.output, row.output) << joined(row.args);
  }
  // Nothing was written, moved or removed in the current directory.
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "work")) {
    names.push_back(fs::relative(e.path(), dir_ / "work").generic_string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"lkv-cache", "lkv-cache/new.dat",
                                             "lkv-cache/new.ndx"}));
}

const char* const run_end = "Done.\nThanks for using Corvane!\n";

TEST_F(Corvane, AcceptedCommandLinesEndWithZero) {
  corvane::testing::fixture_server site;
  site.set_default(corvane::testing::http_reply("<html><body>small page</body></html>"));
  const std::string home = site.host() + "/";
  const struct {
    std::vector<std::string> args;
    std::string output;
  } rows[] = {
      {{"-#h", home}, golden("version-line.txt")},
      {{"-#x", home}, "Internal option x not recognized\n"},
      {{home, "-F", std::string(63, 'a')}, ""},
      {{"--SPIDER", home}, ""},
      {{"-wc4r2", home, "-x.html"}, ""},
      // Through a proxy, which is the same loopback server.
      {{"-P", site.host(), "www.example.com"}, ""},
      {{home + "a.html " + home + "b.html"}, ""},
  };
  for (const auto& row : rows) {
    // Each row in a directory of its own: files of one run would make the
    // next one ask about an earlier mirror.
    fs::remove_all(dir_ / "work");
    fs::create_directories(dir_ / "work");
    const run_result r = run(row.args);
    EXPECT_EQ(r.status, 0) << joined(row.args);
    EXPECT_EQ(r.output, row.output + run_end) << joined(row.args);
  }
}

TEST_F(Corvane, FailedCrawlSaysSoAndEndsWithOne) {
  corvane::testing::fixture_server site;
  // More links than a table of the smallest capacity (32) holds.
  std::string page = "<html><body>";
  for (int i = 0; i < 40; ++i) page += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
  site.set_default(corvane::testing::http_reply(page + "</body></html>"));
  const run_result r = run({"-#L32", site.host() + "/"});
  // A full link table is a fatal failure, whatever was copied before it.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.output,
                        "Error during operation (see log file), site has not been successfully "
                        "mirrored\nThanks for using Corvane!\n"))
      << r.output;
  EXPECT_EQ(r.output.find("Done."), std::string::npos);
  // The run ended: its lock file is gone.
  EXPECT_FALSE(fs::exists(dir_ / "work" / "lkv-in_progress.lock"));
}

TEST_F(Corvane, ConfigFileWordsComeBeforeTheArguments) {
  corvane::testing::fixture_server site;
  site.set_default(corvane::testing::http_reply("<html><body>small page</body></html>"));
  const std::string home = site.host() + "/";
  // The file's words alone hold a start address: no usage text.  Quiet,
  // because the second run would ask about the first one's files.
  make_file("config", "-q#h " + home + "\r\n");
  run_result r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, golden("version-line.txt") + run_end);

  // -c2 and -q of the file act as the first words of the command line.
  fs::remove_all(dir_ / "work");
  make_file("config", "-c2 -q\n");
  r = run({});
  EXPECT_GT(r.status, 0);
  EXPECT_EQ(r.output, usage_text("corvane"));

  // A quoted argument holding a space stays one argument.
  make_file("config", "-qF \"my agent/1.0\" " + home + "\n");
  r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, run_end);

  make_file("config", "-cy\n");
  r = run({home});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, "invalid option y\n");
}

}  // namespace
