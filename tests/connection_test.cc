// Connections, local files and the blocking exchanges, against the
// loopback server and real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/transfer/clock.h"
#include "engine/transfer/connection.h"
#include "engine/transfer/outcomes.h"
#include "engine/transfer/sockets.h"
#include "tests/support/fixture_server.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::fixture_reply;
using testing::fixture_server;
using testing::http_reply;

// Each test gets its own directory and its own lookups_, so no host name remembered by one test
// can affect the look-up counts of another.
class ConnectionTest : public testing::temp_dir_test {
 protected:
  ConnectionTest() : temp_dir_test("conn") {}
  void TearDown() override {
    // Restored here as well as in the tests, because a failed ASSERT leaves a test early and a
    // fake clock would stay in force for the next one.
    set_engine_clock_source(nullptr);
    temp_dir_test::TearDown();
  }
  std::string write_file(const std::string& name, const std::string& bytes) {
    testing::write_file(dir_ / name, bytes);
    return at(name);
  }
  host_lookups lookups_;
};

TEST(SplitHostPort, PortsAndNames) {
  struct row {
    const char* host;
    const char* name;
    int port;
  };
  const row rows[] = {
      {"server:8080", "server", 8080},   {"server:", "server", 80},
      {"server", "server", 80},          {"server:65535", "server", 65535},
      {"https://server", "server", 443}, {"https://server:8443", "server", 8443},
      {"server:1", "server", 1},
      // No port a connection can name: 0, never one cut to 16 bits.
      {"server:x", "server", 0},         {"server:65616", "server", 0},
      {"server:131073", "server", 0},    {"server:65536", "server", 0},
      {"server:0", "server", 0},         {"a:1:2", "a", 0},
      {"https://server:70000", "server", 0},
  };
  for (const row& r : rows) {
    char name[1024];
    // No row expects -7, so a call that leaves port unset fails the comparison.
    int port = -7;
    EXPECT_TRUE(split_host_port(r.host, name, sizeof name, port)) << r.host;
    EXPECT_STREQ(name, r.name) << r.host;
    EXPECT_EQ(port, r.port) << r.host;
  }
}

TEST_F(ConnectionTest, ConnectsToThePortInTheAddress) {
  fixture_server server;
  server.set_default(http_reply("port ok", "text/plain"));
  // Both modes must yield a usable socket; the -1 passed as port means that the port is taken from
  // the address text.
  for (int blocking : {1, 0}) {
    char error[64] = {};
    const int s =
        open_connection(lookups_, server.host().c_str(), error, sizeof error, -1, blocking);
    ASSERT_GE(s, 0) << error;
    socket_close(s);
  }
  response_block block = fetch_url_blocking(lookups_, server.host().c_str(), "/p");
  EXPECT_EQ(block.status_code, 200);
  ASSERT_NE(block.body, nullptr);
  EXPECT_EQ(std::string(block.body.get()), "port ok");
  // A blocking fetch gives its socket up before it returns, leaving only the body to the caller.
  EXPECT_EQ(block.socket.get(), -1);
}

TEST_F(ConnectionTest, NoConnectionToAPortCutTo16Bits) {
  fixture_server server;
  server.set_default(http_reply("wrapped", "text/plain"));
  // Shares its low 16 bits with the real port, so a cut port would reach the running server and be
  // answered with 200. The empty request list at the end proves that nothing got through.
  const std::string wrapped = "127.0.0.1:" + std::to_string(server.port() + 65536);
  for (int blocking : {1, 0}) {
    char error[64] = {};
    EXPECT_EQ(open_connection(lookups_, wrapped.c_str(), error, sizeof error, -1, blocking), -1);
    EXPECT_STREQ(error, "Unable to connect to the server");
  }
  // The last value is -65537, whose low 16 bits are those of -1. It must be refused and not taken
  // for the "port from the address" mark. These calls also show that a null error buffer of size 0
  // is accepted.
  for (int port : {0, 65536, -1 - 65536}) {
    EXPECT_EQ(open_connection(lookups_, "127.0.0.1", nullptr, 0, port, 1), -1) << port;
  }
  response_block block = fetch_url_blocking(lookups_, wrapped.c_str(), "/p");
  EXPECT_NE(block.status_code, 200);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ConnectionTest, OneNameServiceCallForTwoConnectionsToOneHost) {
  fixture_server server;
  const std::string host = "localhost:" + std::to_string(server.port());
  // Counts are compared with this starting value, so only the calls made below matter.
  const int before = lookups_.name_service_calls();
  for (int i = 0; i < 2; ++i) {
    char error[64] = {};
    const int s = open_connection(lookups_, host.c_str(), error, sizeof error, -1, 1);
    ASSERT_GE(s, 0) << error;
    socket_close(s);
  }
  EXPECT_EQ(lookups_.name_service_calls() - before, 1);
  // Letter case counts: another spelling is another look-up.
  char error[64] = {};
  socket_close(open_connection(lookups_, ("LOCALHOST:" + std::to_string(server.port())).c_str(),
                               error, sizeof error, -1, 1));
  EXPECT_EQ(lookups_.name_service_calls() - before, 2);
  // Another session's memory knows nothing of these look-ups, and this
  // one forgets them when told.
  host_lookups other;
  // The second object makes its own call and counts 1, while lookups_ stays at 2: neither names
  // nor counts are shared between objects.
  socket_close(open_connection(other, host.c_str(), error, sizeof error, -1, 1));
  EXPECT_EQ(other.name_service_calls(), 1);
  EXPECT_EQ(lookups_.name_service_calls() - before, 2);
  lookups_.forget();
  socket_close(open_connection(lookups_, host.c_str(), error, sizeof error, -1, 1));
  EXPECT_EQ(lookups_.name_service_calls() - before, 3);
}

