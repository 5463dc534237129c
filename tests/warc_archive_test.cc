// The web archive of real runs of the corvane program (--warc-file,
// --warc-cdx), read back by warcio, an independent reader: loopback sites
// over http and https (chunked and gzip answers among them), an archive
// that cannot be written, a run killed and continued, and an update whose
// unchanged pages become revisit records.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/compressed.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/warc_check.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::check_archive;
using corvane::testing::fixture_reply;
using corvane::testing::fixture_server;
using corvane::testing::http_reply;
using corvane::testing::read_file;
using corvane::testing::run_result;
using corvane::testing::tls_fixture;
using corvane::testing::write_file;

using contents_list = std::vector<std::pair<std::string, fs::path>>;

// The reply with head text and body, its length counted.
fixture_reply reply_of(const std::string& head, const std::string& body) {
  fixture_reply r;
  r.bytes = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

// Sends body in pieces of at most seven bytes, each after its length in hex, and ends with the
// zero chunk. A body of 54 bytes becomes seven chunks of 7 and one of 5.
fixture_reply chunked_reply(const std::string& body) {
  fixture_reply r;
  r.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 7) {
    const std::string piece = body.substr(at, 7);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    r.bytes += std::string(size) + "\r\n" + piece + "\r\n";
  }
  r.bytes += "0\r\n\r\n";
  return r;
}

// Bytes that look random but are the same for the same size and seed, so a failure can be
// repeated. The unsigned product wraps by definition, and the top byte is taken because the low
// bits of such a generator repeat after few steps.
std::string binary_body(std::size_t size, unsigned seed) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    body[i] = static_cast<char>(seed >> 24);
  }
  return body;
}

class WarcArchive : public corvane::testing::temp_dir_test {
 protected:
  WarcArchive() : temp_dir_test("warc-archive") {}

  // Without node the test is skipped; with node but without warcio it fails, so a set-up that was
  // not run does not pass unnoticed. Either way gtest leaves out the test body.
  void SetUp() override {
    temp_dir_test::SetUp();
    bool node_missing = false;
    const std::string missing = corvane::testing::warc_reader_missing(node_missing);
    if (node_missing) GTEST_SKIP() << missing;
    ASSERT_EQ(missing, "");
    work_ = dir_ / "work";
    fs::create_directories(work_);
  }

  run_result run(const std::vector<std::string>& args) {
    const run_result r = corvane::testing::run_corvane(args, work_, "", std::chrono::seconds(60),
                                                       corvane::testing::error_output::discarded);
    // ADD_FAILURE and not a fatal assertion, since those need a function returning void. The
    // caller still gets the result and goes on.
    if (r.timed_out) ADD_FAILURE() << "corvane did not end in time";
    return r;
  }

  // A file of the test's own holding bytes, to compare a payload with.
  fs::path expected(const std::string& name, const std::string& bytes) {
    const fs::path file = dir_ / ("expected-" + name);
    write_file(file, bytes);
    return file;
  }

  // The saved file called name anywhere under the mirror.
  fs::path saved(const std::string& name) const {
    // The first match wins, so this suits names that only one site serves, such as data.bin;
    // index.html is on both. Without a match the path is empty, and a missing out directory
    // throws.
    for (const auto& entry : fs::recursive_directory_iterator(work_ / "out")) {
      if (entry.path().filename() == name) return entry.path();
    }
    return {};
  }

  // The program's working directory, where the mirror and the archive go. The expected files lie
  // beside it in dir_, so emptying work_ between rounds leaves them alone.
  fs::path work_;
};

