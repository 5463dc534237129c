// Concurrent transfers through the slot array against the loopback server:
// many at once, local files, status lines and headers, pages kept in
// memory or saved to files, and the size limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/files.h"
#include "engine/common/text.h"
#include "engine/crawl/host_abandon.h"
#include "engine/links/filters.h"
#include "engine/table/link_table.h"
#include "engine/transfer/cache.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/connection.h"
#include "engine/transfer/slots.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/slots_fixture.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture and its helpers.
using namespace testing;

// Runs transfers through the slot array and checks what each slot's response block holds at the
// end: status, message, size, and a body either in memory or in the save file. The usual path is
// to register replies with a loopback server, set the options, make the slots, start the
// transfers, poll until idle and read the slots by index. That reading relies on the starts
// filling free slots in order from 0, so a slot must be released before its index is used again.
// Status lines and the size rule are checked without a transfer, on values set by hand.
TEST_F(SlotsTest, HundredTransfersAtOnce) {
  fixture_server server;
  constexpr int n = 100;
  for (int i = 0; i < n; ++i) {
    // The padding grows by 37 per file, from 0 to 3663 characters, so no two bodies have the same
    // length and a mix-up between slots shows.
    const std::string body = "body of file " + std::to_string(i) + std::string(i * 37, 'x');
    // Odd numbers are binary and go to disk, even ones are pages and stay in memory; the checks
    // below use the same split.
    server.serve("/f" + std::to_string(i) + (i % 2 ? ".bin" : ".html"),
                 http_reply(body, i % 2 ? "application/octet-stream" : "text/html"));
  }
  make_slots(n);
  options_.timeout = 30;
  options_.user_agent_given = 1;
  copy_text(options_.user_agent, "corvane-test/1");
  for (int i = 0; i < n; ++i) {
    const std::string name = 'f' + std::to_string(i) + (i % 2 ? ".bin" : ".html");
    ASSERT_EQ(start_one(server.host(), "/" + name, at(name)), 0);
  }
  // The 100 slots are taken, so one more start is turned down with -1. The request count for /more
  // below shows that nothing was sent for it.
  EXPECT_EQ(start_one(server.host(), "/more", at("more")), -1);
  poll_until_idle();
  for (int i = 0; i < n; ++i) {
    const std::string body = "body of file " + std::to_string(i) + std::string(i * 37, 'x');
    const response_block& b = slot(i).block;
    EXPECT_EQ(b.status_code, 200) << i << " " << b.message;
    if (i % 2) {
      EXPECT_EQ(b.write_to_disk, 1) << i;
      EXPECT_EQ(b.body, nullptr) << i;
      EXPECT_EQ(read_file(at('f' + std::to_string(i) + ".bin")), body) << i;
    } else {
      ASSERT_NE(b.body, nullptr) << i;
      EXPECT_EQ(std::string(b.body.get(), static_cast<std::size_t>(b.size)), body) << i;
    }
  }
  const auto requests = server.requests();
  // Must stop the test on failure, because requests[0] is read below.
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(server.request_count("/f7.bin"), 1);
  EXPECT_EQ(server.request_count("/more"), 0);
  EXPECT_NE(requests[0].find("\nUser-Agent: corvane-test/1\n"), std::string::npos) << requests[0];
  // A finished slot that was not released is still found by host and path. Here /f7.bin was the
  // eighth start and so has index 7.
  EXPECT_EQ(find_slot(slots_.get(), n, server.host().c_str(), "/f7.bin"), 7);
  // The path is compared with its letter case.
  EXPECT_EQ(find_slot(slots_.get(), n, server.host().c_str(), "/F7.bin"), -1);
}

// An announced length that the body does not reach is no failure in this exchange: 300 of 500
// bytes arrive, the status stays 200, the file is kept, and only the log tells of the difference.
TEST_F(SlotsTest, ShortBodyFinishesWithALengthWarning) {
  fixture_server server;
  server.set_default(fixture_reply{"HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: 500\r\n\r\n" +
                                   std::string(300, 'p')});
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  // The log has to be set before the transfer runs, since the warning is written while polling.
  cache_.error_log = errors;
  make_slots(1);
  ASSERT_EQ(start_one(server.host(), "/p.png", at("p.png")), 0);
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, 200);
  EXPECT_EQ(slot(0).block.size, 300);
  EXPECT_EQ(fs::file_size(at("p.png")), 300u);
  const std::string text = read_stream(errors);
  std::fclose(errors);
  EXPECT_EQ(text, "Warning: Incorrect length (300!=500 expected) at " + server.host() +
                      " file /p.png\r\n");
}

