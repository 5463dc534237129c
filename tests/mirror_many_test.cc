// The recipe for many sites at once: scripts/mirror_many.sh runs one
// corvane process per site through GNU parallel, each in a directory of
// its own, and sums up their exit statuses; and the Kubernetes manifest
// of deploy/ that gives each index of a Job one site.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::fixture_server;
using corvane::testing::http_reply;

struct command_result {
  int status = -1;
  std::string output;
};

// Runs a command line whose first word is a program (it goes behind
// timeout(1): variables are set with env), standard output and error kept
// together.
command_result run_shell(const std::string& command) {
  command_result r;
  std::FILE* p = popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int w = pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

bool has_program(const std::string& name) {
  return run_shell("sh -c 'command -v " + name + "' >/dev/null").status == 0;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class MirrorMany : public corvane::testing::temp_dir_test {
 protected:
  MirrorMany() : temp_dir_test("mirror-many") {}
};

TEST_F(MirrorMany, ParallelCopiesEachSiteApartAndSumsUpTheStatuses) {
  if (!has_program("parallel")) GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh)";
  fixture_server first;
  fixture_server second;
  first.serve("/index.html", http_reply("<html><a href=\"a.html\">a</a></html>"));
  first.serve("/a.html", http_reply("<html>first site</html>"));
  second.serve("/docs/index.html", http_reply("<html>second site</html>"));
  // A port nothing listens on any more: that copy fails for the network.
  int closed_port = 0;
  {
    fixture_server gone;
    closed_port = gone.port();
  }
  const std::string failing = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  const fs::path list = dir_ / "sites.txt";
  std::ofstream(list) << "# the sites of this test\n"
                      << first.host() << "/index.html\n\n"
                      << failing << "\n"
                      << "http://" << second.host() << "/docs/index.html\n"
                      << first.host() << "/index.html\n";
  const fs::path out = dir_ / "out";
  const command_result r =
      run_shell("env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY CORVANE='" CORVANE_BINARY_DIR "/bin/corvane' '" CORVANE_SOURCE_DIR
                "/scripts/mirror_many.sh' -j 3 " +
                quoted(list) + " " + quoted(out) + " -T5");
  EXPECT_EQ(r.status, 1) << r.output;

  const std::string first_dir = (out / ("127.0.0.1_" + std::to_string(first.port()) +
                                        "_index.html")).string();
  const std::string second_dir =
      (out / ("127.0.0.1_" + std::to_string(second.port()) + "_docs_index.html")).string();
  const std::string failing_dir = (out / ("127.0.0.1_" + std::to_string(closed_port))).string();
  // One line per site, in the list's order, repeated addresses once.
  EXPECT_EQ(r.output, "0 ok " + first.host() + "/index.html " + first_dir + "\n" +
                          "4 network " + failing + " " + failing_dir + "\n" +
                          "0 ok http://" + second.host() + "/docs/index.html " + second_dir +
                          "\n" + "1 of 3 sites failed\n");
  // Each copy in its own directory, with its own logs.
  const std::string first_site = "127.0.0.1_" + std::to_string(first.port());
  EXPECT_TRUE(fs::exists(fs::path(first_dir) / first_site / "a.html"));
  EXPECT_TRUE(fs::exists(fs::path(first_dir) / "lkv-log.txt"));
  EXPECT_TRUE(fs::exists(fs::path(second_dir) / ("127.0.0.1_" + std::to_string(second.port())) /
                         "docs" / "index.html"));
  EXPECT_TRUE(fs::exists(fs::path(failing_dir) / "lkv-err.txt"));
  EXPECT_FALSE(fs::exists(fs::path(first_dir) / ("127.0.0.1_" + std::to_string(second.port()))));
  EXPECT_EQ(first.request_count("/index.html"), 1);
}

TEST_F(MirrorMany, AllSitesCopiedEndsWithStatusZero) {
  if (!has_program("parallel")) GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh)";
  fixture_server site;
  site.serve("/index.html", http_reply("<html>one</html>"));
  const fs::path list = dir_ / "sites.txt";
  std::ofstream(list) << site.host() << "/index.html\n";
  const command_result r =
      run_shell("env -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY CORVANE='" CORVANE_BINARY_DIR "/bin/corvane' '" CORVANE_SOURCE_DIR
                "/scripts/mirror_many.sh' " +
                quoted(list) + " " + quoted(dir_ / "out"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("all 1 sites copied\n"), std::string::npos) << r.output;
}

TEST_F(MirrorMany, BadArgumentsAreAUsageError) {
  const std::string script = "'" CORVANE_SOURCE_DIR "/scripts/mirror_many.sh'";
  std::ofstream(dir_ / "empty.txt") << "# nothing\n\n";
  const std::vector<std::string> rows = {
      "", " -j 0 a b", " " + quoted(dir_ / "none.txt") + " o",
      " " + quoted(dir_ / "empty.txt") + " " + quoted(dir_ / "o")};
  for (const std::string& args : rows) {
    const command_result r = run_shell(script + args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.output;
  }
}

TEST_F(MirrorMany, TheKubernetesJobGivesEachIndexOneSite) {
  if (run_shell("python3 -c 'import yaml'").status != 0) GTEST_SKIP() << "no python3 yaml";
  // The manifest parses, its Job is indexed with as many completions as
  // the list has lines, retries network failures only and writes to the
  // claim; its shell step takes the line of its index.
  const std::string check = R"PY(
import sys, yaml
docs = {d["kind"]: d for d in yaml.safe_load_all(open(sys.argv[1]))}
sites = [l for l in docs["ConfigMap"]["data"]["sites.txt"].splitlines()]
assert sites and all(l.strip() for l in sites), sites
job = docs["Job"]["spec"]
assert job["completionMode"] == "Indexed"
assert job["completions"] == len(sites), (job["completions"], len(sites))
assert job["backoffLimitPerIndex"] >= 1
pod = job["template"]["spec"]
assert pod["restartPolicy"] == "Never"
rule = job["podFailurePolicy"]["rules"][0]
assert rule["action"] == "FailIndex"
assert rule["onExitCodes"] == {"containerName": "corvane", "operator": "NotIn", "values": [4]}
c = pod["containers"][0]
assert c["name"] == "corvane"
claim = [v for v in pod["volumes"] if "persistentVolumeClaim" in v][0]
assert claim["persistentVolumeClaim"]["claimName"] == docs["PersistentVolumeClaim"]["metadata"]["name"]
assert any(m["name"] == claim["name"] and m["mountPath"] == "/mirror" for m in c["volumeMounts"])
print(c["args"][0])
)PY";
  std::ofstream(dir_ / "check.py") << check;
  const command_result r = run_shell("python3 " + quoted(dir_ / "check.py") +
                                     " '" CORVANE_SOURCE_DIR "/deploy/mirror-job.yaml'");
  ASSERT_EQ(r.status, 0) << r.output;
  // The step itself, with the list, the mirror and the program in this
  // test's directory: index 1 copies the second line.
  std::string step = r.output;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"/config/", (dir_ / "config/").string()},
                                 {"/mirror/", (dir_ / "mirror/").string()},
                                 {"exec corvane", "exec '" CORVANE_BINARY_DIR "/bin/corvane'"}}) {
    // Each replacement may hold its pattern again: the search goes on after it.
    for (std::size_t at = step.find(from); at != std::string::npos;
         at = step.find(from, at + to.size())) {
      step.replace(at, from.size(), to);
    }
  }
  fixture_server site;
  site.serve("/second.html", http_reply("<html>second line</html>"));
  fs::create_directories(dir_ / "config");
  std::ofstream(dir_ / "config" / "sites.txt")
      << "http://127.0.0.1:1/first.html\nhttp://" << site.host() << "/second.html\n";
  std::ofstream(dir_ / "step.sh") << step;
  const command_result ran =
      run_shell("env -u http_proxy -u HTTP_PROXY JOB_COMPLETION_INDEX=1 sh " + quoted(dir_ / "step.sh"));
  EXPECT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(site.request_count("/second.html"), 1);
  EXPECT_TRUE(fs::exists(dir_ / "mirror" / "site-1" / "lkv-log.txt"));
  const command_result past_end = run_shell("env -u http_proxy -u HTTP_PROXY JOB_COMPLETION_INDEX=5 sh " + quoted(dir_ / "step.sh"));
  EXPECT_EQ(past_end.status, 255) << past_end.output;
}

}  // namespace
