// The web archive of a real site: the Python documentation (Debian package
// python3.11-doc) served by nginx over https, compressed on the fly (so
// its pages come chunked and gzip-coded), copied with --warc-file and
// --warc-cdx and read back by warcio.  Real-site crawls run in the normal
// build only: under the sanitizers they take many times as long and
// prove nothing the loopback tests do not.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/site_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/warc_check.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

const char* const python_docs = "/usr/share/doc/python3.11/html";

class SiteWarc : public temp_dir_test {
 protected:
  SiteWarc() : temp_dir_test("site-warc") {}

  // Why the real-site archive tests cannot run here, or "" when they can.
  static std::string unable() {
    if (sanitized()) return "real-site crawls run in the normal build only";
    bool node_missing = false;
    const std::string missing = warc_reader_missing(node_missing);
    return node_missing ? missing : "";
  }

  // Every saved file under copy, paired with its original on the site.
  static std::vector<std::pair<std::string, fs::path>> originals(const fs::path& copy,
                                                                 const std::string& base_url) {
    std::vector<std::pair<std::string, fs::path>> contents;
    for (const std::string& f : list_files(copy)) {
      const fs::path original = fs::path(python_docs) / f;
      if (fs::is_regular_file(original)) contents.emplace_back(base_url + f, original);
    }
    return contents;
  }

  // Five hundred records and more: the faults alone are shown.
  static std::string faults(const warc_check_result& check) {
    std::string text;
    for (std::size_t at = check.output.find("FAIL "); at != std::string::npos && text.size() < 4000;
         at = check.output.find("FAIL ", at + 1)) {
      text += check.output.substr(at, check.output.find('\n', at) - at + 1);
    }
    return text;
  }
};

TEST_F(SiteWarc, PythonDocumentationOverHttpsReadsBackWithEveryFile) {
  if (const std::string why = unable(); !why.empty()) GTEST_SKIP() << why;
  bool node_missing = false;
  ASSERT_EQ(warc_reader_missing(node_missing), "");
  ASSERT_TRUE(fs::exists(fs::path(python_docs) / "index.html"))
      << "python3.11-doc is not installed (scripts/setup.sh installs it)";
  ASSERT_TRUE(tls_fixture().ok);
  const fs::path conf = dir_ / "gzip.conf";
  write_file(conf, "gzip on;\ngzip_min_length 0;\ngzip_types text/css application/javascript;\n");
  nginx_site server(python_docs, dir_ / "nginx", tls_fixture().good, conf.string());
  ASSERT_TRUE(server.running());
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  const run_result r = run_corvane(
      {"-c8", "-O", "out", "--compression", "--warc-file=docs", "--warc-cdx",
       "--ca-certificate=" + tls_fixture().ca_file.string(), server.base_url() + "index.html"},
      work, "", std::chrono::seconds(240), error_output::discarded);
  ASSERT_EQ(r.status, 0) << r.output;

  // Every saved file's remote original must be the content of a response.
  const auto contents = originals(site_dir(work / "out", server), server.base_url());
  EXPECT_GT(contents.size(), 500u);
  const warc_check_result check =
      check_archive(work / "docs.warc.gz", work / "docs.cdxj", contents);
  EXPECT_TRUE(check.passed) << faults(check);
  // The pages came compressed and in chunks, as nginx sends them, and
  // were archived so.
  EXPECT_NE(check.output.find("response " + server.base_url() + "index.html 200 chunked gzip\n"),
            std::string::npos);
}

TEST_F(SiteWarc, AKilledCopyOfThePythonDocumentationIsContinuedIntoAWholeArchive) {
  if (const std::string why = unable(); !why.empty()) GTEST_SKIP() << why;
  bool node_missing = false;
  ASSERT_EQ(warc_reader_missing(node_missing), "");
  ASSERT_TRUE(fs::exists(fs::path(python_docs) / "index.html"))
      << "python3.11-doc is not installed (scripts/setup.sh installs it)";
  // Served slowly enough (4 MB/s per connection) to be killed halfway.
  const fs::path conf = dir_ / "slow.conf";
  write_file(conf, "limit_rate 4m;\n");
  nginx_site server(python_docs, dir_ / "nginx", conf.string());
  ASSERT_TRUE(server.running());
  const fs::path copy = dir_ / "copy";
  fs::create_directories(copy);
  const pid_t pid = start_corvane(
      {server.host() + "/index.html", "-O", copy.string(), "--warc-file=docs", "--warc-cdx"}, copy);
  ASSERT_GT(pid, 0);
  // SIGKILL once a third of the files exist, whatever is being written.
  const fs::path site = site_dir(copy, server);
  bool killed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (count_files(site) >= 180) {
      killed = kill(pid, SIGKILL) == 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int killed_status = wait_corvane(pid, std::chrono::seconds(30));
  ASSERT_TRUE(killed) << "the crawl was not seen halfway";
  ASSERT_EQ(killed_status, -1) << "the crawl ended before it was killed";

  // Continued by a run without arguments: the remembered command holds
  // the archive's words.
  const run_result cont =
      run_corvane({}, copy, "y\n", std::chrono::seconds(240), error_output::discarded);
  ASSERT_EQ(cont.status, 0) << cont.output.substr(0, 2000);
  // What the killed run archived and what the continued one fetched give
  // every file of the copy: an exchange is archived before it is cached.
  const auto contents = originals(site, server.base_url());
  EXPECT_GT(contents.size(), 500u);
  const warc_check_result check =
      check_archive(copy / "docs.warc.gz", copy / "docs.cdxj", contents);
  EXPECT_TRUE(check.passed) << faults(check);
  EXPECT_EQ(check.output.find("warcinfo\n"), 0u);
  EXPECT_NE(check.output.find("warcinfo\n", 1), std::string::npos) << "no second run's warcinfo";
}

}  // namespace