// Two ways to pass the limit of 100 bytes. The second reply carries no Content-Length, so its
// 300000 bytes can only be measured as they arrive. The page has 1000 bytes and is held to the
// separate limit of 5000.
TEST_F(SlotsTest, FileTooBigFromAnnouncedAndReceivedSize) {
  fixture_server server;
  server.serve("/announced.zip", http_reply(std::string(1000, 'a'), "application/zip"));
  server.serve("/unannounced.zip",
               fixture_reply{"HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n" +
                             std::string(300000, 'u')});
  server.serve("/page.html", http_reply(std::string(1000, 'h'), "text/html"));
  options_.max_file_bytes = 100;
  options_.max_html_bytes = 5000;
  make_slots(3);
  const char* paths[] = {"/announced.zip", "/unannounced.zip", "/page.html"};
  for (const char* p : paths) {
    ASSERT_EQ(start_one(server.host(), p, at(p + 1)), 0);
  }
  poll_until_idle();
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ(slot(i).block.message, "File too big") << paths[i];
    // The status stays the server's 200 for a dropped file, so only the message tells it from a
    // good transfer.
    EXPECT_EQ(slot(i).block.status_code, 200) << paths[i];
    EXPECT_EQ(slot(i).block.body, nullptr) << paths[i];
    // A file cut off by the limit must not stay on disk in part.
    EXPECT_FALSE(fs::exists(at(paths[i] + 1))) << paths[i];
  }
  EXPECT_STREQ(slot(2).block.message, "OK");  // within the HTML limit
  EXPECT_EQ(slot(2).block.size, 1000);
}

TEST_F(SlotsTest, SaveFileThatCannotBeCreatedGoesToMemory) {
  fixture_server server;
  server.set_default(http_reply("binary bytes", "application/octet-stream"));
  // A regular file stands where the save path needs a directory, so plain/sub cannot be made and
  // the save file cannot be opened.
  std::ofstream(at("plain")) << "a file, not a directory";
  make_slots(1);
  const std::string save = at("plain") + "/sub/x.bin";
  ASSERT_EQ(start_one(server.host(), "/x.bin", save), 0);
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, 200);
  // The answer is a binary one that would go to disk; with no file to write to it is held in
  // memory and the flag says so.
  EXPECT_EQ(slot(0).block.write_to_disk, 0);
  ASSERT_NE(slot(0).block.body, nullptr);
  EXPECT_EQ(std::string(slot(0).block.body.get()), "binary bytes");
}

TEST_F(SlotsTest, SaveFileThatCannotBeWrittenIsAFailure) {
  // The save file opens but stops taking bytes part-way (a file size
  // limit, as a full disk does): the transfer must not end as a good
  // file, and nothing stays under the save name or beside it.
  fixture_server server;
  server.set_default(http_reply(std::string(100000, 'z'), "application/zip"));
  make_slots(1);
  const std::string save = at("z.zip");
  // Written before the limit applies, to show below that a failed save leaves an older copy
  // untouched.
  testing::write_file(save, "previous copy");
  {
    // The limit is half of the 100000 byte body, so the file opens and takes bytes before a write
    // fails. The block ends the object's life before the checks below.
    const testing::file_size_limit limit(50000);
    ASSERT_EQ(start_one(server.host(), "/z.zip", save), 0);
    poll_until_idle();
  }
  EXPECT_EQ(slot(0).block.status_code, -1);
  EXPECT_STREQ(slot(0).block.message, "Unable to save file");
  EXPECT_FALSE(slot(0).block.out_file);
  // The connection is given up too, as nothing more can be done with the rest of the body.
  EXPECT_EQ(slot(0).block.socket.get(), -1);
  EXPECT_EQ(testing::read_file(save), "previous copy");
  EXPECT_FALSE(fs::exists(save + ".lkv-part"));
  // The failure is also recorded with the directories, outside the slot, with the save name and
  // the system's reason.
  ASSERT_NE(memory_.directories.failure(), nullptr);
  EXPECT_EQ(memory_.directories.failure()->text(),
            "can not write " + save + ": File too large");
}

