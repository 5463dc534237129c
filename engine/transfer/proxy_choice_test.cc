/*
 * Checks the no_proxy matching alone and then the route choice built on it. The first test is a
 * table of list, host and port. The others fill a mirror_options and ask choose_proxy for
 * addresses of both schemes, covering separate proxies, a single one, none, and the option that
 * overrides them all.
 */
#include "engine/transfer/proxy_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/common/text.h"

namespace corvane {
namespace {

TEST(NoProxy, NamesHostsAsCurlAndWgetDo) {
  struct row {
    const char* list;
    const char* host;
    int port;
    bool named;
  };
  // The tail of the host is what counts, so example.com.evil.net is not named by example.com. For
  // "*.example.com" the tail of the same length is "w.example.com", which differs in its first
  // character because the star is compared literally. The empty items in "other.org,," are skipped
  // and match nothing.
  const row rows[] = {
      {"", "example.com", 80, false},
      {"*", "anything.example", 80, true},
      {"example.com", "example.com", 80, true},
      {"example.com", "www.example.com", 443, true},
      {"example.com", "notexample.com", 80, false},
      {"example.com", "example.com.evil.net", 80, false},
      {".example.com", "example.com", 80, true},
      {".example.com", "a.b.example.com", 80, true},
      {"EXAMPLE.com", "www.Example.COM", 80, true},
      {"example.com.", "www.example.com", 80, true},
      {"example.com", "www.example.com.", 80, true},
      {"other.org, example.com", "example.com", 80, true},
      {" other.org ,\texample.com ", "example.com", 80, true},
      {"other.org,,", "example.com", 80, false},
      {"127.0.0.1", "127.0.0.1", 8080, true},
      {"127.0.0.1", "127.0.0.10", 80, false},
      {"0.0.1", "127.0.0.1", 80, false},  // an address is no domain
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},
      {"127.0.0.1:99999", "127.0.0.1", 80, false},
      {"*.example.com", "www.example.com", 80, false},  // no jokers but a lone "*"
      {"com", "example.com", 80, true},
  };
  // Each failure prints its list, host and port, since the line number is the same for all rows.
  for (const row& r : rows) {
    EXPECT_EQ(no_proxy_names(r.list, r.host, r.port), r.named)
        << "list '" << r.list << "' host " << r.host << ":" << r.port;
  }
}

TEST(ChooseProxy, RoutesEachSchemeToItsOwnProxy) {
  mirror_options o;
  ASSERT_TRUE(copy_text(o.http_proxy_host, "plain.proxy"));
  o.http_proxy_port = 3128;
  ASSERT_TRUE(copy_text(o.https_proxy_host, "tls.proxy"));
  o.https_proxy_port = 3129;
  // The first item holds on every port and covers hosts below inside.lan; the second holds on port
  // 8443 alone.
  ASSERT_TRUE(copy_text(o.no_proxy, "inside.lan,direct.example:8443"));
  struct row {
    const char* address;
    const char* proxy;  // null: direct
    // Compared only for rows that expect a proxy; the 0 of a direct row is a filler.
    int port;
  };
  // An item's port is matched against the port of the address, whatever the scheme:
  // direct.example:8443 goes direct over plain http and over https alike.
  const row rows[] = {
      {"www.example.com", "plain.proxy", 3128},
      {"www.example.com:8080", "plain.proxy", 3128},
      {"https://www.example.com", "tls.proxy", 3129},
      {"host.inside.lan", nullptr, 0},
      {"https://host.inside.lan:8443", nullptr, 0},
      {"https://direct.example:8443", nullptr, 0},
      {"https://direct.example", "tls.proxy", 3129},  // port 443 is not 8443
      {"direct.example:8443", nullptr, 0},
      {"$", nullptr, 0},
  };
  for (const row& r : rows) {
    const proxy_route route = choose_proxy(o, r.address);
    EXPECT_EQ(route.active, r.proxy != nullptr) << r.address;
    // An inactive route is already reported above, and its empty host would only add a second
    // failure.
    if (r.proxy && route.active) {
      EXPECT_STREQ(route.host, r.proxy) << r.address;
      EXPECT_EQ(route.port, r.port) << r.address;
    }
  }
}

TEST(ChooseProxy, OneSchemeWithoutAProxyGoesDirect) {
  // A fresh mirror_options is expected to hold no proxy, so the http side stays unset here.
  mirror_options o;
  ASSERT_TRUE(copy_text(o.https_proxy_host, "tls.proxy"));
  o.https_proxy_port = 3129;
  EXPECT_FALSE(choose_proxy(o, "www.example.com").active);
  EXPECT_TRUE(choose_proxy(o, "https://www.example.com").active);
  // With neither proxy set, an https address goes direct as well.
  EXPECT_FALSE(choose_proxy(mirror_options{}, "https://www.example.com").active);
}

TEST(ChooseProxy, OptionPCarriesEverythingWhateverNoProxySays) {
  mirror_options o;
  o.proxy_active = true;
  ASSERT_TRUE(copy_text(o.proxy_host, "given.proxy"));
  o.proxy_port = 8080;
  ASSERT_TRUE(copy_text(o.http_proxy_host, "plain.proxy"));
  o.http_proxy_port = 3128;
  // The star would send both addresses direct if the list were consulted, so an active route shows
  // that the option is tested first.
  ASSERT_TRUE(copy_text(o.no_proxy, "*"));
  for (const char* address : {"www.example.com", "https://www.example.com"}) {
    const proxy_route route = choose_proxy(o, address);
    EXPECT_TRUE(route.active) << address;
    EXPECT_STREQ(route.host, "given.proxy") << address;
    EXPECT_EQ(route.port, 8080) << address;
  }
  // The local file test comes even before the option, so "$" stays without a proxy.
  EXPECT_FALSE(choose_proxy(o, "$").active);
}

}  // namespace
}  // namespace corvane