TEST_F(ConnectionTest, FailuresNameTheirReason) {
  // The replacement answers for "known" alone, writing four address bytes and returning 0; -1
  // reports an unknown name. The test thus depends on no real name service.
  lookups_.set_name_service([](const char* name, unsigned char* out) {
    if (std::strcmp(name, "known") != 0) return -1;
    const unsigned char loopback[4] = {127, 0, 0, 1};
    std::memcpy(out, loopback, 4);
    return 0;
  });
  char error[64] = {};
  EXPECT_EQ(open_connection(lookups_, "unknown:80", error, sizeof error, -1, 1), -1);
  EXPECT_STREQ(error, "Unable to get server's address");

  // A port nobody listens on: take one from a server and stop it.
  int closed_port;
  {
    fixture_server gone;
    closed_port = gone.port();
  }
  // The name resolves here, so the failure has to come from connecting and must carry the other
  // message.
  const std::string refused = "known:" + std::to_string(closed_port);
  EXPECT_EQ(open_connection(lookups_, refused.c_str(), error, sizeof error, -1, 1), -1);
  EXPECT_STREQ(error, "Unable to connect to the server");

  response_block block = fetch_url_blocking(lookups_, "unknown", "/");
  EXPECT_EQ(block.status_code, -1);
  EXPECT_STREQ(block.message, "Unable to get server's address");
  EXPECT_EQ(block.body, nullptr);
}

TEST_F(ConnectionTest, ProxyGetsTheFullAddress) {
  fixture_server proxy;
  proxy.set_default(http_reply("via proxy", "text/plain"));
  response_block block{};
  block.proxy_active = 1;
  std::snprintf(block.proxy_host, sizeof block.proxy_host, "127.0.0.1");
  block.proxy_port = proxy.port();
  // open_fetch reads the proxy from the block it is given, so the three proxy fields must be
  // filled in first. The body arrives only with read_whole_response.
  const int s = open_fetch(lookups_, 0, 1, 1, nullptr, "far.example:8080", "/x y", block);
  ASSERT_GE(s, 0) << block.message;
  read_whole_response(block);
  EXPECT_EQ(block.status_code, 200);
  ASSERT_NE(block.body, nullptr);
  EXPECT_EQ(std::string(block.body.get()), "via proxy");
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The line is cut at '\n' and compared whole, so a '\r' before the line feed would fail. The
  // space in "/x y" is expected to go out unescaped.
  EXPECT_EQ(requests[0].substr(0, requests[0].find('\n')),
            "GET http://far.example:8080/x y HTTP/1.0");
}