TEST_F(SlotsTest, PagesStayInMemoryByTheirTypesPrefix) {
  // Any type beginning with "text/html" in any letter case is a page held
  // in memory; everything else from a 200 goes to its save file.  Only an
  // exact "text/html" is measured against the page limit.
  struct row {
    const char* path;
    const char* header;  // the Content-Type line, or nothing
    int status;
    int to_disk;
    // Expected only in the second round, where the limit is 50; the first round has a limit that
    // the bodies fit.
    const char* message;
  };
  const row rows[] = {
      {"/exact", "Content-Type: text/html\r\n", 200, 0, "OK"},
      {"/upper", "Content-Type: TEXT/HTML\r\n", 200, 0, "File too big"},
      {"/param", "Content-Type: text/html;charset=utf-8\r\n", 200, 0, "File too big"},
      {"/plain", "Content-Type: text/plain\r\n", 200, 1, "File too big"},
      {"/none", "", 200, 1, "File too big"},
      {"/missing", "Content-Type: image/gif\r\n", 404, 0, "File too big"},
  };
  fixture_server server;
  const std::string body(100, 'b');
  for (const row& r : rows) {
    const std::string status = r.status == 200 ? "200 OK" : "404 Not Found";
    // The header text brings its own line end, so an empty one leaves just the blank line. No
    // length is sent, and the body ends when the connection does.
    server.serve(r.path, fixture_reply{"HTTP/1.0 " + status + "\r\n" + r.header + "\r\n" + body});
  }
  constexpr int n = 6;
  // Ten times the body size, so the first round tests only where a body goes and not the limits.
  options_.max_file_bytes = 1000;
  make_slots(n);
  for (const row& r : rows) {
    ASSERT_EQ(start_one(server.host(), r.path, at(r.path + 1)), 0);
  }
  poll_until_idle();
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(slot(i).block.status_code, rows[i].status) << rows[i].path;
    EXPECT_EQ(slot(i).block.write_to_disk, rows[i].to_disk) << rows[i].path;
    EXPECT_EQ(slot(i).block.size, 100) << rows[i].path;
    // A body is in exactly one place. The 404 image is in memory although it is no page, because
    // only a 200 goes to a save file.
    EXPECT_EQ(slot(i).block.body != nullptr, rows[i].to_disk == 0) << rows[i].path;
    EXPECT_EQ(fs::exists(at(rows[i].path + 1)), rows[i].to_disk == 1) << rows[i].path;
  }
  // Frees indexes 0 to 5, so that the second round lands in the same slots and rows[i] still
  // matches slot(i).
  for (int i = 0; i < n; ++i) slot_release(slots_.get(), i);

  // The same responses with a non-page limit below their size: only the
  // type written exactly "text/html" is not measured by it.
  options_.max_file_bytes = 50;
  for (const row& r : rows) {
    // New save names keep the files of the first round out of the way.
    ASSERT_EQ(start_one(server.host(), r.path, at(std::string("again-") + (r.path + 1))), 0);
  }
  poll_until_idle();
  for (int i = 0; i < n; ++i) {
    EXPECT_STREQ(slot(i).block.message, rows[i].message) << rows[i].path;
  }
}

TEST_F(SlotsTest, LocalFilesThroughSlots) {
  std::ofstream(at("page.html")) << "<html>local</html>";
  std::ofstream(at("pic.gif")) << "GIF89a....";
  make_slots(2);
  // The host "$" marks a local file, and the path is then the file to read. The same split applies
  // as over the network: the page goes to memory and the picture to its save file.
  ASSERT_EQ(start_one("$", at("page.html"), at("out/page.html")), 0);
  ASSERT_EQ(start_one("$", at("pic.gif"), at("out/pic.gif")), 0);
  // There is no connection to make and no header to wait for, so the slot is receiving as soon as
  // the start returns.
  EXPECT_EQ(slot(0).state, slot_state::receiving);
  poll_until_idle();
  ASSERT_NE(slot(0).block.body, nullptr);
  EXPECT_EQ(std::string(slot(0).block.body.get()), "<html>local</html>");
  EXPECT_EQ(slot(1).block.write_to_disk, 1);
  // The test never makes the directory out, so saving has to create it.
  EXPECT_EQ(read_file(at("out/pic.gif")), "GIF89a....");
}

