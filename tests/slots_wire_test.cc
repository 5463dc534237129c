// Transfers through the HTTP/1.1 exchange (--keep-alive, --compression)
// against the loopback server: the request bytes, chunked and compressed
// bodies saved as the documents they carry, and broken bodies that end
// their one link with a reason and leave no file under the final name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "engine/transfer/outcomes.h"
#include "engine/transfer/slots.h"
#include "tests/support/compressed.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/slots_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Text of every byte value with long repeats, longer than one read.
std::string sample_body(std::size_t size) {
  std::string text;
  // A fixed start value gives the same bytes on each run and in each call with the same size.
  unsigned x = 7;
  while (text.size() < size) {
    // Unsigned arithmetic wraps round by definition, and the sequence relies on it.
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, then a run of 0 to 39 letters. The first step gives x = 3429651764 with
    // a 32-bit unsigned, which adds the byte 108 and 37 times 'r'.
    text += static_cast<char>((x >> 16) & 0xff);
    text.append((x >> 8) % 40, 'r');
  }
  // The last step can go up to 39 bytes past the size, so the end is cut off.
  text.resize(size);
  return text;
}

// Frames a body in the chunked coding: "page 0" in pieces of 3 becomes 3, pag, 3, "e 0" and the
// final 0, each followed by CRLF, and a blank line. The piece must not be 0, or the loop would not
// move on. An empty body gives the final chunk alone.
std::string chunked(const std::string& body, std::size_t piece) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string part = body.substr(at, piece);
    char size[32];
    // The size is taken from the part and not from the piece, because the last part may be
    // shorter. It is written in hex without a prefix: 999 becomes 3e7.
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Each header passed in must end with its own CRLF, since only the blank line is added here. No
// length is added, so a body with neither a length nor chunks ends at the close.
fixture_reply reply_11(const std::string& headers, const std::string& body) {
  return fixture_reply{"HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body};
}

// An HTTP/1.1 page by length whose connection stays open.
fixture_reply kept_page(const std::string& body) {
  // The length is required here: on a connection that stays open, the close cannot mark the end of
  // the body.
  fixture_reply r = reply_11("Content-Type: text/html\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n",
                             body);
  r.keep_open = true;
  return r;
}

class WireSlots : public SlotsTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first; the timeout is then changed on top of it.
    SlotsTest::SetUp();
    options_.timeout = 20;
  }
  // One transfer to its end; the slot holds the result.
  transfer_slot& fetch(const fixture_server& server, const std::string& path,
                       const std::string& save) {
    // The options have to be set before this helper is called, as it prepares the exchange and
    // runs the transfer in one go.
    use_web();
    make_slots(1);
    // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(start_one(server.host(), path, at(save)), 0);
    poll_until_idle();
    return slot(0);
  }
};

// Keep-alive selects the HTTP/1.1 request with CRLF line ends, and compression adds one header to
// whichever form is in use. The texts are compared whole, so an extra header or another order
// fails.
TEST_F(WireSlots, RequestBytesOfEachForm) {
  const struct {
    bool keep_alive;
    bool compression;
    const char* expect;
  } rows[] = {
      {true, false, "GET /p.html HTTP/1.1\r\nHost: @\r\nAccept: */*\r\n\r\n"},
      {true, true,
       "GET /p.html HTTP/1.1\r\nHost: @\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate\r\n\r\n"},
      // Compression alone keeps the HTTP/1.0 request and adds one line.
      {false, true, "GET /p.html HTTP/1.0\nHost: @\nAccept: */*\nAccept-Encoding: gzip, deflate\n\n"},
  };
  for (const auto& row : rows) {
    // A new server for each row starts the request list empty, so requests()[0] belongs to this
    // row.
    fixture_server server;
    server.serve("/p.html", http_reply("<p>x</p>"));
    options_.keep_alive = row.keep_alive;
    options_.compression = row.compression;
    transfer_slot& s = fetch(server, "/p.html", "p.html");
    EXPECT_EQ(s.block.status_code, 200) << s.block.message;
    ASSERT_EQ(server.requests().size(), 1u);
    std::string expect = row.expect;
    // The @ holds the place of the server's host, which is known only once the server runs.
    expect.replace(expect.find('@'), 1, server.host());
    EXPECT_EQ(server.requests()[0], expect);
    slot_release(slots_.get(), 0);
  }
}

