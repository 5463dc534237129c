// TLS streams against the loopback server in TLS mode, driven by a
// bounded poll loop on non-blocking sockets, as the slots drive them.
#include "engine/transfer/tls.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "engine/transfer/sockets.h"
#include "tests/support/fixture_server.h"
#include "tests/support/site_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_fixture.h"

namespace corvane {
namespace {

using testing::fixture_reply;
using testing::fixture_server;
using testing::http_reply;
using testing::tls_fixture;
using testing::tls_identity;

using clock_type = std::chrono::steady_clock;
// Limits one drive() or read_plain() call, not a whole test: send_all and read_all get a fresh
// limit for each step they drive.
constexpr int step_limit_ms = 5000;

// Tests compare the server's log with this text byte for byte. It asks for no kept connection, so
// a reply normally ends with the server closing, which read_all relies on.
const std::string request = "GET /a.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// A non-blocking socket connected (or connecting) to 127.0.0.1:port.
socket_handle connect_loopback(int port) {
  socket_handle s(socket_open_stream_nonblocking());
  const unsigned char loopback[4] = {127, 0, 0, 1};
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
  // result cannot do.
  EXPECT_TRUE(s);
  EXPECT_EQ(socket_connect_ipv4(s.get(), loopback, port), 0);
  return s;
}

// Calls step until it stops asking for readiness, waiting in poll() for
// what it asks; bounded in time.  The last step is returned.
template <class Step>
tls_step drive(int fd, Step step) {
  // When time runs out the last want_read or want_write is returned, so a caller that compares
  // with done, closed or failed sees the timeout as a mismatch.
  const auto deadline = clock_type::now() + std::chrono::milliseconds(step_limit_ms);
  // The step comes before any wait, because bytes already decoded inside OpenSSL would never make
  // the socket readable.
  tls_step r = step();
  while ((r == tls_step::want_read || r == tls_step::want_write) && clock_type::now() < deadline) {
    // Filled anew each round, since a TLS step may ask for the other direction than the one
    // before. The wait lasts at most 50 ms and its result is dropped: the step is simply tried
    // again and tells for itself whether it can go on.
    socket_readiness w;
    w.socket = fd;
    w.want_read = r == tls_step::want_read;
    w.want_write = r == tls_step::want_write;
    (void)socket_wait(&w, 1, 50);
    r = step();
  }
  return r;
}

// A failure is recorded with make()'s reason and the client is returned all the same; begin() then
// refuses it.
tls_client make_client(const tls_settings& settings) {
  tls_client client;
  std::string error;
  EXPECT_TRUE(tls_client::make(settings, client, error)) << error;
  return client;
}

// Changes only the CA file; everything else stays at the defaults, under which certificates are
// checked.
tls_settings trusting_test_ca() {
  tls_settings s;
  s.ca_file = tls_fixture().ca_file.string();
  return s;
}

// One TLS connection to a server: the socket and the stream on it.
struct tls_conn {
  // Stands before stream so that it is destroyed after it: members go in reverse order, and the
  // stream works on this descriptor without owning it.
  socket_handle socket;
  tls_stream stream;
};

// Connects, begins and runs the handshake; the handshake's last step.
tls_step connect_and_handshake(tls_client& client, int port, const std::string& name,
                               tls_conn& conn) {
  conn.socket = connect_loopback(port);
  // Not fatal, because a handshake on a stream that did not begin returns failed, which the caller
  // sees.
  EXPECT_TRUE(conn.stream.begin(client, conn.socket.get(), name)) << conn.stream.failure();
  return drive(conn.socket.get(), [&] { return conn.stream.handshake(); });
}

// Sends all of text; the last step.
tls_step send_all(tls_conn& conn, const std::string& text) {
  std::size_t at = 0;
  tls_step r = tls_step::done;
  // One write may take only part of the text, so done means "go on from at" until all is sent. An
  // empty text gives done without any write.
  while (at < text.size() && r == tls_step::done) {
    r = drive(conn.socket.get(), [&] {
      std::size_t sent = 0;
      // While no byte is taken, at stays put and the retry offers the same pointer and length, as
      // OpenSSL demands after a write that had to wait.
      const tls_step s = conn.stream.write(text.data() + at, text.size() - at, sent);
      at += sent;
      return s;
    });
  }
  return r;
}

// Reads until the stream stops giving bytes (closed, failed or out of
// time); out gets the bytes and the last step is returned.
tls_step read_all(tls_conn& conn, std::string& out, std::size_t piece = 4096) {
  std::vector<char> buf(piece);
  // The cap keeps a peer that never stops sending from holding the test: with the default piece it
  // allows 10000 times 4096 bytes, then failed is returned.
  for (int rounds = 0; rounds < 10000; ++rounds) {
    std::size_t got = 0;
    const tls_step r =
        drive(conn.socket.get(), [&] { return conn.stream.read(buf.data(), buf.size(), got); });
    // Also leaves on want_read after a timeout, so a silent peer is told apart from one that
    // closed.
    if (r != tls_step::done) return r;
    out.append(buf.data(), got);
  }
  return tls_step::failed;
}

TEST(TlsStream, GoodHandshakeAndOneExchange) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server server(tls_fixture().good);
  const fixture_reply reply = http_reply("<html>secret</html>");
  server.serve("/a.html", reply);
  tls_client client = make_client(trusting_test_ca());
  tls_conn conn;
  ASSERT_EQ(connect_and_handshake(client, server.port(), "127.0.0.1", conn), tls_step::done)
      << conn.stream.failure();
  // The protocol both sides agreed on is known as soon as the handshake is done, before any byte
  // of HTTP.
  EXPECT_EQ(conn.stream.alpn(), "http/1.1");
  EXPECT_EQ(conn.stream.failure(), "");
  ASSERT_EQ(send_all(conn, request), tls_step::done) << conn.stream.failure();

