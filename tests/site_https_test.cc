// Real sites over https end to end: nginx serves the Python documentation
// with TLS on 127.0.0.1 (a certificate of the test CA), the corvane
// program mirrors it trusting that CA, and the copy must be complete and,
// file for file, the copy an http mirror of the same documents gives.
// Beside it, kept connections over http (--keep-alive) give the same copy
// over far fewer connections; and the life cycle of an https mirror: a run
// killed halfway, continued, then updated with conditional requests.
//
// Like the other real-site tests these run in the normal build only (see
// site_mirror_test.cc), and need the Debian package python3.11-doc.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/link_checker.h"
#include "tests/support/site_run.h"
#include "tests/support/tls_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

const char* const python_docs = "/usr/share/doc/python3.11/html";
const char* const status_path = "/corvane-status";

// The bytes without their "<!-- Mirrored from <address> ... -->" lines,
// the one place where a copy names the scheme and port it came from.
std::string without_address_comments(const std::string& bytes) {
  std::string out;
  std::size_t from = 0;
  while (from < bytes.size()) {
    std::size_t end = bytes.find('\n', from);
    end = end == std::string::npos ? bytes.size() : end + 1;
    const std::string_view line(bytes.data() + from, end - from);
    if (line.find("<!-- Mirrored from ") == std::string_view::npos) out.append(line);
    from = end;
  }
  return out;
}

// Every saved file below dir and its bytes with the address comments
// removed.
std::map<std::string, std::string> tree_without_comments(const fs::path& dir) {
  std::map<std::string, std::string> out = tree_contents(dir);
  for (auto& [name, bytes] : out) bytes = without_address_comments(bytes);
  return out;
}

// nginx's own counters from its stub_status page: connections accepted
// and requests handled since it started (the asking connection counted).
struct nginx_counts {
  long accepts = -1;
  long requests = -1;
};

nginx_counts read_counts(int port) {
  nginx_counts counts;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return counts;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = std::string("GET ") + status_path + " HTTP/1.0\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buf[4096];
      for (int rounds = 0; rounds < 100; ++rounds) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  ::close(fd);
  // "server accepts handled requests\n <accepts> <handled> <requests>"
  const std::size_t at = reply.find("requests\n");
  if (at != std::string::npos) {
    long handled = 0;
    std::istringstream(reply.substr(at + 9)) >> counts.accepts >> handled >> counts.requests;
  }
  return counts;
}

class SiteHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sanitized()) GTEST_SKIP() << "real-site crawls run in the normal build only";
    ASSERT_TRUE(fs::exists(fs::path(python_docs) / "index.html"))
        << "python3.11-doc is not installed (scripts/setup.sh installs it)";
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(tls_fixture().ok);
  }

  fs::path mirror_dir(const std::string& name) {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p);
    return p;
  }

  std::vector<std::string> mirror_args(const nginx_site& server, const fs::path& into,
                                       const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args{server.base_url(), "-O", into.string()};
    if (server.is_tls()) args.push_back("--ca-certificate=" + tls_fixture().ca_file.string());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Mirrors the whole server into `into` (also the working directory,
  // where a later run without arguments finds its logs and cache).
  run_result mirror(const nginx_site& server, const fs::path& into,
                    const std::vector<std::string>& extra = {}) {
    return run_corvane(mirror_args(server, into, extra), into, "");
  }

  temp_dir dir_{"corvane-https-site"};
};

TEST_F(SiteHttps, PythonDocumentationOverHttpsIsCompleteAndTheHttpCopy) {
  nginx_site secure(python_docs, dir_.path() / "nginx-tls", tls_fixture().good);
  nginx_site plain(python_docs, dir_.path() / "nginx");
  ASSERT_TRUE(secure.running());
  ASSERT_TRUE(plain.running());

  const fs::path over_tls = mirror_dir("https");
  const run_result r = mirror(secure, over_tls);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Done.\n"), std::string::npos) << r.output;
  // The same checks as the http mirror of this site.
  const link_report report =
      check_mirror(over_tls.string(), python_docs, {secure.host(), "/index.html", {}, {}});
  EXPECT_TRUE(report.complete()) << report.summary();
  EXPECT_GT(report.reachable_files, 500u) << report.summary();
  EXPECT_GT(report.local_links, 100000u) << report.summary();
  const std::string start_page = read_file(site_dir(over_tls, secure) / "index.html");
  EXPECT_NE(start_page.find("<!-- Mirrored from https://" + secure.host() + " by "),
            std::string::npos);
  // Every request went over TLS to the one server: nginx logged them all,
  // with no error answer.
  const std::map<int, int> codes = secure.status_counts();
  EXPECT_GT(codes.count(200) ? codes.at(200) : 0, 500);

  const fs::path over_http = mirror_dir("http");
  const run_result h = mirror(plain, over_http);
  ASSERT_EQ(h.status, 0) << h.output;
  const auto tls_tree = tree_without_comments(site_dir(over_tls, secure));
  const auto http_tree = tree_without_comments(site_dir(over_http, plain));
  ASSERT_GT(tls_tree.size(), 500u);
  EXPECT_TRUE(tree_differences(tls_tree, http_tree).empty())
      << first_lines(tree_differences(tls_tree, http_tree));
  // Files other than pages arrive byte for byte.
  for (const char* f : {"_static/pygments.css", "_images/logging_flow.png"})
    EXPECT_TRUE(read_file(site_dir(over_tls, secure) / f) == read_file(fs::path(python_docs) / f))
        << f;
}

TEST_F(SiteHttps, KeepAliveOverHttpGivesTheSameCopyOverFarFewerConnections) {
  const fs::path conf = dir_.path() / "status.conf";
  std::ofstream(conf) << "location = " << status_path << " { stub_status; }\n";
  nginx_site server(python_docs, dir_.path() / "nginx", conf.string());
  ASSERT_TRUE(server.running());

  struct measured {
    run_result result;
    long connections = 0;
    long requests = 0;
  };
  const auto counted_mirror = [&](const fs::path& into, const std::vector<std::string>& extra) {
    measured m;
    const nginx_counts before = read_counts(server.port());
    m.result = mirror(server, into, extra);
    const nginx_counts after = read_counts(server.port());
    // Less the connection and request of the second reading.
    m.connections = after.accepts - before.accepts - 1;
    m.requests = after.requests - before.requests - 1;
    return m;
  };
  const fs::path one_each = mirror_dir("plain");
  const measured p = counted_mirror(one_each, {});
  ASSERT_EQ(p.result.status, 0) << p.result.output;
  const fs::path kept = mirror_dir("kept");
  const measured k = counted_mirror(kept, {"--keep-alive"});
  ASSERT_EQ(k.result.status, 0) << k.result.output;
  EXPECT_NE(k.result.output.find("Done.\n"), std::string::npos) << k.result.output;

  const auto plain_tree = tree_contents(one_each);
  const auto kept_tree = tree_contents(kept);
  ASSERT_GT(plain_tree.size(), 500u);
  EXPECT_TRUE(tree_differences(plain_tree, kept_tree).empty())
      << first_lines(tree_differences(plain_tree, kept_tree));

  // Without keep-alive every request has its connection; with it, a few
  // connections carry them all.
  ASSERT_GT(p.requests, 500) << "the status page was not read";
  EXPECT_EQ(p.connections, p.requests);
  EXPECT_EQ(k.requests, p.requests);
  EXPECT_GE(k.connections, 1);
  EXPECT_LT(k.connections * 20, k.requests)
      << k.connections << " connections for " << k.requests << " requests";
}

TEST_F(SiteHttps, KilledHttpsMirrorIsContinuedThenUpdatedWithConditionalRequests) {
  // A copy the test may change, served slowly enough (4 MB/s per
  // connection) to kill the crawl halfway; "if_modified_since before" so
  // that nginx answers 304 for files older than the date asked about.
  const fs::path root = dir_.path() / "root";
  fs::copy(python_docs, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path conf = dir_.path() / "slow.conf";
  std::ofstream(conf) << "limit_rate 4m;\nif_modified_since before;\n";
  nginx_site server(root, dir_.path() / "nginx", tls_fixture().good, conf.string());
  ASSERT_TRUE(server.running());

  const fs::path clean = mirror_dir("clean");
  const run_result c = mirror(server, clean);
  ASSERT_EQ(c.status, 0) << c.output;
  const std::size_t total = list_files(clean).size();
  ASSERT_GT(total, 500u);

  // SIGKILL once a third of the files exist.
  const fs::path copy = mirror_dir("copy");
  const pid_t pid = start_corvane(mirror_args(server, copy), copy);
  ASSERT_GT(pid, 0);
  const fs::path site = site_dir(copy, server);
  bool killed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (count_files(site) >= total / 3) {
      killed = kill(pid, SIGKILL) == 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int killed_status = wait_corvane(pid, std::chrono::seconds(30));
  ASSERT_TRUE(killed) << "the crawl was not seen halfway";
  ASSERT_EQ(killed_status, -1) << "the crawl ended before it was killed";
  ASSERT_LT(list_files(copy).size(), total) << "the killed run had already saved everything";
  ASSERT_TRUE(fs::exists(copy / "lkv-in_progress.lock"));

  // Continue with no arguments: the remembered command line, the CA
  // certificate word with it, is replayed.
  const run_result cont = run_corvane({}, copy, "y\n");
  ASSERT_EQ(cont.status, 0) << cont.output;
  EXPECT_NE(cont.output.find(golden("question-continue.txt")), std::string::npos)
      << cont.output.substr(0, 2000);
  EXPECT_NE(cont.output.find("Done.\n"), std::string::npos) << cont.output.substr(0, 2000);
  EXPECT_FALSE(fs::exists(copy / "lkv-in_progress.lock"));
  const auto clean_tree = tree_contents(clean);
  const auto continued_tree = tree_contents(copy);
  EXPECT_TRUE(tree_differences(clean_tree, continued_tree).empty())
      << first_lines(tree_differences(clean_tree, continued_tree));

  // Update, with one page changed on the server since.
  const std::time_t old_time = 1000000000;
  set_all_times(copy, old_time);
  const fs::path changed = root / "about.html";
  std::string page = read_file(changed);
  const std::string marker = "<p>Changed for the update.</p>";
  page.insert(page.find("</body>"), marker);
  std::ofstream(changed, std::ios::binary | std::ios::trunc) << page;
  const std::time_t later =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + 60;
  const utimbuf t{later, later};
  ASSERT_EQ(utime(changed.c_str(), &t), 0);
  const std::map<int, int> before = server.status_counts();

  const run_result upd = run_corvane({}, copy, "y\n");
  ASSERT_EQ(upd.status, 0) << upd.output;
  EXPECT_NE(upd.output.find(golden("question-update.txt")), std::string::npos)
      << upd.output.substr(0, 2000);
  std::map<int, int> during = server.status_counts();
  for (const auto& [code, n] : before) during[code] -= n;
  EXPECT_GE(during[304], static_cast<int>(total) - 50) << "304s: " << during[304];
  EXPECT_EQ(during[200], 1) << "200s: " << during[200];

  std::vector<std::string> rewritten;
  for (const auto& [name, when] : all_times(copy))
    if (when != old_time && name != "index.html") rewritten.push_back(name);
  const std::string changed_name = site.filename().string() + "/about.html";
  EXPECT_EQ(rewritten, (std::vector<std::string>{changed_name})) << first_lines(rewritten);
  EXPECT_NE(read_file(copy / changed_name).find(marker), std::string::npos);
  const auto updated_tree = tree_contents(copy);
  EXPECT_EQ(tree_differences(continued_tree, updated_tree),
            (std::vector<std::string>{changed_name + " (differs)"}));
}

}  // namespace