// Crawls one http and one https site into a single archive, once per protocol mode, then compares
// the archive with the served bytes and the saved files.
TEST_F(WarcArchive, SmallSitesOverHttpAndHttpsReadBackWhole) {
  ASSERT_TRUE(tls_fixture().ok);
  const std::string page =
      "<html><a href=\"chunked.html\">c</a> <a href=\"data.bin\">d</a> "
      "<a href=\"gz.txt\">g</a></html>";
  const std::string chunked_page = "<html><p>sent in chunks of seven bytes each</p></html>";
  const std::string gz_text = "a text sent gzip-compressed, " + std::string(2000, 'z');
  // Three MiB and five bytes, 3145733 in all, so the body does not end on a round block size.
  const std::string data = binary_body(3 * 1024 * 1024 + 5, 7);
  const std::string secure_page = "<html><img src=\"pic.bin\"></html>";
  const std::string picture = binary_body(70000, 11);

  // Through the designed exchange (HTTP/1.0, no compression asked for) and
  // through the HTTP/1.1 one (--compression --keep-alive).
  for (const bool http11 : {false, true}) {
    SCOPED_TRACE(http11 ? "HTTP/1.1" : "HTTP/1.0");
    // The second round must not find the mirror or the archive of the first, or the record counts
    // below would not hold.
    fs::remove_all(work_);
    fs::create_directories(work_);
    fixture_server plain;
    fixture_server secure(tls_fixture().good);
    plain.serve("/index.html", http_reply(page));
    plain.serve("/chunked.html", chunked_reply(chunked_page));
    plain.serve("/data.bin", http_reply(data, "application/octet-stream"));
    // Content-Length counts the compressed bytes, because reply_of measures the body it is given.
    fixture_reply gz =
        reply_of("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n",
                 corvane::testing::compressed(gz_text, corvane::testing::gzip_window));
    plain.serve("/gz.txt", gz);
    secure.serve("/index.html", http_reply(secure_page));
    secure.serve("/pic.bin", http_reply(picture, "image/png"));

    std::vector<std::string> args = {"-O",
                                     "out",
                                     "--warc-file=arch",
                                     "--warc-cdx",
                                     "--ca-certificate=" + tls_fixture().ca_file.string(),
                                     "http://" + plain.host() + "/index.html",
                                     "https://" + secure.host() + "/index.html"};
    if (http11) {
      args.push_back("--compression");
      args.push_back("--keep-alive");
    }
    const run_result r = run(args);
    EXPECT_EQ(r.status, 0) << r.output;

    const std::string p = "http://" + plain.host();
    const std::string s = "https://" + secure.host();
    contents_list contents = {
        {p + "/index.html", expected("index", page)},
        {p + "/chunked.html", expected("chunked", chunked_page)},
        {p + "/data.bin", saved("data.bin")},
        {s + "/index.html", expected("secure", secure_page)},
        {s + "/pic.bin", saved("pic.bin")},
    };
    // Asked for, a compressed answer is saved decoded; else as it came.
    contents.emplace_back(p + "/gz.txt", http11 ? saved("gz.txt") : expected("gz", gz_text));
    // The archive is compared with the saved file, so the file itself is checked against the bytes
    // that were served.
    EXPECT_EQ(read_file(saved("data.bin")), data);
    const corvane::testing::warc_check_result check =
        check_archive(work_ / "arch.warc.gz", work_ / "arch.cdxj", contents);
    EXPECT_TRUE(check.passed) << check.output;
    EXPECT_NE(check.output.find("request " + s + "/pic.bin GET /pic.bin HTTP/1.1"),
              std::string::npos)
        << check.output;
    // One index line for each answer: four pages over http and two over https. The line end in the
    // pattern keeps a count such as 60 from matching.
    EXPECT_NE(check.output.find("index 6\n"), std::string::npos) << check.output;
    // The chunked and the compressed answer are archived as they came.
    EXPECT_NE(check.output.find("response " + p + "/chunked.html 200 chunked\n"), std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("response " + p + "/gz.txt 200 gzip\n"), std::string::npos)
        << check.output;
    // Requests and answers, and the one warcinfo record.
    EXPECT_NE(check.output.find("records 13\n"), std::string::npos) << check.output;
    // Nothing of the spool stays beside the archive.
    for (const auto& entry : fs::directory_iterator(work_)) {
      EXPECT_EQ(entry.path().filename().string().find("spool"), std::string::npos) << entry.path();
    }
  }
}