  // One byte at a time: the rest of each record waits inside OpenSSL,
  // where poll() cannot see it.
  std::string got;
  std::vector<char> one(1);
  std::size_t n = 0;
  ASSERT_EQ(drive(conn.socket.get(), [&] { return conn.stream.read(one.data(), 1, n); }),
            tls_step::done);
  got.append(one.data(), n);
  // One byte of the reply was taken and the rest of its record is already decoded. A loop that
  // trusted poll() alone would stall here.
  EXPECT_TRUE(conn.stream.has_buffered());
  // read_all appends to got, which holds the first byte already, so the comparison below covers
  // the whole reply.
  EXPECT_EQ(read_all(conn, got), tls_step::closed) << conn.stream.failure();
  EXPECT_TRUE(conn.stream.saw_close_notify());
  EXPECT_FALSE(conn.stream.has_buffered());
  EXPECT_EQ(got, reply.bytes);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], request);
}

TEST(TlsStream, BadCertificatesFailTheHandshakeWithTheLibrarysReason) {
  ASSERT_TRUE(tls_fixture().ok);
  struct row {
    const char* label;
    const tls_identity* identity;
    bool trust_test_ca;
    const char* name;
    const char* reason;
  };
  // The wrong_host certificate stands here twice because OpenSSL words the mismatch differently
  // for a name and for an address. The good certificate fails in two ways as well: asked for under
  // another name, and without its CA being trusted.
  const row rows[] = {
      {"expired", &tls_fixture().expired, true, "127.0.0.1", "certificate has expired"},
      {"self-signed", &tls_fixture().self_signed, true, "localhost", "self-signed certificate"},
      {"wrong host by name", &tls_fixture().wrong_host, true, "localhost", "hostname mismatch"},
      {"wrong host by address", &tls_fixture().wrong_host, true, "127.0.0.1",
       "IP address mismatch"},
      {"good, for another name", &tls_fixture().good, true, "www.example", "hostname mismatch"},
      {"unknown CA", &tls_fixture().good, false, "127.0.0.1",
       "unable to get local issuer certificate"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    fixture_server server(*r.identity);
    // Default settings do not name the test CA, so the issuer of the good certificate cannot be
    // found.
    tls_client client = make_client(r.trust_test_ca ? trusting_test_ca() : tls_settings{});
    tls_conn conn;
    EXPECT_EQ(connect_and_handshake(client, server.port(), r.name, conn), tls_step::failed);
    // Compared whole, not searched for: these are OpenSSL's own verification texts, and a library
    // that words them otherwise fails the row.
    EXPECT_EQ(conn.stream.failure(), r.reason);
    // No request may have reached the server when its certificate was refused.
    EXPECT_EQ(server.requests().size(), 0u);
  }
}

TEST(TlsStream, UncheckedCertificatesAreTaken) {
  ASSERT_TRUE(tls_fixture().ok);
  const tls_identity* identities[] = {&tls_fixture().self_signed, &tls_fixture().expired,
                                      &tls_fixture().wrong_host};
  tls_settings unchecked;
  unchecked.check_certificates = false;
  // One client serves all three servers; the setting belongs to the client, not to a stream.
  tls_client client = make_client(unchecked);
  for (const tls_identity* id : identities) {
    SCOPED_TRACE(id->cert_file.filename().string());
    fixture_server server(*id);
    server.serve("/a.html", http_reply("ok"));
    // Declared after server, so the client's end of the connection goes away before the server
    // does.
    tls_conn conn;
    ASSERT_EQ(connect_and_handshake(client, server.port(), "localhost", conn), tls_step::done)
        << conn.stream.failure();
    ASSERT_EQ(send_all(conn, request), tls_step::done);
    std::string got;
    EXPECT_EQ(read_all(conn, got), tls_step::closed);
    EXPECT_EQ(got, http_reply("ok").bytes);
  }
}

TEST(TlsStream, ServerSeesSniForNamesOnlyAndAlpn) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server server(tls_fixture().good);
  tls_client client = make_client(trusting_test_ca());
  // No path is registered and the answer's text is not looked at; reading to the close only
  // completes each exchange.
  for (const char* name : {"localhost", "127.0.0.1"}) {
    tls_conn conn;
    ASSERT_EQ(connect_and_handshake(client, server.port(), name, conn), tls_step::done)
        << name << ": " << conn.stream.failure();
    ASSERT_EQ(send_all(conn, request), tls_step::done);
    std::string got;
    EXPECT_EQ(read_all(conn, got), tls_step::closed);
  }
  // One entry per connection, in order. The second is empty because server name indication carries
  // host names only, never address literals.
  EXPECT_EQ(server.server_names(), (std::vector<std::string>{"localhost", ""}));
  EXPECT_EQ(server.alpn_offers(), (std::vector<std::string>{"http/1.1", "http/1.1"}));
}