TEST_F(SlotsTest, StatusLines) {
  make_slots(5);
  const slot_state states[] = {slot_state::connecting, slot_state::reading_headers,
                               slot_state::receiving, slot_state::finished, slot_state::finished};
  for (int i = 0; i < 5; ++i) {
    set_state(slot(i), states[i]);
    copy_text(slot(i).host, "server");
    // Slot 2 has a path without a leading slash; its expected line shows that one is put between
    // host and path.
    copy_text(slot(i).path, i == 2 ? "nolead" : "/p");
    slot(i).block.size = 10 + i;
    slot(i).block.content_length = 20;
    // The status matters only once a slot is finished: 200 gives READY and 404 gives ERROR, while
    // slots 1 and 2 print their state despite the 404.
    slot(i).block.status_code = i == 3 ? 200 : 404;
  }
  struct row {
    int index;
    // Bit 1 asks for transfers under way and bit 2 for finished ones; 3 asks for both. A slot
    // outside the asked group gives an empty line, as slot 3 does with 1 and slot 0 with 2.
    int flags;
    const char* expected;
  };
  const row rows[] = {
      {0, 1, "CONNECT "},
      {1, 1, "INFOS \"server/p\" 11 20 "},
      {2, 3, "WAIT \"server/nolead\" 12 20 "},
      {3, 2, "READY \"server/p\" 13 20 "},
      {4, 2, "ERROR "},
      {3, 1, ""},
      {0, 2, ""},
  };
  for (const row& r : rows) {
    // Zeroed, so that a call that writes nothing reads as an empty line.
    char text[256] = {};
    slot_status_line(slots_.get(), r.index, r.flags, text);
    EXPECT_STREQ(text, r.expected) << "slot " << r.index << " flags " << r.flags;
  }
  std::FILE* report = std::tmpfile();
  // Slot 3 with flag 2 gives the READY line of the table, here with a line end added.
  write_slot_status(slots_.get(), 3, 2, report);
  const std::string text = read_stream(report);
  std::fclose(report);
  EXPECT_EQ(text, "READY \"server/p\" 13 20 \r\n");
  // No transfer stands behind these states, so they are taken back before the test ends.
  for (int i = 0; i < 5; ++i) set_state(slot(i), slot_state::free);
}

TEST_F(SlotsTest, ServerClosingBeforeTheHeadersEndIsAReceiveError) {
  // The request went out and the connection ended before a complete header
  // section: the exchange failed after the request, and says so.
  fixture_server server;
  server.serve("/none", fixture_reply{""});
  // This answer has already said 200, but the blank line is missing, so the result must still be
  // -1.
  server.serve("/part", fixture_reply{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"});
  const char* paths[] = {"/none", "/part"};
  make_slots(2);
  for (const char* p : paths) {
    ASSERT_EQ(start_one(server.host(), p, at(p + 1)), 0);
  }
  poll_until_idle();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(slot(i).block.status_code, -1) << paths[i];
    EXPECT_STREQ(slot(i).block.message, "Receive Error") << paths[i];
    EXPECT_EQ(slot(i).block.socket.get(), -1) << paths[i];
    EXPECT_EQ(slot(i).block.body, nullptr) << paths[i];
  }
}

TEST_F(SlotsTest, HeaderTextAtItsLimit) {
  // 8191 characters are kept.  A header section that ends exactly there is
  // whole; one that goes on past it never ends and is a receive failure.
  const std::string start = "HTTP/1.0 200 OK\nContent-Type: text/html\nContent-Length: 5\nX-Pad: ";
  struct row {
    const char* path;
    std::size_t pad;
    int status;
    const char* message;
  };
  // The start text has 65 characters, so the first pad is 8191 - 65 - 2 = 8124 and the blank line
  // ends on the last character kept. The second section has 65 + 9000 + 2 = 9067. Lines end in a
  // bare newline, so each end counts once.
  const row rows[] = {
      {"/exact", 8191 - start.size() - 2, 200, "OK"},
      {"/longer", 9000, -1, "Receive Error"},
  };
  fixture_server server;
  for (const row& r : rows) {
    server.serve(r.path, fixture_reply{start + std::string(r.pad, 'p') + "\n\nhello"});
  }
  make_slots(2);
  for (const row& r : rows) {
    ASSERT_EQ(start_one(server.host(), r.path, at(r.path + 1)), 0);
  }
  poll_until_idle();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(slot(i).block.status_code, rows[i].status) << rows[i].path;
    EXPECT_STREQ(slot(i).block.message, rows[i].message) << rows[i].path;
  }
  ASSERT_NE(slot(0).block.body, nullptr);
  // The body starts right after the last character kept, and none of it may be lost to the header
  // text.
  EXPECT_EQ(std::string(slot(0).block.body.get()), "hello");
  EXPECT_EQ(slot(1).block.body, nullptr);
}