TEST_F(WireSlots, ChunkedAndCompressedBodiesAreSavedDecoded) {
  const std::string page = "<html>" + sample_body(150000) + "</html>";
  const std::string file = sample_body(200000);
  // The rows mix the three ways a body can end (chunks, length, close) with plain, gzip and
  // deflate content. Chunks of one byte give 200000 size lines, so some of them are split between
  // reads. Where a length is sent, it counts the compressed bytes.
  const struct {
    const char* name;
    fixture_reply reply;
    // Tells which text is expected and where: the page in memory, the file on disk.
    bool page;
  } rows[] = {
      {"chunked page", reply_11("Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n",
                                chunked(page, 7000)), true},
      {"chunked file", reply_11("Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n",
                                chunked(file, 1)), false},
      {"gzip page by length",
       reply_11("Content-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
                    std::to_string(compressed(page, gzip_window).size()) + "\r\n",
                compressed(page, gzip_window)), true},
      {"gzip file in chunks",
       reply_11("Content-Type: image/png\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
                chunked(compressed(file, gzip_window), 999)), false},
      {"deflate page until close",
       reply_11("Content-Type: text/html\r\nContent-Encoding: deflate\r\nConnection: close\r\n",
                compressed(page, zlib_window)), true},
  };
  options_.keep_alive = true;
  options_.compression = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture_server server;
    server.serve("/doc", row.reply);
    transfer_slot& s = fetch(server, "/doc", "doc");
    const response_block& b = s.block;
    EXPECT_EQ(b.status_code, 200) << b.message;
    const std::string& want = row.page ? page : file;
    // The size is that of the decoded document, whatever the number of bytes sent.
    EXPECT_EQ(b.size, static_cast<int>(want.size()));
    if (row.page) {
      EXPECT_EQ(b.write_to_disk, 0);
      ASSERT_TRUE(b.body);
      // Built from pointer and size, since the sample text contains zero bytes.
      EXPECT_EQ(std::string(b.body.get(), static_cast<std::size_t>(b.size)), want);
    } else {
      EXPECT_EQ(b.write_to_disk, 1);
      EXPECT_EQ(read_file(at("doc")), want);
    }
    slot_release(slots_.get(), 0);
    // Clears the save name, so that a file from one row cannot pass for the result of the next.
    // For a page there is nothing to remove, which is no error.
    fs::remove(at("doc"));
  }
}

TEST_F(WireSlots, BrokenBodiesEndTheirLinkAndLeaveNoFile) {
  const std::string file = sample_body(5013);
  const std::string gz = compressed(file, gzip_window);
  std::string corrupt = gz;
  // Changes one byte in the middle and keeps the length, so only the decoder can notice the
  // damage.
  corrupt[gz.size() / 2] ^= 0x55;
  // Each row breaks at a different layer. 20 hex digits need 80 bits, more than a 64-bit size
  // holds. The truncated gzip announces its halved length, so the transfer is complete and only
  // the decoder misses the end. The last row is framed in 1007 bytes per full chunk, so 2500 bytes
  // stop in the third one, after 481 of its 1000.
  const struct {
    const char* name;
    fixture_reply reply;
    // Null asks for some reason, without fixing its text.
    const char* message;
  } rows[] = {
      {"chunk size of 20 hex digits",
       reply_11("Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n",
                 "10\r\n0123456789abcdef\r\n" + std::string(20, 'f') + "\r\n"),
       "Chunk size too large"},
      {"chunk header that never ends",
       reply_11("Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n",
                 "10\r\n0123456789abcdef\r\n1;" + std::string(5000, 'e')),
       nullptr},
      {"truncated gzip",
       reply_11("Content-Type: image/png\r\nContent-Encoding: gzip\r\nContent-Length: " +
                     std::to_string(gz.size() / 2) + "\r\n",
                 gz.substr(0, gz.size() / 2)),
       msg_truncated_body},
      {"corrupt gzip",
       reply_11("Content-Type: image/png\r\nContent-Encoding: gzip\r\nContent-Length: " +
                     std::to_string(corrupt.size()) + "\r\n",
                 corrupt),
       msg_corrupt_body},
      {"kept connection closed mid-body",
       reply_11("Content-Type: image/png\r\nContent-Length: 5013\r\n", file.substr(0, 100)),
       msg_body_cut},
      {"chunked body cut short",
       reply_11("Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n",
                 chunked(file, 1000).substr(0, 2500)),
       msg_body_cut},
  };
  options_.keep_alive = true;
  options_.compression = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture_server server;
    server.serve("/f.png", row.reply);
    transfer_slot& s = fetch(server, "/f.png", "f.png");
    EXPECT_EQ(s.block.status_code, status_failed);
    if (row.message) {
      EXPECT_STREQ(s.block.message, row.message);
    } else {
      EXPECT_STRNE(s.block.message, "");
    }
    EXPECT_FALSE(fs::exists(at("f.png"))) << "a partial file under the final name";
    // An empty body may remain, but no bytes of a broken document may be offered in memory.
    EXPECT_FALSE(s.block.body && s.block.size > 0);
    slot_release(slots_.get(), 0);
  }
}