TEST(TlsStream, ReconnectResumesTheSessionOfTheSameName) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server server(tls_fixture().good);
  server.set_default(http_reply("ok"));
  tls_client client = make_client(trusting_test_ca());
  std::vector<bool> resumed;
  // All three connections go to the same server and port, so only the name can make the third one
  // miss the stored sessions.
  for (const char* name : {"localhost", "localhost", "127.0.0.1"}) {
    tls_conn conn;
    ASSERT_EQ(connect_and_handshake(client, server.port(), name, conn), tls_step::done)
        << conn.stream.failure();
    resumed.push_back(conn.stream.resumed());
    // The session ticket comes after the handshake, read with the reply.
    ASSERT_EQ(send_all(conn, request), tls_step::done);
    std::string got;
    EXPECT_EQ(read_all(conn, got), tls_step::closed);
  }
  EXPECT_EQ(resumed, (std::vector<bool>{false, true, false}));
  // Two names were used, so two sessions are held: the second connection to localhost added no
  // entry of its own.
  EXPECT_EQ(client.session_count(), 2u);
  EXPECT_EQ(server.connection_count(), 3);
}

TEST(TlsStream, NginxOverHttpsServesAPageAndResumesTheSession) {
  ASSERT_TRUE(tls_fixture().ok);
  testing::temp_dir root("tls-site");
  testing::temp_dir state("tls-nginx");
  const std::string page = "<html>over tls</html>\n";
  // The temporary stream is closed at the end of this statement, so the page is complete on disk
  // before nginx starts.
  std::ofstream(root.path() / "a.html") << page;
  testing::nginx_site site(root.path(), state.path(), tls_fixture().good);
  ASSERT_TRUE(site.running());
  EXPECT_EQ(site.base_url(), "https://" + site.host() + "/");
  tls_client client = make_client(trusting_test_ca());
  std::vector<bool> resumed;
  for (int i = 0; i < 2; ++i) {
    tls_conn conn;
    ASSERT_EQ(connect_and_handshake(client, site.port(), "127.0.0.1", conn), tls_step::done)
        << conn.stream.failure();
    EXPECT_EQ(conn.stream.alpn(), "http/1.1");
    resumed.push_back(conn.stream.resumed());
    ASSERT_EQ(send_all(conn, request), tls_step::done);
    std::string got;
    EXPECT_EQ(read_all(conn, got), tls_step::closed) << conn.stream.failure();
    // nginx answers an HTTP/1.0 request with an HTTP/1.1 status line, and closes after the reply
    // because the request does not ask to keep the connection.
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
    EXPECT_TRUE(got.ends_with("\r\n\r\n" + page)) << got;
  }
  // The ticket read along with the first reply lets the second handshake resume.
  EXPECT_EQ(resumed, (std::vector<bool>{false, true}));
}

