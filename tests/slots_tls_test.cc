// Transfers of https addresses through the slots against the loopback
// server in TLS mode, with the test CA made at test time: the document
// fetched over a verified connection, and each certificate that does not
// verify refused with the library's reason, never fetched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/common/text.h"
#include "engine/transfer/outcomes.h"
#include "engine/transfer/slots.h"
#include "tests/support/fixture_server.h"
#include "tests/support/slots_fixture.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/tunnel_proxy.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class TlsSlots : public SlotsTest {
 protected:
  void SetUp() override {
    SlotsTest::SetUp();
    ASSERT_TRUE(tls_fixture().ok);
    options_.timeout = 20;
    copy_text(options_.ca_certificate, tls_fixture().ca_file.string());
  }
  transfer_slot& fetch(const fixture_server& server, const std::string& path) {
    use_web();
    make_slots(1);
    EXPECT_EQ(start_one("https://" + server.host(), path, at("doc")), 0);
    poll_until_idle();
    return slot(0);
  }
};

TEST_F(TlsSlots, FetchesOverAVerifiedConnection) {
  fixture_server server(tls_fixture().good);
  server.serve("/p.html", http_reply("<p>secret</p>"));
  const transfer_slot& s = fetch(server, "/p.html");
  EXPECT_EQ(s.block.status_code, 200) << s.block.message;
  ASSERT_TRUE(s.block.body);
  EXPECT_STREQ(s.block.body.get(), "<p>secret</p>");
  ASSERT_EQ(server.requests().size(), 1u);
  // HTTP/1.1 with the site, not the marker, in the Host line.
  EXPECT_EQ(server.requests()[0],
            "GET /p.html HTTP/1.1\r\nHost: " + server.host() + "\r\nAccept: */*\r\n\r\n");
  // An IP literal is no server name: no SNI, but http/1.1 offered.
  ASSERT_EQ(server.alpn_offers().size(), 1u);
  EXPECT_EQ(server.alpn_offers()[0], "http/1.1");
  EXPECT_EQ(server.server_names()[0], "");
}

TEST_F(TlsSlots, CertificatesThatDoNotVerifyAreRefusedWithTheReason) {
  const struct {
    const char* name;
    const tls_identity& identity;
    bool trust_ca;
    const char* reason;
  } rows[] = {
      {"expired", tls_fixture().expired, true, "expired"},
      {"self-signed", tls_fixture().self_signed, true, "self-signed"},
      {"wrong host", tls_fixture().wrong_host, true, "mismatch"},
      {"unknown issuer", tls_fixture().good, false, "issuer"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture_server server(row.identity);
    server.serve("/p.html", http_reply("<p>x</p>"));
    if (!row.trust_ca) options_.ca_certificate[0] = '\0';
    const transfer_slot& s = fetch(server, "/p.html");
    EXPECT_EQ(s.block.status_code, status_failed);
    const std::string message = s.block.message;
    EXPECT_EQ(message.rfind("TLS: ", 0), 0u) << message;
    EXPECT_NE(message.find(row.reason), std::string::npos) << message;
    EXPECT_EQ(server.requests().size(), 0u) << "a request went to an unverified server";
    slot_release(slots_.get(), 0);
    copy_text(options_.ca_certificate, tls_fixture().ca_file.string());
  }
}

TEST_F(TlsSlots, UncheckedCertificatesAreTakenWhenAskedFor) {
  fixture_server server(tls_fixture().self_signed);
  server.serve("/p.html", http_reply("<p>x</p>"));
  options_.check_certificates = false;
  options_.ca_certificate[0] = '\0';
  const transfer_slot& s = fetch(server, "/p.html");
  EXPECT_EQ(s.block.status_code, 200) << s.block.message;
}

TEST_F(TlsSlots, AHandshakeThatStallsTimesOutLikeAConnect) {
  // A server that takes the connection and never says a word: the
  // handshake gets no answer.
  fixture_server server;
  fixture_reply silent;
  silent.silent = true;
  server.set_default(silent);
  options_.timeout = 2;
  const transfer_slot& s = fetch(server, "/p.html");
  EXPECT_EQ(s.block.status_code, status_timeout);
  EXPECT_STREQ(s.block.message, msg_connect_timeout);
  EXPECT_FALSE(fs::exists(at("doc")));
}

TEST_F(TlsSlots, ThroughAProxyHttpsGoesByConnect) {
  fixture_server server(tls_fixture().good);
  server.serve("/p.html", http_reply("<p>tunnelled</p>"));
  tunnel_proxy proxy;
  ASSERT_GT(proxy.port(), 0);
  options_.proxy_active = true;
  copy_text(options_.proxy_host, "127.0.0.1");
  options_.proxy_port = proxy.port();
  const transfer_slot& s = fetch(server, "/p.html");
  EXPECT_EQ(s.block.status_code, 200) << s.block.message;
  ASSERT_TRUE(s.block.body);
  EXPECT_STREQ(s.block.body.get(), "<p>tunnelled</p>");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0], "CONNECT " + server.host() + " HTTP/1.1\r\nHost: " +
                                     server.host() + "\r\n\r\n");
  // Inside the tunnel the request is the origin server's own.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /p.html HTTP/1.1\r\n", 0), 0u) << server.requests()[0];
}

TEST_F(TlsSlots, ARefusedTunnelEndsTheLink) {
  tunnel_proxy proxy;
  options_.proxy_active = true;
  copy_text(options_.proxy_host, "127.0.0.1");
  options_.proxy_port = proxy.port();
  use_web();
  make_slots(1);
  // Nothing listens on port 1, so the proxy refuses the tunnel.
  ASSERT_EQ(start_one("https://127.0.0.1:1", "/p.html", at("doc")), 0);
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, status_failed);
  EXPECT_STREQ(slot(0).block.message, msg_tunnel_failed);
}

}  // namespace
}  // namespace corvane