// The five transfers share one server and one polling loop; the bad size line "zz" must end its
// own slot and no other.
TEST_F(WireSlots, OtherTransfersGoOnBesideABrokenOne) {
  fixture_server server;
  server.serve("/bad.png",
               reply_11("Content-Type: image/png\r\nTransfer-Encoding: chunked\r\n", "zz\r\n"));
  for (int i = 0; i < 4; ++i) {
    server.serve("/ok" + std::to_string(i) + ".html",
                 reply_11("Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n",
                          chunked("page " + std::to_string(i), 3)));
  }
  options_.keep_alive = true;
  use_web();
  make_slots(5);
  // Started first, so the broken transfer has slot 0 and the good ones slots 1 to 4.
  ASSERT_EQ(start_one(server.host(), "/bad.png", at("bad.png")), 0);
  for (int i = 0; i < 4; ++i) {
    // The four may share a save name because pages stay in memory and do not write to it.
    ASSERT_EQ(start_one(server.host(), "/ok" + std::to_string(i) + ".html", at("ok.html")), 0);
  }
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, status_failed);
  for (int i = 1; i < 5; ++i) {
    const response_block& b = slot(i).block;
    EXPECT_EQ(b.status_code, 200) << b.message;
    ASSERT_TRUE(b.body);
    // Page numbers start at 0 in slot 1, hence the 1 taken off.
    EXPECT_EQ(std::string(b.body.get()), "page " + std::to_string(i - 1));
  }
}

// Runs transfers one after the other on one slot; each result is checked
// as it comes.
class KeptConnections : public WireSlots {
 protected:
  void fetch_in_turn(const fixture_server& server, const std::vector<std::string>& paths) {
    use_web();
    // With a single slot the transfers cannot overlap, so a connection is idle again before the
    // next path wants it.
    make_slots(1);
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      ASSERT_EQ(start_one(server.host(), path, at("doc")), 0);
      poll_until_idle();
      EXPECT_EQ(slot(0).block.status_code, 200) << slot(0).block.message;
      ASSERT_TRUE(slot(0).block.body);
      // Callers must serve "page " followed by the path, so an answer that belongs to another
      // request on the same connection is noticed.
      EXPECT_EQ(std::string(slot(0).block.body.get()), "page " + path);
      // The slot must be freed here, or the next start would find none.
      slot_release(slots_.get(), 0);
    }
  }
};

TEST_F(KeptConnections, OneConnectionCarriesEveryRequestOfAHost) {
  fixture_server server;
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) {
    paths.push_back("/p" + std::to_string(i) + ".html");
    server.serve(paths.back(), kept_page("page " + paths.back()));
  }
  options_.keep_alive = true;
  options_.sockets = 1;
  fetch_in_turn(server, paths);
  // The ten requests went over one connection, which each answer left usable for the next.
  EXPECT_EQ(server.connection_count(), 1);
  EXPECT_EQ(server.requests().size(), 10u);
}

TEST_F(KeptConnections, WithoutKeepAliveEachRequestHasItsOwnConnection) {
  fixture_server server;
  std::vector<std::string> paths = {"/a.html", "/b.html", "/c.html"};
  // The server is as willing to stay open as in the test above, so the three connections counted
  // below come from the client's choice.
  for (const std::string& p : paths) server.serve(p, kept_page("page " + p));
  options_.sockets = 1;
  fetch_in_turn(server, paths);
  EXPECT_EQ(server.connection_count(), 3);
}