TEST(TlsStream, PlainHttpPeerFailsTheHandshake) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The port stays zero, so bind() lets the system pick a free one; getsockname() below reads
  // which it was.
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof where;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &len), 0);
  // From here on the handle closes the listener when the test returns.
  socket_handle owned_listener(listener);

  tls_client client = make_client(trusting_test_ca());
  tls_conn conn;
  conn.socket = connect_loopback(ntohs(where.sin_port));
  // This accept() blocks and there is only one thread, so the client's connect has to be started
  // first.
  socket_handle peer(::accept(listener, nullptr, nullptr));
  ASSERT_TRUE(peer);
  const std::string answer =
      "HTTP/1.0 400 Bad Request\r\nContent-Type: text/html\r\n\r\n<html>bad</html>";
  // Sent before the handshake begins, so the plain text already waits where the client expects the
  // server's first TLS record.
  ASSERT_EQ(socket_send(peer.get(), answer.data(), answer.size()), static_cast<int>(answer.size()));
  ASSERT_TRUE(conn.stream.begin(client, conn.socket.get(), "127.0.0.1"));
  EXPECT_EQ(drive(conn.socket.get(), [&] { return conn.stream.handshake(); }), tls_step::failed);
  // The second and third bytes of a TLS record header hold the version. Here they are the "TT" of
  // "HTTP", 0x54 0x54, where TLS has 0x03 as the first of the two.
  EXPECT_EQ(conn.stream.failure(), "wrong version number");
}

TEST(TlsStream, CloseWithoutCloseNotifyIsTold) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server server(tls_fixture().good);
  fixture_reply cut = http_reply(std::string(5000, 'x'));
  // Counts from the start of the reply, head included: the client gets the first 100 bytes of head
  // and body together, as the last check of this test shows.
  cut.pause_after = 100;
  cut.close_after_pause = true;
  server.serve("/a.html", cut);
  tls_client client = make_client(trusting_test_ca());
  tls_conn conn;
  ASSERT_EQ(connect_and_handshake(client, server.port(), "127.0.0.1", conn), tls_step::done);
  ASSERT_EQ(send_all(conn, request), tls_step::done);
  std::string got;
  // The bare end of the connection still reads as closed, not failed; only saw_close_notify()
  // tells it from a proper end.
  EXPECT_EQ(read_all(conn, got), tls_step::closed) << conn.stream.failure();
  EXPECT_FALSE(conn.stream.saw_close_notify());
  EXPECT_EQ(got, cut.bytes.substr(0, 100));
}

