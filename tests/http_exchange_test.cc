// One exchange against the scripted loopback server: the request bytes as
// the server sees them, and each way of reading a response.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/common/text.h"
#include "engine/transfer/http.h"
#include "engine/transfer/sockets.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

using testing::fixture_reply;
using testing::fixture_server;
using testing::http_reply;

// A blocking connection to the fixture, held in a fresh block.
response_block connected_block(const fixture_server& server) {
  // Value-initialisation clears all the fields. The -1 status set next means that a 200 seen later
  // can only have come from a response that was parsed.
  response_block block{};
  block.status_code = -1;
  block.socket.reset(socket_open_stream());
  const unsigned char loopback[4] = {127, 0, 0, 1};
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void and this
  // one returns the block.
  EXPECT_GE(block.socket.get(), 0);
  EXPECT_EQ(socket_connect_ipv4(block.socket.get(), loopback, server.port()), 0);
  return block;
}

// Header phase until complete or finished, then the held text parsed.
void read_headers(response_block& block) {
  // A chunk size of 0 asks for the header phase. A negative result ends it as well as a complete
  // header section, and the cap on calls keeps a phase that never finishes from hanging the test.
  for (int calls = 0; calls < 100000; ++calls) {
    if (receive_chunk(block, 0) < 0 || header_text_complete(block)) break;
  }
  // This ends the helper only, not the test that called it; it is here so that a null body is
  // never parsed.
  ASSERT_NE(block.body, nullptr);
  // The fields must be taken out of the held text before it is released. Releasing it lets the
  // body phase start with nothing held, so the tests can compare the body alone.
  parse_header_text(block, block.body.get());
  release_body(block);
}

// Runs one whole exchange against a server of its own and returns the request exactly as that
// server recorded it. A null agent leaves user_agent_given at 0, which is how the rows without a
// User-Agent line are made.
std::string request_for(int head, const char* extra, const char* host, const char* path,
                        bool proxy, const char* agent) {
  fixture_server server;
  server.set_default(http_reply("x"));
  response_block block = connected_block(server);
  block.proxy_active = proxy ? 1 : 0;
  if (agent) {
    block.user_agent_given = 1;
    copy_text(block.user_agent, agent);
  }
  EXPECT_EQ(send_request(head, extra, host, path, block), 0);
  // The wait comes before the socket is closed, so the server has the request recorded while the
  // connection is still open.
  EXPECT_TRUE(server.wait_for_requests(1, 5000));
  block.socket.reset();
  const auto requests = server.requests();
  // With no request recorded the empty string makes the caller's comparison fail, where
  // requests[0] would index an empty vector.
  return requests.empty() ? std::string() : requests[0];
}

TEST(RequestBytes, EachVariant) {
  struct row {
    int head;
    const char* extra;
    const char* host;
    const char* path;
    bool proxy;
    const char* agent;
    const char* expected;
  };
  const row rows[] = {
      {0, nullptr, "server", "/a.html", false, nullptr,
       "GET /a.html HTTP/1.0\nHost: server\nAccept: */*\n\n"},
      {1, nullptr, "server", "/", false, nullptr, "HEAD / HTTP/1.0\nHost: server\nAccept: */*\n\n"},
      {0, nullptr, "server:8080", "/a b.html", true, nullptr,
       "GET http://server:8080/a b.html HTTP/1.0\nHost: server:8080\nAccept: */*\n\n"},
      {0, nullptr, "server", "dir/x", false, nullptr,
       "GET /dir/x HTTP/1.0\nHost: server\nAccept: */*\n\n"},
      {0, nullptr, "server", "/", false, "Agent/1.0 (test)",
       "GET / HTTP/1.0\nHost: server\nUser-Agent: Agent/1.0 (test)\nAccept: */*\n\n"},
      {0, "If-Modified-Since: Mon, 21 Dec 1998 14:05:09 GMT\n", "server", "/i", false, "A",
       "GET /i HTTP/1.0\nHost: server\nUser-Agent: A\nAccept: */*\n"
       "If-Modified-Since: Mon, 21 Dec 1998 14:05:09 GMT\n\n"},
  };
  // Each row gets a fresh server and connection, so the first recorded request is that row's own.
  for (const row& r : rows) {
    EXPECT_EQ(request_for(r.head, r.extra, r.host, r.path, r.proxy, r.agent), r.expected)
        << "host " << r.host << " path " << r.path;
  }
}