TEST(ExceedsSizeLimit, Rules) {
  struct row {
    int size, html, other;
    const char* type;
    int expected;
  };
  // A type of exactly "text/html" is measured by the html limit and any other text by the other
  // limit. A limit of 0 or -1 means none. The size must be greater than the limit: 101 against 100
  // exceeds it, 100 against 100 does not.
  const row rows[] = {
      {0, 1, 1, "text/html", 0},        {101, 100, -1, "text/html", 1},
      {100, 100, -1, "text/html", 0},   {101, -1, 100, "text/html", 0},
      {101, 100, -1, "text/html;", 0},  {101, -1, 100, "text/html;", 1},
      {101, 100, 0, "image/gif", 0},    {101, 0, 100, "image/gif", 1},
      {5, 1, 1, "TEXT/HTML", 1},
  };
  for (const row& r : rows) {
    EXPECT_EQ(exceeds_size_limit(r.size, r.html, r.other, r.type), r.expected)
        << r.size << " " << r.html << " " << r.other << " " << r.type;
  }
}

TEST_F(SlotsTest, PageHeldInMemoryIsBoundedAndDroppedWhole) {
#if defined(__SANITIZE_ADDRESS__)
  // A body of unknown length grows by one read at a time, and the
  // sanitizer's realloc copies it whole at each: minutes for 64 MiB.  The
  // whole crawls of an endless page run there instead.
  GTEST_SKIP() << "the bound is reached too slowly under the address sanitizer";
#endif
  // A body past the bound, sent with no length (or in chunks) until the
  // server closes: held in memory it ends as "File too big" with nothing
  // kept; a page limit set higher is the bound instead, and a body that
  // goes to its save file is not held at all.
  const std::string past(static_cast<std::size_t>(held_body_bound) + (1 << 20), 'e');
  std::string chunks;
  // Inside this loop the name at is the offset and hides the fixture's path helper.
  for (std::size_t at = 0; at < past.size(); at += 1 << 20) {
    char size[32];
    // The size line is the same for each chunk, 100000 in hex or 1048576 bytes. That is true of
    // the last one only while the length of the whole body is a multiple of 1 MiB, so the bound
    // must be one too.
    std::snprintf(size, sizeof size, "%x\r\n", 1 << 20);
    chunks += size + past.substr(at, 1 << 20) + "\r\n";
  }
  chunks += "0\r\n\r\n";
  const struct {
    const char* name;
    std::string headers;
    // A reference, so the rows share the two large strings; these must outlive the table.
    const std::string& body;
    // With 0 there is no page limit and the bound applies. The third row allows 2 MiB above the
    // bound, which lets through a body 1 MiB above it.
    int max_html;
    const char* message;
    int to_disk;
  } rows[] = {
      {"no length", "Content-Type: text/html\r\n", past, 0, "File too big", 0},
      {"chunked", "Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n", chunks, 0,
       "File too big", 0},
      {"page limit above the bound", "Content-Type: text/html\r\n", past,
       held_body_bound + (2 << 20), "OK", 0},
      {"not a page", "Content-Type: text/plain\r\n", past, 0, "OK", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixture_server server;
    server.serve("/e", fixture_reply{"HTTP/1.0 200 OK\r\n" + row.headers + "\r\n" + row.body});
    options_.max_html_bytes = row.max_html;
    make_slots(1);
    const std::string save = at(std::string(row.name) + ".html");
    ASSERT_EQ(start_one(server.host(), "/e", save), 0);
    poll_until_idle();
    EXPECT_EQ(slot(0).block.status_code, 200);
    EXPECT_STREQ(slot(0).block.message, row.message);
    // One side is made a string so that the text is compared and not the pointers.
    if (row.message == std::string("OK")) {
      // Both rows that end well send the body without chunks, so the size is that of the plain
      // text.
      EXPECT_EQ(slot(0).block.size, static_cast<int>(past.size()));
      EXPECT_EQ(slot(0).block.body != nullptr, row.to_disk == 0);
      EXPECT_EQ(fs::exists(save), row.to_disk == 1);
    } else {
      EXPECT_EQ(slot(0).block.body, nullptr);
      // The size is reset along with the body, so no count is left for bytes that are gone.
      EXPECT_EQ(slot(0).block.size, 0);
      EXPECT_FALSE(fs::exists(save));
    }
    EXPECT_EQ(slot(0).block.socket.get(), -1);
    slot_release(slots_.get(), 0);
    // Removes the large file at once, before the next row runs.
    if (fs::exists(save)) fs::remove(save);
  }
}

}  // namespace
}  // namespace corvane