TEST(TlsStream, WritingToAPeerThatWentAwayFailsWithoutASignal) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server server(tls_fixture().good);
  fixture_reply gone;
  gone.bytes = "x";
  gone.pause_after = 0;
  gone.close_after_pause = true;
  server.set_default(gone);
  tls_client client = make_client(trusting_test_ca());
  tls_conn conn;
  ASSERT_EQ(connect_and_handshake(client, server.port(), "127.0.0.1", conn), tls_step::done);
  ASSERT_EQ(send_all(conn, request), tls_step::done);
  // Once the request is logged the server is at its reply, and so about to close.
  ASSERT_TRUE(server.wait_for_requests(1, step_limit_ms));
  const std::string block(64 * 1024, 'y');
  tls_step r = tls_step::done;
  // Writes can still succeed after the peer closed, as the kernel buffers them until the reset
  // comes back. Up to 200 blocks of 64 KiB, 13107200 bytes, are therefore tried. A SIGPIPE would
  // end the whole test program, so reaching the next line is part of the check.
  for (int i = 0; i < 200 && r == tls_step::done; ++i) r = send_all(conn, block);
  EXPECT_EQ(r, tls_step::failed);
  EXPECT_NE(conn.stream.failure(), "");
}

TEST(TlsClient, UnreadableCaFileFailsWithAReason) {
  testing::temp_dir dir("tls-ca");
  const std::string garbage = (dir.path() / "garbage.pem").string();
  const std::string empty = (dir.path() / "empty.pem").string();
  std::ofstream(garbage)
      << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n";
  std::ofstream(empty).flush();
  // Three ways to have no usable certificate: no file, PEM markers around text that does not
  // decode, and a file with nothing in it.
  for (const std::string& path : {(dir.path() / "missing.pem").string(), garbage, empty}) {
    SCOPED_TRACE(path);
    tls_settings settings;
    settings.ca_file = path;
    tls_client client;
    std::string error;
    EXPECT_FALSE(tls_client::make(settings, client, error));
    EXPECT_FALSE(client);
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    // The path and ": " make up path.size() + 2 characters, so a longer text means that a reason
    // follows.
    EXPECT_GT(error.size(), path.size() + 2);
  }
}

TEST(TlsStream, StepsBeforeBeginFailWithAReason) {
  tls_stream stream;
  char buf[8];
  std::size_t n = 0;
  EXPECT_EQ(stream.handshake(), tls_step::failed);
  EXPECT_EQ(stream.read(buf, sizeof buf, n), tls_step::failed);
  EXPECT_NE(stream.failure(), "");
  // A client that make() never filled is refused by begin() with a reason as well.
  tls_client none;
  EXPECT_FALSE(stream.begin(none, -1, "localhost"));
  EXPECT_NE(stream.failure(), "");
}