TEST_F(ConnectionTest, LocalFiles) {
  // The length 9 is needed because the fourth byte from the end of the literal, its terminator
  // included, is a zero: without it the string would stop after the six letters "GIF89a".
  const std::string gif = write_file("pic.gif", std::string("GIF89a\0\1\2", 9));
  const std::string empty = write_file("empty.html", "");
  const std::string missing = (dir_ / "missing.html").string();

  // The host "$" selects the disk, and the path is then a file name. After the blocking call the
  // content is in body and local_file is null again.
  response_block got = fetch_url_blocking(lookups_, "$", gif.c_str());
  EXPECT_EQ(got.status_code, 200);
  EXPECT_STREQ(got.message, "OK");
  EXPECT_STREQ(got.content_type, "image/gif");
  EXPECT_EQ(got.content_length, 9);
  EXPECT_EQ(got.is_local_file, 1);
  ASSERT_EQ(got.size, 9);
  EXPECT_EQ(std::string(got.body.get(), 9), std::string("GIF89a\0\1\2", 9));
  EXPECT_EQ(got.local_file, nullptr);
  EXPECT_EQ(got.socket.get(), -1);

  struct row {
    const std::string path;
    const char* message;
  };
  // An empty file counts as a failure just like a missing one, and only the message tells them
  // apart.
  const row rows[] = {{empty, "File empty"}, {missing, "Unable to open file"}};
  for (const row& r : rows) {
    response_block block = fetch_url_blocking(lookups_, "$", r.path.c_str());
    EXPECT_EQ(block.status_code, -1) << r.path;
    EXPECT_STREQ(block.message, r.message) << r.path;
    EXPECT_EQ(block.socket.get(), -1) << r.path;
  }

  // A configured proxy does not take local files away from the disk.
  response_block proxied{};
  proxied.proxy_active = 1;
  std::snprintf(proxied.proxy_host, sizeof proxied.proxy_host, "127.0.0.1");
  proxied.proxy_port = 9;
  // Opening alone returns the local_file_socket mark and leaves the file open in local_file, with
  // status 200 already set. The proxy port is not meant to be contacted.
  EXPECT_EQ(open_fetch(lookups_, 0, 1, 1, nullptr, "$", gif.c_str(), proxied), local_file_socket);
  EXPECT_EQ(proxied.status_code, 200);
  ASSERT_NE(proxied.local_file, nullptr);

  char location[1024];
  // A head request has no meaning for a file on disk, so it is refused even though the file
  // exists.
  response_block head = test_url_head(lookups_, "$", gif.c_str(), location);
  EXPECT_EQ(head.status_code, -1);
  EXPECT_STREQ(head.message, "Unexpected Head/Post local request");
  EXPECT_EQ(head.socket.get(), -1);
}

TEST_F(ConnectionTest, HeadTestParsesTheAnswer) {
  fixture_server server;
  server.set_default(fixture_reply{"HTTP/1.0 302 Found\r\nLocation: http://x/moved.html\r\n"
                                   "Content-Type: text/html\r\nContent-Length: 44\r\n\r\n"});
  char location[1024];
  response_block block = test_url_head(lookups_, server.host().c_str(), "/old.html", location);
  EXPECT_EQ(block.status_code, 302);
  // The server said "Found", so the message is the engine's own text for 302 and not a copy of the
  // status line.
  EXPECT_STREQ(block.message, "Moved Temporarily");
  EXPECT_STREQ(block.content_type, "text/html");
  // The announced length is kept although a head request brings no body.
  EXPECT_EQ(block.content_length, 44);
  EXPECT_STREQ(location, "http://x/moved.html");
  EXPECT_EQ(block.body, nullptr);
  EXPECT_EQ(block.socket.get(), -1);
  ASSERT_TRUE(server.wait_for_requests(1, 2000));
  // rfind with position 0 matches only at the very start, which makes it a prefix test.
  EXPECT_EQ(server.requests()[0].rfind("HEAD /old.html HTTP/1.0\n", 0), 0u);
}

// A clock that moves ten seconds at every reading.
double fast_clock() {
  // Static, so time goes on rising from one row to the next. A limit of thirty seconds is passed
  // after a few readings, without real waiting.
  static double now = 0;
  now += 10;
  return now;
}

TEST_F(ConnectionTest, HeadTestGivesUpAfterThirtySeconds) {
  struct row {
    const char* name;
    fixture_reply reply;
  };
  fixture_reply stalled{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"};
  // The first 20 bytes are the 17 of the status line with its line end, then "Con".
  stalled.pause_after = 20;  // part of the headers, then silence
  fixture_reply dripped{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n"};
  dripped.drip_bytes = 1;
  // The reply has 63 bytes, so sending it takes about two real seconds, with data arriving all
  // along. A limit that started again at each byte would not end this row as expected; the limit
  // has to cover the whole exchange.
  dripped.drip_interval_ms = 30;
  const row rows[] = {{"stalled", stalled}, {"dripped", dripped}};
  for (const row& r : rows) {
    fixture_server server;
    server.set_default(r.reply);
    // Installed just before the call and removed right after it, so that only the head test runs
    // on the fast clock.
    set_engine_clock_source(fast_clock);
    char location[1024];
    response_block block = test_url_head(lookups_, server.host().c_str(), "/", location);
    set_engine_clock_source(nullptr);
    EXPECT_EQ(block.status_code, -2) << r.name;
    EXPECT_STREQ(block.message, "Timeout While Testing") << r.name;
    EXPECT_EQ(block.socket.get(), -1) << r.name;
    EXPECT_EQ(block.body, nullptr) << r.name;
  }
}

// No fixture restores the clock here, so the test must do it itself or later tests would read
// 1234.5 for ever. The last check compares with b to show that the real clock has taken over
// again.
TEST(EngineClock, MonotonicAndReplaceable) {
  const double a = engine_clock();
  const double b = engine_clock();
  EXPECT_LE(a, b);
  set_engine_clock_source([] { return 1234.5; });
  EXPECT_EQ(engine_clock(), 1234.5);
  set_engine_clock_source(nullptr);
  EXPECT_GE(engine_clock(), b);
}

}  // namespace
}  // namespace corvane
