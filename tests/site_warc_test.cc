// The web archive of a real site: the Python documentation (Debian package
// python3.11-doc) served by nginx over https, compressed on the fly (so
// its pages come chunked and gzip-coded), copied with --warc-file and
// --warc-cdx and read back by warcio.  Real-site crawls run in the normal
// build only: under the sanitizers they take many times as long and
// prove nothing the loopback tests do not.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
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
};

TEST_F(SiteWarc, PythonDocumentationOverHttpsReadsBackWithEveryFile) {
  if (sanitized()) GTEST_SKIP() << "real-site crawls run in the normal build only";
  bool node_missing = false;
  const std::string missing = warc_reader_missing(node_missing);
  if (node_missing) GTEST_SKIP() << missing;
  ASSERT_EQ(missing, "");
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
  const fs::path copy = site_dir(work / "out", server);
  std::vector<std::pair<std::string, fs::path>> contents;
  for (const std::string& f : list_files(copy)) {
    const fs::path original = fs::path(python_docs) / f;
    if (fs::is_regular_file(original)) contents.emplace_back(server.base_url() + f, original);
  }
  EXPECT_GT(contents.size(), 500u);
  const warc_check_result check =
      check_archive(work / "docs.warc.gz", work / "docs.cdxj", contents);
  // Five hundred records and more: the faults alone are shown.
  std::string faults;
  for (std::size_t at = check.output.find("FAIL "); at != std::string::npos && faults.size() < 4000;
       at = check.output.find("FAIL ", at + 1)) {
    faults += check.output.substr(at, check.output.find('\n', at) - at + 1);
  }
  EXPECT_TRUE(check.passed) << faults;
  // The pages came compressed and in chunks, as nginx sends them, and
  // were archived so.
  EXPECT_NE(check.output.find("response " + server.base_url() + "index.html 200 chunked gzip\n"),
            std::string::npos);
}

}  // namespace
