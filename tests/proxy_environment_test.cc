// The proxies of the environment through the real corvane program:
// http_proxy carries http addresses in the absolute request form,
// https_proxy carries https ones through a CONNECT tunnel, no_proxy names
// hosts reached directly, -P wins over all of them, and a value the
// program can not use stops the run before anything is fetched.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/tunnel_proxy.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::fixture_server;
using corvane::testing::http_reply;
using corvane::testing::run_result;
using corvane::testing::tls_fixture;
using corvane::testing::tunnel_proxy;

class EnvironmentProxy : public corvane::testing::temp_dir_test {
 protected:
  EnvironmentProxy() : temp_dir_test("env-proxy") {}

  run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const run_result r = corvane::testing::run_corvane(
        args, dir_, "", std::chrono::seconds(30), corvane::testing::error_output::inherited, env);
    EXPECT_FALSE(r.timed_out) << "corvane did not end in time";
    return r;
  }

  // A two-page site as a proxy serves it: by absolute request targets.
  static void serve_site_as_proxy(fixture_server& proxy, const std::string& site) {
    proxy.serve("http://" + site + "/index.html",
                http_reply("<html><a href=\"two.html\">two</a></html>"));
    proxy.serve("http://" + site + "/two.html", http_reply("<html>second page</html>"));
  }

  bool saved(const std::string& site, const std::string& name) const {
    std::string folder = site;
    for (char& c : folder) {
      if (c == ':') c = '_';
    }
    return fs::exists(dir_ / "mirror" / folder / name);
  }
};

TEST_F(EnvironmentProxy, HttpProxyCarriesPlainAddresses) {
  fixture_server site;  // must never be asked
  fixture_server proxy;
  serve_site_as_proxy(proxy, site.host());
  for (const std::string variable : {"http_proxy", "HTTP_PROXY"}) {
    SCOPED_TRACE(variable);
    fs::remove_all(dir_ / "mirror");
    const run_result r = run({site.host() + "/index.html", "-O", "mirror"},
                             {variable + "=http://" + proxy.host() + "/"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(saved(site.host(), "two.html"));
  }
  EXPECT_EQ(site.requests().size(), 0u);
  ASSERT_FALSE(proxy.requests().empty());
  EXPECT_EQ(proxy.requests()[0].rfind("GET http://" + site.host() + "/index.html HTTP/1.0\n", 0),
            0u)
      << proxy.requests()[0];
}

TEST_F(EnvironmentProxy, LowerCaseWinsOverUpperCase) {
  fixture_server site;
  fixture_server lower;
  fixture_server upper;
  serve_site_as_proxy(lower, site.host());
  serve_site_as_proxy(upper, site.host());
  const run_result r = run({site.host() + "/index.html", "-O", "mirror"},
                           {"HTTP_PROXY=" + upper.host(), "http_proxy=" + lower.host()});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lower.request_count("http://" + site.host() + "/index.html"), 1);
  EXPECT_EQ(upper.requests().size(), 0u);
  EXPECT_EQ(site.requests().size(), 0u);
}

TEST_F(EnvironmentProxy, NoProxyNamesHostsReachedDirectly) {
  for (const std::string list : {"127.0.0.1", "example.org, 127.0.0.1", "*"}) {
    SCOPED_TRACE(list);
    fixture_server site;
    fixture_server proxy;
    site.serve("/index.html", http_reply("<html>direct</html>"));
    fs::remove_all(dir_ / "mirror");
    const run_result r = run({site.host() + "/index.html", "-O", "mirror"},
                             {"http_proxy=" + proxy.host(), "no_proxy=" + list});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(site.request_count("/index.html"), 1);
    EXPECT_EQ(proxy.requests().size(), 0u);
  }
}

TEST_F(EnvironmentProxy, NoProxyOfAnotherPortStillUsesTheProxy) {
  fixture_server site;
  fixture_server proxy;
  serve_site_as_proxy(proxy, site.host());
  const run_result r = run({site.host() + "/index.html", "-O", "mirror"},
                           {"http_proxy=" + proxy.host(), "no_proxy=127.0.0.1:1"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(site.requests().size(), 0u);
  EXPECT_EQ(proxy.request_count("http://" + site.host() + "/index.html"), 1);
}

TEST_F(EnvironmentProxy, HttpsProxyTunnelsHttpsAddresses) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server site(tls_fixture().good);
  site.serve("/index.html", http_reply("<html><a href=\"two.html\">two</a></html>"));
  site.serve("/two.html", http_reply("<html>second page over tls</html>"));
  tunnel_proxy tunnel;
  fixture_server plain_proxy;  // http_proxy is for http addresses only
  const run_result r =
      run({"https://" + site.host() + "/index.html", "-O", "mirror",
           "--ca-certificate=" + tls_fixture().ca_file.string()},
          {"https_proxy=http://127.0.0.1:" + std::to_string(tunnel.port()), "http_proxy=" + plain_proxy.host()});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_FALSE(tunnel.requests().empty());
  EXPECT_EQ(tunnel.requests()[0].rfind("CONNECT " + site.host() + " HTTP/1.1\r\n", 0), 0u)
      << tunnel.requests()[0];
  EXPECT_EQ(site.request_count("/two.html"), 1);
  EXPECT_EQ(plain_proxy.requests().size(), 0u);
}

TEST_F(EnvironmentProxy, OptionPWinsOverTheEnvironment) {
  fixture_server site;
  fixture_server given;
  fixture_server from_environment;
  serve_site_as_proxy(given, site.host());
  serve_site_as_proxy(from_environment, site.host());
  const run_result r = run({site.host() + "/index.html", "-O", "mirror", "-P", given.host()},
                           {"http_proxy=" + from_environment.host(), "no_proxy=127.0.0.1"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(given.request_count("http://" + site.host() + "/index.html"), 1);
  EXPECT_EQ(from_environment.requests().size(), 0u);
  EXPECT_EQ(site.requests().size(), 0u);
}

TEST_F(EnvironmentProxy, AnUnusableValueStopsTheRunFirst) {
  fixture_server site;
  struct row {
    std::string variable;
    std::string message;
  };
  const row rows[] = {
      {"https_proxy=socks5://127.0.0.1:1080", "Proxy in https_proxy: only http:// proxies are supported"},
      {"http_proxy=http://user:secret@127.0.0.1:3128",
       "Proxy in http_proxy: user names and passwords are not supported"},
      {"http_proxy=127.0.0.1:99999", "Proxy in http_proxy not understood, expected host:port"},
  };
  for (const row& row : rows) {
    SCOPED_TRACE(row.variable);
    const run_result r = run({site.host() + "/index.html", "-O", "mirror"}, {row.variable});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.output.find(row.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("secret"), std::string::npos) << r.output;
  }
  EXPECT_EQ(site.requests().size(), 0u);
}

}  // namespace