TEST(RequestBytes, SendFailureIsBrokenPipe) {
  response_block block{};
  block.status_code = -1;
  block.socket.reset(socket_open_stream());  // never connected
  ASSERT_GE(block.socket.get(), 0);
  // A failed send still returns 0. The caller learns of it from the closed socket (-1) and the
  // message, while the status stays at the -1 it was given.
  EXPECT_EQ(send_request(0, nullptr, "server", "/", block), 0);
  EXPECT_EQ(block.socket.get(), -1);
  EXPECT_STREQ(block.message, "Broken pipe");
  EXPECT_EQ(block.status_code, -1);
}

TEST(ReceiveModes, HeaderPhaseLeavesBodyQueued) {
  fixture_server server;
  // The blank line ahead of the status line must not be taken for the end of the headers. The
  // length of 12 is the two line feeds plus the ten characters of "body-bytes".
  server.set_default(fixture_reply{"\r\nHTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                                   "Content-Length: 12\r\n\r\n\n\nbody-bytes"});
  response_block block = connected_block(server);
  ASSERT_EQ(send_request(0, nullptr, "h", "/", block), 0);
  read_headers(block);
  EXPECT_EQ(block.status_code, 200);
  EXPECT_STREQ(block.message, "OK");
  EXPECT_STREQ(block.content_type, "text/html");
  EXPECT_EQ(block.content_length, 12);
  // The body begins with two line feeds; none of them went to the headers.
  for (int calls = 0; calls < 1000 && receive_chunk(block, 65535) == 0; ++calls) {
  }
  ASSERT_NE(block.body, nullptr);
  EXPECT_EQ(std::string(block.body.get(), static_cast<std::size_t>(block.size)), "\n\nbody-bytes");
  // One byte past the counted size holds a terminator, which lets the body be read as a C string
  // too.
  EXPECT_EQ(block.body[block.size], '\0');
}

TEST(ReceiveModes, HeaderSectionOf8191CharactersEndsThePhase) {
  fixture_server server;
  std::string headers = "HTTP/1.0 200 OK\r\nX-Filler: ";
  // 8191 characters kept (carriage returns do not count) and no blank line.
  std::string kept = "HTTP/1.0 200 OK\nX-Filler: ";
  // The kept text so far is 16 characters of status line with its line feed and 10 of "X-Filler:
  // ", 26 in all, so the fill is 8191 - 26 = 8165. The limit is then reached just before the
  // filler's own line end.
  const std::size_t fill = 8191 - kept.size();
  headers += std::string(fill, 'f') + "\r\nContent-length: 3\r\n\r\nabc";
  server.set_default(fixture_reply{headers});
  response_block block = connected_block(server);
  ASSERT_EQ(send_request(0, nullptr, "h", "/", block), 0);
  int result = 0;
  int calls = 0;
  // The result is kept because the way the loop ends is what is tested: -1 from the limit, and not
  // a header section found complete.
  while (calls < 100000 && (result = receive_chunk(block, 0)) == 0 && !header_text_complete(block)) {
    ++calls;
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(block.size, 8191);
  // The terminator comes after the 8191 kept characters, so the held text takes at least 8192
  // bytes.
  EXPECT_EQ(block.body[8191], '\0');
  parse_header_text(block, block.body.get());
  EXPECT_EQ(block.status_code, 200);
  EXPECT_EQ(block.content_length, 0);  // that header came after the limit
}

TEST(ReceiveModes, KnownLengthReadsPastTheChunkSize) {
  fixture_server server;
  const std::string body(100, 'k');
  server.set_default(http_reply(body, "text/html"));
  response_block block = connected_block(server);
  ASSERT_EQ(send_request(0, nullptr, "h", "/", block), 0);
  read_headers(block);
  ASSERT_EQ(block.content_length, 100);
  int calls = 0;
  while (calls < 1000 && receive_chunk(block, 10) == 0) ++calls;
  EXPECT_EQ(std::string(block.body.get(), static_cast<std::size_t>(block.size)), body);
  // Only returns of 0 are counted, not the final negative one that ends the loop.
  EXPECT_LE(calls, 2);  // the whole body fits in one read, not ten
}

TEST(ReceiveModes, UnknownLengthUntilClose) {
  fixture_server server;
  std::string body;
  // The alphabet repeats every 26 letters and 1000 is not a multiple of 26, so pieces of 1000
  // joined in the wrong order would not match.
  for (int i = 0; i < 20000; ++i) body += static_cast<char>('a' + i % 26);
  server.set_default(fixture_reply{"HTTP/1.0 200 OK\r\n\r\n" + body});
  response_block block = connected_block(server);
  ASSERT_EQ(send_request(0, nullptr, "h", "/", block), 0);
  read_headers(block);
  // With no length header the value stays 0, and the end of the body is known only by the server
  // closing the connection.
  EXPECT_EQ(block.content_length, 0);
  int calls = 0;
  while (calls < 100000 && receive_chunk(block, 1000) == 0) ++calls;
  ASSERT_NE(block.body, nullptr);
  EXPECT_EQ(std::string(block.body.get(), static_cast<std::size_t>(block.size)), body);
}

TEST(ReceiveModes, StraightToDiskStopsAtTheLength) {
  const testing::temp_dir dir("corvane-http-disk");
  const std::string path = (dir.path() / "out.bin").string();
  fixture_server server;
  std::string body(200000, '\0');
  // The pattern runs through all 256 byte values, zeros and line feeds included, so handling the
  // body as text would spoil the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  server.set_default(http_reply(body, "application/octet-stream"));
  response_block block = connected_block(server);
  ASSERT_EQ(send_request(0, nullptr, "h", "/", block), 0);
  read_headers(block);
  // Set after the header phase, because read_headers needs the header text held in memory.
  block.write_to_disk = 1;
  made_directories made;
  ASSERT_TRUE(block.out_file.open(made, path.c_str()));
  int calls = 0;
  while (calls < 100000 && receive_chunk(block, 4096) == 0) ++calls;
  EXPECT_FALSE(block.out_file);  // closed when finished
  EXPECT_FALSE(std::filesystem::exists(path));  // whole, but not yet given its name
  // The file appears under its own name only with this step, so it must come before the file is
  // opened for reading.
  ASSERT_EQ(block.out_file.commit(), 1);
  EXPECT_EQ(block.size, 200000);
  EXPECT_EQ(block.body, nullptr);
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  // The buffer is ten bytes longer than the body, so surplus bytes in the file would be read and
  // make the comparison fail.
  std::string saved(body.size() + 10, '?');
  saved.resize(std::fread(saved.data(), 1, saved.size(), in));
  std::fclose(in);
  EXPECT_EQ(saved, body);
}

TEST(ReceiveModes, HostileLengthDoesNotAllocateIt) {
  // Two gigabytes announced, a few bytes sent: the result is the bytes that
  // came, and the memory held follows them, not the announcement.
  fixture_server server;
  server.set_default(fixture_reply{"HTTP/1.0 200 OK\r\nContent-length: 2147483647\r\n\r\nsmall"});
  response_block block = connected_block(server);
  ASSERT_EQ(send_request(0, nullptr, "h", "/", block), 0);
  read_headers(block);
  // This is the largest value of a 32-bit signed int, so even one more byte for a terminator could
  // not be counted in that type.
  ASSERT_EQ(block.content_length, 2147483647);
  int calls = 0;
  while (calls < 1000 && receive_chunk(block, 65535) == 0) ++calls;
  ASSERT_NE(block.body, nullptr);
  EXPECT_EQ(std::string(block.body.get()), "small");
  EXPECT_EQ(block.size, 5);
  // Asks the allocator for the real size of the block, which must therefore come from malloc. The
  // bound is 1 MiB, well above the 65535 asked for in each call.
  EXPECT_LT(malloc_usable_size(block.body.get()), 1u << 20);
}

}  // namespace
}  // namespace corvane