// The archive's directory does not exist, so opening it fails. The run must end with status 3
// before it asks the site for anything or creates the mirror.
TEST_F(WarcArchive, AnArchiveThatCannotBeWrittenStopsTheRunBeforeItStarts) {
  fixture_server site;
  site.serve("/", http_reply("<html>x</html>"));
  const run_result r = run({"-O", "out", "--warc-file=" + (dir_ / "no-such-dir" / "arch").string(),
                            "http://" + site.host() + "/"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.output.find("Can not write the web archive " + (dir_ / "no-such-dir").string() +
                          "/arch.warc.gz: No such file or directory\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(site.requests().empty());
  EXPECT_FALSE(fs::exists(work_ / "out"));
}

// Kills a crawl part way, damages the archive's end further and continues the run. The result must
// read back without faults and hold the records of both runs.
TEST_F(WarcArchive, ARunKilledMidCrawlIsContinuedIntoAnArchiveThatReadsBackWhole) {
  fixture_server site;
  std::string page = "<html>";
  for (int i = 0; i < 40; ++i) page += "<a href=\"p" + std::to_string(i) + ".bin\">x</a>";
  site.serve("/index.html", http_reply(page + "</html>"));
  for (int i = 0; i < 40; ++i) {
    fixture_reply r = http_reply(binary_body(40000, static_cast<unsigned>(i)), "image/png");
    // Slow answers keep the crawl going long enough to be caught: even two at a time, forty of
    // them take 3 seconds.
    r.delay_ms = 150;
    site.serve("/p" + std::to_string(i) + ".bin", r);
  }
  const std::vector<std::string> args = {"-c2",        "-O",
                                         "out",        "--warc-file=arch",
                                         "--warc-cdx", "http://" + site.host() + "/index.html"};
  const pid_t pid = corvane::testing::start_corvane(args, work_);
  ASSERT_GT(pid, 0);
  // Killed once a few records are in, whatever it is writing then.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Eight requests seen means that the page was read and the crawl is among its files. After 20
  // seconds the loop gives up waiting and the kill comes anyway.
  while (std::chrono::steady_clock::now() < until && site.requests().size() < 8) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // Waited for before the archive is read and changed, so that the killed process is not still
  // writing to it.
  EXPECT_EQ(corvane::testing::wait_corvane(pid, std::chrono::milliseconds(10000)), -1);

  // Whatever the kill left, the tail is made torn for sure: half of a
  // record's member, as a write cut short leaves it.
  const fs::path archive = work_ / "arch.warc.gz";
  std::string bytes = read_file(archive);
  // Stops here if the kill left too little: the copy below needs 300 bytes to take from the front,
  // where the first member starts.
  ASSERT_GT(bytes.size(), 600u);
  // The copied bytes open with a member's header, so the tail looks like a new record that breaks
  // off. An archive of 1000 bytes becomes 1300.
  write_file(archive, bytes + bytes.substr(0, 300));

  const run_result r = run({"--continue", "-c2", "-O", "out", "--warc-file=arch", "--warc-cdx",
                            "http://" + site.host() + "/index.html"});
  EXPECT_EQ(r.status, 0) << r.output;
  // No contents are listed, so no payload is compared with a file; the records and the index are
  // what is checked.
  const corvane::testing::warc_check_result check = check_archive(archive, work_ / "arch.cdxj", {});
  EXPECT_TRUE(check.passed) << check.output;
  std::size_t infos = 0;
  for (std::size_t at = check.output.find("warcinfo\n"); at != std::string::npos;
       at = check.output.find("warcinfo\n", at + 1)) {
    ++infos;
  }
  // One warcinfo from the killed run and one from the continued run. A count of 1 would mean that
  // the first run's records were lost or the second wrote none.
  EXPECT_EQ(infos, 2u) << check.output;
}

// Crawls two files, makes the site answer 304 for both and updates. The archive must then hold the
// first answers as well as a revisit for each file.
TEST_F(WarcArchive, AnUpdateAnsweredNotModifiedGivesRevisitRecords) {
  fixture_server site;
  site.serve("/index.html", http_reply("<html><a href=\"a.bin\">a</a></html>"));
  site.serve("/a.bin", http_reply(binary_body(5000, 3), "image/png"));
  const std::vector<std::string> args = {"-O", "out", "--warc-file=arch",
                                         "http://" + site.host() + "/index.html"};
  ASSERT_EQ(run(args).status, 0);
  fixture_reply same;
  // A 304 carries no body, so the head ends the reply and no length is given.
  same.bytes = "HTTP/1.0 304 Not Modified\r\nDate: Sat, 26 Dec 2026 00:00:00 GMT\r\n\r\n";
  // The same server goes on with new replies, so the address remembered from the first run still
  // leads to it.
  site.serve("/index.html", same);
  site.serve("/a.bin", same);
  // Without an address the run takes the remembered command and updates.
  const run_result r = run({"--update", "-O", "out"});
  EXPECT_EQ(r.status, 0) << r.output;
  // An empty index path leaves out the --cdx option, as this crawl was not asked to write an
  // index.
  const corvane::testing::warc_check_result check = check_archive(work_ / "arch.warc.gz", {}, {});
  EXPECT_TRUE(check.passed) << check.output;
  const std::string p = "http://" + site.host();
  // The full answer of the first run is still there, so the update added to the archive and did
  // not replace it.
  EXPECT_NE(check.output.find("response " + p + "/a.bin 200\n"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("revisit " + p + "/index.html 304\n"), std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("revisit " + p + "/a.bin 304\n"), std::string::npos) << check.output;
}

}  // namespace
