// The HTTP/1.0 exchange of the slots against answers that are not plain
// HTTP/1.0: interim 1xx answers before the real one, and bodies sent in
// the chunked transfer coding, whole or broken.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/transfer/outcomes.h"
#include "engine/transfer/slots.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/slots_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture and its helpers.
using namespace testing;

struct answer_case {
  const char* name;
  const char* target;  // the request target; a .bin one is saved to its file
  std::string bytes;   // the server's whole answer
  std::size_t pause_after = std::string::npos;  // a pause splits the answer here
  // An empty string differs from null: /g.html is a good transfer of no bytes.
  const char* document;  // the document kept, or null for a failed transfer
};

// The rows depend on its 21 characters: Content-Length 21, one chunk of hex 15, or two chunks of 6
// + f (6 + 15) or A + B (10 + 11).
constexpr char page[] = "<html>the page</html>";

// The pauses fall on chosen bytes. 25 is the length of the 100 Continue answer with its blank
// line. 100 is 87 bytes of headers, 3 of the chunk size line and the 10 of the first chunk, so the
// split comes before the CRLF that closes the chunk.
const answer_case cases[] = {
    {"100 Continue before a page", "/a.html",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
     "Content-Length: 21\r\n\r\n<html>the page</html>",
     std::string::npos, page},
    {"two interim answers, then a file", "/b.bin",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-A: b\r\n\r\n"
     "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
     "Content-Length: 21\r\n\r\n<html>the page</html>",
     std::string::npos, page},
    {"interim answer apart from the real one", "/c.html",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
     "<html>the page</html>",
     25, page},
    {"chunked page", "/d.html",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
     "6\r\n<html>\r\nf;x=y\r\nthe page</html>\r\n0\r\nX-Trailer: t\r\n\r\n",
     std::string::npos, page},
    {"chunked file, chunks split by a pause", "/e.bin",
     "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
     "Transfer-Encoding: chunked\r\n\r\nA\r\n<html>the \r\nB\r\npage</html>\r\n0\r\n\r\n",
     100, page},
    {"chunked after 100 Continue", "/f.html",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
     "Transfer-Encoding: chunked\r\n\r\n15\r\n<html>the page</html>\r\n0\r\n\r\n",
     std::string::npos, page},
    {"empty chunked page", "/g.html",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     std::string::npos, ""},
    {"bad chunk size", "/h.bin",
     "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
     "Transfer-Encoding: chunked\r\n\r\n6\r\n<html>\r\nzz\r\nthe page</html>\r\n0\r\n\r\n",
     std::string::npos, nullptr},
    {"chunked page cut short", "/i.html",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
     "15\r\n<html>the pa",
     std::string::npos, nullptr},
    {"chunked file cut after a whole chunk", "/j.bin",
     "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
     "Transfer-Encoding: chunked\r\n\r\n6\r\n<html>\r\n",
     std::string::npos, nullptr},
};

TEST_F(SlotsTest, PlainExchangeSkipsInterimAnswersAndDecodesChunks) {
  fixture_server server;
  for (const answer_case& c : cases) {
    fixture_reply reply;
    reply.bytes = c.bytes;
    if (c.pause_after != std::string::npos) {
      reply.pause_after = c.pause_after;
      reply.pause_ms = 100;
    }
    server.serve(c.target, reply);
  }
  const int n = static_cast<int>(std::size(cases));
  make_slots(n);
  options_.timeout = 20;
  for (int i = 0; i < n; ++i) {
    const std::string target = cases[i].target;
    // The save name is the target without its slash: /b.bin goes to b.bin.
    ASSERT_EQ(start_one(server.host(), target, at(target.substr(1))), 0) << cases[i].name;
  }
  poll_until_idle();
  for (int i = 0; i < n; ++i) {
    const answer_case& c = cases[i];
    SCOPED_TRACE(c.name);
    const response_block& b = slot(i).block;
    const std::string target = c.target;
    const bool to_file = target.ends_with(".bin");
    EXPECT_EQ(slot(i).state, slot_state::finished);
    if (!c.document) {
      EXPECT_EQ(b.status_code, status_failed) << b.message;
      // A failed transfer must leave nothing in either place, neither in memory nor on disk.
      EXPECT_EQ(b.body, nullptr);
      EXPECT_EQ(b.write_to_disk, 0);
      EXPECT_FALSE(fs::exists(at(target.substr(1))));
      continue;
    }
    EXPECT_EQ(b.status_code, 200) << b.message;
    // The size counts decoded bytes: 21 for the chunked rows too, without size lines, extensions
    // or trailers.
    EXPECT_EQ(b.size, static_cast<int>(std::string(c.document).size()));
    if (to_file) {
      EXPECT_EQ(b.write_to_disk, 1);
      EXPECT_EQ(read_file(at(target.substr(1))), c.document);
    } else {
      // Holds for the empty page as well, which has a body of size 0 and not a null one.
      ASSERT_NE(b.body, nullptr);
      EXPECT_EQ(std::string(b.body.get(), static_cast<std::size_t>(b.size)), c.document);
    }
  }
  // The request stays the HTTP/1.0 one, whatever the answer.
  for (const std::string& request : server.requests()) {
    // The bare newline is part of the check: this request form ends its lines without a carriage
    // return.
    EXPECT_NE(request.find(" HTTP/1.0\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("HTTP/1.1"), std::string::npos) << request;
  }
  // One request per row, so an interim answer or a broken body does not make the slot ask again.
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(n));
}

}  // namespace
}  // namespace corvane