TEST_F(KeptConnections, AConnectionTheServerClosedIsReplacedWithoutARetry) {
  fixture_server server;
  // The server drops its idle connection soon after the first answer.
  fixture_reply first = kept_page("page /a.html");
  // The close comes 50 ms after the answer, well inside the 300 ms sleep below, so the kept
  // connection is already dead when the second transfer starts.
  first.close_idle_after_ms = 50;
  server.serve("/a.html", first);
  server.serve("/b.html", kept_page("page /b.html"));
  options_.keep_alive = true;
  options_.sockets = 1;
  use_web();
  make_slots(1);
  ASSERT_EQ(start_one(server.host(), "/a.html", at("doc")), 0);
  poll_until_idle();
  slot_release(slots_.get(), 0);
  // Makes sure that the first request was recorded before the wait for the close begins.
  ASSERT_TRUE(server.wait_for_requests(1, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(start_one(server.host(), "/b.html", at("doc")), 0);
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, 200) << slot(0).block.message;
  EXPECT_EQ(server.connection_count(), 2);
  // One request shows that the dead connection was noticed before anything was sent on it. In the
  // next test the close comes after the request, and the count there is 2.
  EXPECT_EQ(server.request_count("/b.html"), 1);
}

TEST_F(KeptConnections, ARequestLostOnAClosingConnectionGoesAgainOnAFreshOne) {
  fixture_server server;
  // The answers in arrival order: the first keeps the connection, the
  // second request finds it closing (closed with no byte sent), and the
  // same request sent again on a fresh connection gets the third.
  server.queue(kept_page("page /a.html"));
  fixture_reply dropped;
  // The pause comes before the first byte and the connection is closed after it, so the client
  // gets no part of an answer. The reply's own bytes are left empty.
  dropped.pause_after = 0;
  dropped.close_after_pause = true;
  server.queue(dropped);
  server.queue(kept_page("page /b.html"));
  options_.keep_alive = true;
  options_.sockets = 1;
  fetch_in_turn(server, {"/a.html", "/b.html"});
  // The first connection carries /a.html and the lost request, the second the repeated one.
  EXPECT_EQ(server.connection_count(), 2);
  EXPECT_EQ(server.request_count("/b.html"), 2);
}

TEST_F(KeptConnections, NoMoreConnectionsThanSockets) {
  fixture_server server;
  for (int i = 0; i < 12; ++i) {
    server.serve("/p" + std::to_string(i) + ".html", kept_page("page " + std::to_string(i)));
  }
  options_.keep_alive = true;
  options_.sockets = 3;
  use_web();
  // More slots than sockets, though only three transfers are started per round, so a free slot is
  // never what limits them.
  make_slots(8);
  for (int round = 0; round < 4; ++round) {
    for (int k = 0; k < 3; ++k) {
      // Four rounds of three give the numbers 0 to 11, so each path is asked for once.
      const int i = round * 3 + k;
      ASSERT_EQ(start_one(server.host(), "/p" + std::to_string(i) + ".html", at("doc")), 0);
    }
    poll_until_idle();
    // Runs over the whole array, including the slots that took no transfer in this round.
    for (int k = 0; k < 8; ++k) slot_release(slots_.get(), k);
    // Checked between rounds, when the connections are idle: those kept for later must not
    // outnumber the sockets either.
    EXPECT_LE(web_->pool().size(), 3u);
  }
  // The count covers the whole test and not one round, so twelve requests over at most three
  // connections prove that later rounds used the earlier ones again.
  EXPECT_LE(server.connection_count(), 3);
  EXPECT_EQ(server.requests().size(), 12u);
}

TEST_F(WireSlots, PageHeldInMemoryIsBoundedAndDroppedWhole) {
  // A page past the bound of a body held in memory, to the server's close
  // or in chunks, ends as "File too big" with nothing kept.
  const std::string past(static_cast<std::size_t>(held_body_bound) + (1 << 20), 'e');
  const struct {
    const char* name;
    fixture_reply reply;
  } rows[] = {
      {"to the close", reply_11("Content-Type: text/html\r\nConnection: close\r\n", past)},
      {"chunked", reply_11("Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n",
                           chunked(past, 1 << 20))},
  };
  // Selects the HTTP/1.1 exchange. No page limit is set in this test, so the bound on held bodies
  // is what stops the page.
  options_.keep_alive = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture_server server;
    server.serve("/e.html", row.reply);
    transfer_slot& s = fetch(server, "/e.html", "e.html");
    // The answer itself was good, so its status is kept; the message is the only sign that the
    // document was dropped.
    EXPECT_EQ(s.block.status_code, 200);
    EXPECT_STREQ(s.block.message, msg_too_big);
    EXPECT_EQ(s.block.body, nullptr);
    // No partial size may remain beside the missing body.
    EXPECT_EQ(s.block.size, 0);
    EXPECT_FALSE(fs::exists(at("e.html")));
    slot_release(slots_.get(), 0);
  }
}

}  // namespace
}  // namespace corvane
