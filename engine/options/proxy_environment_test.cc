#include "engine/options/proxy_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "engine/common/text.h"

namespace corvane {
namespace {

// The words printed to a stream while f runs.
template <class F>
std::string printed(F f) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  f(out);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST(ProxyEnvironment, ReadsEachValueIntoItsScheme) {
  struct row {
    const char* value;
    const char* host;
    int port;
  };
  const row rows[] = {
      {"http://proxy.lan:3128", "proxy.lan", 3128},
      {"http://proxy.lan:3128/", "proxy.lan", 3128},
      {"HTTP://proxy.lan:3128/some/path", "proxy.lan", 3128},
      {"proxy.lan:8080", "proxy.lan", 8080},
      {"  proxy.lan:8080 ", "proxy.lan", 8080},
      {"http://proxy.lan", "proxy.lan", 80},
      {"proxy.lan", "proxy.lan", 80},
      {"", "", 0},
  };
  for (const row& r : rows) {
    proxy_environment env;
    env.http_proxy = r.value;
    env.https_proxy = r.value;
    mirror_options o;
    std::string said = printed([&](std::FILE* out) {
      EXPECT_TRUE(apply_proxy_environment(o, env, out)) << r.value;
    });
    EXPECT_EQ(said, "") << r.value;
    EXPECT_STREQ(o.http_proxy_host, r.host) << r.value;
    EXPECT_EQ(o.http_proxy_port, r.port) << r.value;
    EXPECT_STREQ(o.https_proxy_host, r.host) << r.value;
    EXPECT_EQ(o.https_proxy_port, r.port) << r.value;
    EXPECT_FALSE(o.proxy_active) << r.value;
  }
}

TEST(ProxyEnvironment, RefusesWhatItCanNotUseWithOneLine) {
  struct row {
    const char* value;
    const char* line;
  };
  const row rows[] = {
      {"socks5://proxy.lan:1080", "Proxy in https_proxy: only http:// proxies are supported\n"},
      {"https://proxy.lan:443", "Proxy in https_proxy: only http:// proxies are supported\n"},
      {"http://me:secret@proxy.lan:3128",
       "Proxy in https_proxy: user names and passwords are not supported\n"},
      {"proxy.lan:0", "Proxy in https_proxy not understood, expected host:port: proxy.lan:0\n"},
      {"proxy.lan:port", "Proxy in https_proxy not understood, expected host:port: proxy.lan:port\n"},
      {"http://:3128", "Proxy in https_proxy not understood, expected host:port: :3128\n"},
      {"proxy.lan:", "Proxy in https_proxy not understood, expected host:port: proxy.lan:\n"},
  };
  for (const row& r : rows) {
    proxy_environment env;
    env.https_proxy = r.value;
    mirror_options o;
    const std::string said = printed([&](std::FILE* out) {
      EXPECT_FALSE(apply_proxy_environment(o, env, out)) << r.value;
    });
    EXPECT_EQ(said, r.line) << r.value;
  }
  proxy_environment env;
  env.no_proxy = std::string(1024, 'a');
  mirror_options o;
  EXPECT_EQ(printed([&](std::FILE* out) { EXPECT_FALSE(apply_proxy_environment(o, env, out)); }),
            "The list in no_proxy is too long (1023 characters at most)\n");
}

TEST(ProxyEnvironment, OptionPLeavesTheEnvironmentUnused) {
  proxy_environment env;
  env.http_proxy = "socks5://would.fail";  // not even read
  env.no_proxy = "*";
  mirror_options o;
  o.proxy_active = true;
  ASSERT_TRUE(copy_text(o.proxy_host, "given"));
  EXPECT_TRUE(apply_proxy_environment(o, env, stdout));
  EXPECT_STREQ(o.http_proxy_host, "");
  EXPECT_STREQ(o.no_proxy, "");
}

TEST(ProxyEnvironment, LowerCaseNamesWinAndEmptyOnesDoNot) {
  static std::map<std::string, std::string> table;
  const auto lookup = [](const char* name) -> const char* {
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second.c_str();
  };
  table = {{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:1"}, {"HTTPS_PROXY", "upper:2"},
           {"no_proxy", ""}, {"NO_PROXY", "upper.lan"}};
  const proxy_environment env = read_proxy_environment(lookup);
  EXPECT_EQ(env.http_proxy, "lower:1");
  EXPECT_EQ(env.https_proxy, "upper:2");
  EXPECT_EQ(env.no_proxy, "upper.lan");
  table.clear();
  const proxy_environment none = read_proxy_environment(lookup);
  EXPECT_EQ(none.http_proxy, "");
  EXPECT_EQ(none.https_proxy, "");
  EXPECT_EQ(none.no_proxy, "");
}

}  // namespace
}  // namespace corvane
