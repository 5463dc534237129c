// Hostile command lines through the real corvane program: numbers out of
// their option's range or too long for an int, given on the command line,
// in the "config" file or in the command memory of an earlier run.  Each
// is refused with one line naming the option and its range and status
// 255, before anything is written, asked or fetched.
//
// Start addresses with a port out of range are crawl errors, not argument
// errors: start_address_status_test.cc has them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::fixture_server;
using corvane::testing::http_reply;
using corvane::testing::run_result;

std::string out_of_range(const std::string& range, const std::string& option) {
  return "Error: number out of range (" + range + ") in option " + option + "\n";
}

const std::string whole_int = "0 to 2147483647";
const std::string huge = "1" + std::string(29999, '0');  // 30,000 digits

struct hostile_row {
  std::string word;
  std::string output;
};

// One word each, as a user could type it.
const std::vector<hostile_row>& hostile_words() {
  static const std::vector<hostile_row> rows = {
      {"-c2147483648", out_of_range("0 to 1024", "c")},
      {"-c" + huge, out_of_range("0 to 1024", "c")},
      {"-c1025", out_of_range("0 to 1024", "c")},
      {"-p9", out_of_range("0 to 7", "p")},
      {"-N999", out_of_range("0 to 199 or 1000 to 1199", "N")},
      {"-N2147483648", out_of_range("0 to 199 or 1000 to 1199", "N")},
      {"-L7", out_of_range("0 to 1", "L")},
      {"-K2", out_of_range("0 to 1", "K")},
      {"-I2", out_of_range("0 to 1", "I")},
      {"-j9", out_of_range("0 to 1", "j")},
      {"-C3", out_of_range("0 to 2", "C")},
      {"-H4", out_of_range("0 to 3", "H")},
      {"-u86400", out_of_range("0 to 86399", "u")},
      {"-r2147483648", out_of_range(whole_int, "r")},
      {"-m4294967296", out_of_range(whole_int, "m")},
      {"-m100,2147483648", out_of_range(whole_int, "m")},
      {"-M" + huge, out_of_range(whole_int, "M")},
      {"-E2147483648", out_of_range(whole_int, "E")},
      {"-T2147483648", out_of_range(whole_int, "T")},
      {"-J2147483648", out_of_range(whole_int, "J")},
      {"-R2147483648", out_of_range(whole_int, "R")},
      {"-#L2000000000", out_of_range("0 to 10000000", "#L")},
      {"-#F2000000000", out_of_range("0 to 10000", "#F")},
      {"--wait=86401", out_of_range("0 to 86400", "--wait")},
  };
  return rows;
}

class HostileCommandLine : public corvane::testing::temp_dir_test {
 protected:
  HostileCommandLine() : temp_dir_test("hostile-cli") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    site_.set_default(http_reply("<html>page</html>"));
  }

  // Runs corvane in a fresh directory holding the files given (name to
  // contents); at most 20 seconds.
  run_result run(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& files = {}) {
    ++runs_;
    work_ = dir_ / ("work" + std::to_string(runs_));
    fs::create_directories(work_);
    for (const auto& [name, text] : files) corvane::testing::make_file(work_ / name, text);
    const run_result r = corvane::testing::run_corvane(args, work_, "", std::chrono::seconds(20));
    if (r.timed_out) ADD_FAILURE() << "corvane did not end in time";
    return r;
  }

  // Every file and directory under the last run's directory, with the
  // contents of the files.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(work_)) {
      const std::string name = fs::relative(e.path(), work_).generic_string();
      found[name] = e.is_regular_file() ? corvane::testing::read_file(e.path()) : "<dir>";
    }
    return found;
  }

  std::string address() const { return site_.host() + "/index.html"; }

  fixture_server site_;
  fs::path work_;
  int runs_ = 0;
};

TEST_F(HostileCommandLine, NumbersOutOfRangeOnTheCommandLine) {
  for (const hostile_row& row : hostile_words()) {
    SCOPED_TRACE(row.word.substr(0, 40));
    const run_result r = run({address(), row.word, "-O", "out"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, row.output);
    EXPECT_TRUE(tree().empty()) << "written: " << tree().begin()->first;
  }
  EXPECT_TRUE(site_.requests().empty());
}

// The config file's first line is read as the first words of the command
// line; its numbers are refused the same way (past 8191 characters the
// line is cut, which leaves the 30,000-digit number too long still).
TEST_F(HostileCommandLine, NumbersOutOfRangeInTheConfigFile) {
  for (const hostile_row& row : hostile_words()) {
    SCOPED_TRACE(row.word.substr(0, 40));
    const std::map<std::string, std::string> config = {{"config", "-q " + row.word + "\n"}};
    const run_result r = run({address(), "-O", "out"}, config);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, row.output);
    EXPECT_EQ(tree(), config);
  }
  EXPECT_TRUE(site_.requests().empty());
}

TEST_F(HostileCommandLine, ProxyPortsOutOfRange) {
  const std::string refused = "Error: port out of range (1 to 65535) in option P\n";
  const std::string rows[] = {
      // 65536 + the server's port would wrap round to the server.
      "127.0.0.1:" + std::to_string(65536 + site_.port()),
      "127.0.0.1:0",
      "127.0.0.1:",
      "127.0.0.1:" + std::to_string(site_.port()) + "x",
      "127.0.0.1:" + huge,
  };
  for (const std::string& proxy : rows) {
    SCOPED_TRACE(proxy.substr(0, 40));
    const run_result r = run({"www.example.com/", "-P", proxy});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, refused);
    EXPECT_TRUE(tree().empty());
  }
  EXPECT_TRUE(site_.requests().empty());
}

// A command memory edited by hand is refused before its question is
// asked, and the earlier run's files stay as they were.
TEST_F(HostileCommandLine, NumbersOutOfRangeInTheCommandMemory) {
  const std::map<std::string, std::string> earlier = {
      {"lkv-cache/new.dat", "data"},
      {"lkv-cache/new.ndx", "index"},
      {"lkv-cache/old.dat", "older data, and longer"},
      {"lkv-cache/old.ndx", "older index"},
      {"lkv-cache/doit.log", "-c99999 " + address() + "\n"},
      {"lkv-in_progress.lock", "lock"},
  };
  const run_result r = run({}, earlier);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, out_of_range("0 to 1024", "c"));
  std::map<std::string, std::string> expected = earlier;
  expected["lkv-cache"] = "<dir>";
  EXPECT_EQ(tree(), expected);
  EXPECT_TRUE(site_.requests().empty());
}

// The highest number of every range is taken: the run goes on to its end.
TEST_F(HostileCommandLine, TheEndsOfTheRangesAreTaken) {
  const run_result r = run({address(), "-q", "-c1024p7N100L1K1I0j1C2H3r2147483647",
                            "-m2147483647,2147483647M2147483647T2147483647J0R2147483647",
                            "-#L10000000#F10000", "--wait=0", "-O", "out"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(site_.request_count("/index.html"), 1);
  // N100: the site tree without a top directory.
  EXPECT_EQ(corvane::testing::read_file(work_ / "out/index.html").rfind("<html>page", 0), 0u);
}

}  // namespace