// Reads from a plain non-blocking socket until want bytes came, the peer
// closed, or time ran out; "closed" tells whether the peer closed.
std::string read_plain(int fd, std::size_t want, bool& closed) {
  std::string out;
  closed = false;
  const auto deadline = clock_type::now() + std::chrono::milliseconds(step_limit_ms);
  // Stops as soon as want bytes are there, without looking for a close. To see the close, callers
  // pass more than can come, such as 1 << 20. One read may also bring more than want.
  while (out.size() < want && clock_type::now() < deadline) {
    socket_readiness w;
    w.socket = fd;
    w.want_read = true;
    (void)socket_wait(&w, 1, 50);
    char buf[4096];
    const int n = socket_recv(fd, buf, sizeof buf);
    if (n == 0) {
      closed = true;
      break;
    }
    // A negative result, for instance when nothing has arrived yet, just leads to another round
    // until the deadline.
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// One send with no retry, meant for short requests: a send that takes only part counts as a
// failure.
bool send_plain(int fd, const std::string& text) {
  return socket_send(fd, text.data(), text.size()) == static_cast<int>(text.size());
}

TEST(FixtureServer, KeptConnectionServesTheNextRequest) {
  fixture_server server;
  fixture_reply first = http_reply("one");
  first.keep_open = true;
  server.queue(first);
  server.queue(http_reply("two"));
  socket_handle s = connect_loopback(server.port());
  const std::string second_request = "GET /b.html HTTP/1.0\r\n\r\n";
  bool closed = false;
  ASSERT_TRUE(send_plain(s.get(), request));
  // Exactly the first reply's length is asked for; waiting for a close would use up the time
  // limit, as this connection is kept.
  EXPECT_EQ(read_plain(s.get(), first.bytes.size(), closed), first.bytes);
  EXPECT_FALSE(closed);
  ASSERT_TRUE(send_plain(s.get(), second_request));
  // The second reply does not keep the connection: it ends after it.
  EXPECT_EQ(read_plain(s.get(), 1 << 20, closed), http_reply("two").bytes);
  EXPECT_TRUE(closed);
  EXPECT_EQ(server.connection_count(), 1);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{request, second_request}));
}

TEST(FixtureServer, RequestsSentTogetherOnAKeptConnectionAreAnsweredInTurn) {
  ASSERT_TRUE(tls_fixture().ok);
  fixture_server server(tls_fixture().good);
  fixture_reply kept = http_reply("same");
  kept.keep_open = true;
  server.set_default(kept);
  tls_client client = make_client(trusting_test_ca());
  tls_conn conn;
  ASSERT_EQ(connect_and_handshake(client, server.port(), "127.0.0.1", conn), tls_step::done);
  // All three requests are handed over before any reply is read, so the server must find the later
  // ones in what it has already received.
  ASSERT_EQ(send_all(conn, request + request + request), tls_step::done);
  ASSERT_TRUE(server.wait_for_requests(3, step_limit_ms));
  std::string got;
  std::vector<char> buf(4096);
  const std::string expected = kept.bytes + kept.bytes + kept.bytes;
  // Ends by count, not with read_all: the server keeps the connection open, so no close would
  // come.
  for (int i = 0; i < 100 && got.size() < expected.size(); ++i) {
    std::size_t n = 0;
    if (drive(conn.socket.get(), [&] { return conn.stream.read(buf.data(), buf.size(), n); }) !=
        tls_step::done)
      break;
    got.append(buf.data(), n);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(server.connection_count(), 1);
}

TEST(FixtureServer, IdleKeptConnectionIsClosedAfterItsTime) {
  fixture_server server;
  fixture_reply kept = http_reply("one");
  kept.keep_open = true;
  kept.close_idle_after_ms = 100;
  server.set_default(kept);
  socket_handle s = connect_loopback(server.port());
  bool closed = false;
  // Taken before the request is sent, so the measured time includes the whole idle wait of 100 ms.
  const auto start = clock_type::now();
  ASSERT_TRUE(send_plain(s.get(), request));
  EXPECT_EQ(read_plain(s.get(), 1 << 20, closed), kept.bytes);
  EXPECT_TRUE(closed);
  EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(100));
  // A fresh connection is served again.
  socket_handle again = connect_loopback(server.port());
  ASSERT_TRUE(send_plain(again.get(), request));
  EXPECT_EQ(read_plain(again.get(), kept.bytes.size(), closed), kept.bytes);
  EXPECT_EQ(server.connection_count(), 2);
}

}  // namespace
}  // namespace corvane
