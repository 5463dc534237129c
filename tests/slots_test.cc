// Concurrent transfers through the slot array against the loopback server.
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
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::fixture_reply;
using testing::fixture_server;
using testing::http_reply;

double driven_now = 1000.0;
double driven_clock() { return driven_now; }

using testing::read_file;
using testing::read_stream;

// An HTML page of `size` bytes whose body is sent `bytes` at a time, one
// piece every `interval_ms`, with no length announced.
fixture_reply dripping_page(std::size_t size, int bytes, int interval_ms) {
  fixture_reply drip{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + std::string(size, 'd')};
  drip.drip_bytes = bytes;
  drip.drip_interval_ms = interval_ms;
  return drip;
}

class SlotsTest : public testing::temp_dir_test {
 protected:
  SlotsTest() : temp_dir_test("slots") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    forget_made_dirs();
    options_.log = nullptr;
    options_.error_log = nullptr;
    options_.timeout = -1;
  }
  void TearDown() override {
    set_engine_clock_source(nullptr);
    if (slots_) {
      for (int i = 0; i < count_; ++i) slot_release(slots_.get(), i);
    }
    temp_dir_test::TearDown();
  }
  void make_slots(int count) {
    count_ = count;
    slots_ = make_slot_array(count);
    ASSERT_NE(slots_, nullptr);
  }
  // Starts one transfer on the slots made above, with this test's options
  // and cache.
  int start_one(const std::string& host, const std::string& path, const std::string& save) {
    return start_transfer(slots_.get(), count_, options_, cache_, host.c_str(), path.c_str(),
                          save.c_str());
  }
  // Polls until no slot is busy, within a real-time bound.
  void poll_until_idle(int max_seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
    while (count_busy_slots(slots_.get(), count_) > 0 && std::chrono::steady_clock::now() < end) {
      poll_transfers(slots_.get(), count_, cache_);
    }
    ASSERT_EQ(count_busy_slots(slots_.get(), count_), 0) << "transfers still running";
  }
  // Polls until slot 0 reaches the state, within a real-time bound.
  void poll_until_state(slot_state state, int max_seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
    while (slots_[0].state != state && std::chrono::steady_clock::now() < end) {
      poll_transfers(slots_.get(), count_, cache_);
    }
    ASSERT_EQ(slots_[0].state, state);
  }
  transfer_slot& slot(int i) { return slots_[i]; }

  mirror_options options_;
  cache_context cache_;
  std::unique_ptr<transfer_slot[]> slots_;
  int count_ = 0;
};

TEST_F(SlotsTest, HundredTransfersAtOnce) {
  fixture_server server;
  constexpr int n = 100;
  for (int i = 0; i < n; ++i) {
    const std::string body = "body of file " + std::to_string(i) + std::string(i * 37, 'x');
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
  EXPECT_EQ(start_one(server.host(), "/more", at("more")), -1);
  poll_until_idle();
  for (int i = 0; i < n; ++i) {
    const std::string body = "body of file " + std::to_string(i) + std::string(i * 37, 'x');
    const response_block& b = slot(i).block;
    EXPECT_EQ(b.status_code, 200) << i << " " << b.message;
    if (i % 2) {
      EXPECT_EQ(b.write_to_disk, 1) << i;
      EXPECT_EQ(b.body, nullptr) << i;
      EXPECT_EQ(read_file(at("f" + std::to_string(i) + ".bin")), body) << i;
    } else {
      ASSERT_NE(b.body, nullptr) << i;
      EXPECT_EQ(std::string(b.body, static_cast<std::size_t>(b.size)), body) << i;
    }
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(server.request_count("/f7.bin"), 1);
  EXPECT_EQ(server.request_count("/more"), 0);
  EXPECT_NE(requests[0].find("\nUser-Agent: corvane-test/1\n"), std::string::npos) << requests[0];
  EXPECT_EQ(find_slot(slots_.get(), n, server.host().c_str(), "/f7.bin"), 7);
  EXPECT_EQ(find_slot(slots_.get(), n, server.host().c_str(), "/F7.bin"), -1);
}

TEST_F(SlotsTest, StalledBodyTimesOut) {
  fixture_server server;
  fixture_reply stalled = http_reply(std::string(1000, 's'), "text/html");
  stalled.pause_after = stalled.bytes.size() - 900;  // headers and 100 body bytes
  server.set_default(stalled);
  set_engine_clock_source(driven_clock);
  options_.timeout = 5;
  make_slots(1);
  ASSERT_EQ(start_one(server.host(), "/s.html", at("s.html")), 0);
  poll_until_state(slot_state::receiving);
  for (int i = 0; i < 50 && slot(0).block.size < 100; ++i) poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).block.size, 100);
  driven_now += 4;  // not yet
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::receiving);
  driven_now += 2;
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::finished);
  EXPECT_EQ(slot(0).block.status_code, -2);
  EXPECT_STREQ(slot(0).block.message, "Receive Time Out");
  EXPECT_EQ(slot(0).block.socket, -1);
}

TEST_F(SlotsTest, ConnectThatNeverCompletesTimesOut) {
  testing::unanswered_listener listener;
  set_engine_clock_source(driven_clock);
  options_.timeout = 3;
  make_slots(1);
  ASSERT_EQ(start_one(listener.host(), "/", at("x")), 0);
  poll_transfers(slots_.get(), 1, cache_);
  ASSERT_EQ(slot(0).state, slot_state::connecting);
  driven_now += 3;
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::finished);
  EXPECT_EQ(slot(0).block.status_code, -2);
  EXPECT_STREQ(slot(0).block.message, "Connect Time Out");
}

TEST_F(SlotsTest, RefusedConnectionIsAConnectError) {
  int closed_port;
  {
    fixture_server gone;
    closed_port = gone.port();
  }
  make_slots(1);
  const std::string host = "127.0.0.1:" + std::to_string(closed_port);
  ASSERT_EQ(start_one(host, "/", at("x")), 0);
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, -1);
  EXPECT_STREQ(slot(0).block.message, "Connect Error");
}

TEST_F(SlotsTest, RateBelowTheMinimum) {
  // A body that keeps dripping is never idle long enough for the time-out,
  // but after 15 seconds its rate is far below the minimum.
  fixture_server server;
  server.set_default(dripping_page(5000, 5, 20));
  set_engine_clock_source(driven_clock);
  options_.timeout = 5;
  options_.min_rate = 1000;
  make_slots(1);
  ASSERT_EQ(start_one(server.host(), "/d.html", at("d.html")), 0);
  poll_until_state(slot_state::receiving);
  for (int i = 0; i < 400 && slot(0).state == slot_state::receiving; ++i) {
    driven_now += 1;  // one driven second per step; data arrives in each
    poll_transfers(slots_.get(), 1, cache_);
  }
  EXPECT_EQ(slot(0).block.status_code, -3);
  EXPECT_STREQ(slot(0).block.message, "Transfer Rate Too Low");
  EXPECT_GT(slot(0).block.size, 0);
}

TEST_F(SlotsTest, ShortBodyFinishesWithALengthWarning) {
  fixture_server server;
  server.set_default(fixture_reply{"HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: 500\r\n\r\n" +
                                   std::string(300, 'p')});
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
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
    EXPECT_EQ(slot(i).block.status_code, 200) << paths[i];
    EXPECT_EQ(slot(i).block.body, nullptr) << paths[i];
    EXPECT_FALSE(fs::exists(at(paths[i] + 1))) << paths[i];
  }
  EXPECT_STREQ(slot(2).block.message, "OK");  // within the HTML limit
  EXPECT_EQ(slot(2).block.size, 1000);
}

TEST_F(SlotsTest, SaveFileThatCannotBeCreatedGoesToMemory) {
  fixture_server server;
  server.set_default(http_reply("binary bytes", "application/octet-stream"));
  std::ofstream(at("plain")) << "a file, not a directory";
  make_slots(1);
  const std::string save = at("plain") + "/sub/x.bin";
  ASSERT_EQ(start_one(server.host(), "/x.bin", save), 0);
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, 200);
  EXPECT_EQ(slot(0).block.write_to_disk, 0);
  ASSERT_NE(slot(0).block.body, nullptr);
  EXPECT_EQ(std::string(slot(0).block.body), "binary bytes");
}

TEST_F(SlotsTest, SaveFileThatCannotBeWrittenIsAFailure) {
  // The save file opens but takes no bytes (a full disk): the transfer
  // must not end as a good file.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fixture_server server;
  server.set_default(http_reply(std::string(100000, 'z'), "application/zip"));
  make_slots(1);
  ASSERT_EQ(start_one(server.host(), "/z.zip", "/dev/full"), 0);
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, -1);
  EXPECT_STREQ(slot(0).block.message, "Unable to save file");
  EXPECT_EQ(slot(0).block.out_file, nullptr);
  EXPECT_EQ(slot(0).block.socket, -1);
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
    server.serve(r.path, fixture_reply{"HTTP/1.0 " + status + "\r\n" + r.header + "\r\n" + body});
  }
  constexpr int n = 6;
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
    EXPECT_EQ(slot(i).block.body != nullptr, rows[i].to_disk == 0) << rows[i].path;
    EXPECT_EQ(fs::exists(at(rows[i].path + 1)), rows[i].to_disk == 1) << rows[i].path;
  }
  for (int i = 0; i < n; ++i) slot_release(slots_.get(), i);

  // The same responses with a non-page limit below their size: only the
  // type written exactly "text/html" is not measured by it.
  options_.max_file_bytes = 50;
  for (const row& r : rows) {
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
  ASSERT_EQ(start_one("$", at("page.html"), at("out/page.html")), 0);
  ASSERT_EQ(start_one("$", at("pic.gif"), at("out/pic.gif")), 0);
  EXPECT_EQ(slot(0).state, slot_state::receiving);
  poll_until_idle();
  ASSERT_NE(slot(0).block.body, nullptr);
  EXPECT_EQ(std::string(slot(0).block.body), "<html>local</html>");
  EXPECT_EQ(slot(1).block.write_to_disk, 1);
  EXPECT_EQ(read_file(at("out/pic.gif")), "GIF89a....");
}

TEST_F(SlotsTest, CacheAnswersAndNotModified) {
  // A previous crawl's cache holding one page and one image.
  const std::string data = at("cache/new.dat");
  const std::string index = at("cache/new.ndx");
  {
    cache_context writer;
    ASSERT_EQ(open_new_cache(writer, data.c_str(), index.c_str(), "Mon, 21 Dec 1998 14:05:09 GMT"), 0);
    response_block page{};
    page.status_code = 200;
    copy_text(page.message, "OK");
    copy_text(page.content_type, "text/html");
    char body[] = "<html>cached page</html>";
    page.body = body;
    page.size = static_cast<int>(std::strlen(body));
    page.socket = -1;
    ASSERT_EQ(store_cached_response(page, "server", "/c.html", at("c.html").c_str(),
                                    writer.new_index, writer.new_data),
              0);
    ASSERT_EQ(close_cache(writer), 0);
  }
  ASSERT_EQ(open_old_cache(cache_, data.c_str(), index.c_str()), 0);

  fixture_server server;
  server.set_default(fixture_reply{"HTTP/1.0 304 Not Modified\r\n\r\n"});
  make_slots(2);

  // Continue mode: answered from the cache, no connection at all.
  cache_.cache_mode = cache_use::continue_mirror;
  ASSERT_EQ(start_one("server", "/c.html", at("c.html")), 0);
  EXPECT_EQ(slot(0).state, slot_state::finished);
  ASSERT_NE(slot(0).block.body, nullptr);
  EXPECT_EQ(std::string(slot(0).block.body), "<html>cached page</html>");
  EXPECT_EQ(slot(0).block.location, slot(0).location_buffer);
  slot_release(slots_.get(), 0);

  // Update mode: a conditional request, and the stored block on 304.  The
  // cache key is the host as stored, so point the name "server" at the
  // fixture through a proxy.
  cache_.cache_mode = cache_use::update;
  options_.proxy_active = 1;
  copy_text(options_.proxy_host, "127.0.0.1");
  options_.proxy_port = server.port();
  ASSERT_EQ(start_one("server", "/c.html", at("c.html")), 0);
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, 200);
  EXPECT_STREQ(slot(0).block.message, "OK");
  ASSERT_NE(slot(0).block.body, nullptr);
  EXPECT_EQ(std::string(slot(0).block.body), "<html>cached page</html>");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\nIf-Modified-Since: Mon, 21 Dec 1998 14:05:09 GMT\n"),
            std::string::npos)
      << requests[0];
  close_cache(cache_);
}

// Writes a previous crawl's cache under dir holding the given records and
// opens it as the old cache of cache.
struct stored_record {
  const char* host;
  const char* path;
  int status;
  const char* message;
  const char* content_type;
  std::string body;
};

void write_old_cache(const fs::path& dir, const std::vector<stored_record>& records,
                     cache_context& cache) {
  const std::string data = (dir / "cache/new.dat").string();
  const std::string index = (dir / "cache/new.ndx").string();
  cache_context writer;
  ASSERT_EQ(open_new_cache(writer, data.c_str(), index.c_str(), "Mon, 21 Dec 1998 14:05:09 GMT"), 0);
  for (const stored_record& r : records) {
    response_block b{};
    b.status_code = r.status;
    copy_text(b.message, r.message);
    copy_text(b.content_type, r.content_type);
    std::string body = r.body;
    b.body = body.empty() ? nullptr : body.data();
    b.size = static_cast<int>(body.size());
    b.socket = -1;
    ASSERT_EQ(store_cached_response(b, r.host, r.path, "", writer.new_index, writer.new_data), 0);
  }
  ASSERT_EQ(close_cache(writer), 0);
  ASSERT_EQ(open_old_cache(cache, data.c_str(), index.c_str()), 0);
}

TEST_F(SlotsTest, ContinueModeAnswersFromTheCacheUnlessTheStoredExchangeFailed) {
  fixture_server server;
  server.set_default(http_reply("<html>fresh</html>", "text/html"));
  const std::string host = server.host();
  write_old_cache(dir_,
                  {{host.c_str(), "/gone.html", 404, "Not Found", "text/html", "<html>404</html>"},
                   {host.c_str(), "/failed.html", -1, "Connect Error", "", ""},
                   {host.c_str(), "/slow.html", -2, "Receive Time Out", "", ""}},
                  cache_);
  cache_.cache_mode = cache_use::continue_mirror;
  struct row {
    const char* path;
    int status;
    const char* message;
    bool asked;  // the server was asked
  };
  const row rows[] = {
      {"/gone.html", 404, "Not Found", false},
      {"/failed.html", 200, "OK", true},
      {"/slow.html", -2, "Receive Time Out", false},
      {"/new.html", 200, "OK", true},
  };
  make_slots(4);
  for (const row& r : rows) {
    ASSERT_EQ(start_one(host, r.path, at(r.path + 1)), 0);
  }
  poll_until_idle();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(slot(i).block.status_code, rows[i].status) << rows[i].path;
    EXPECT_STREQ(slot(i).block.message, rows[i].message) << rows[i].path;
    EXPECT_EQ(server.request_count(rows[i].path), rows[i].asked ? 1 : 0) << rows[i].path;
    EXPECT_EQ(slot(i).block.location, slot(i).location_buffer) << rows[i].path;
  }
  ASSERT_NE(slot(1).block.body, nullptr);
  EXPECT_EQ(std::string(slot(1).block.body), "<html>fresh</html>");
  close_cache(cache_);
}

TEST_F(SlotsTest, NotModifiedFileIsRecreatedFromTheCache) {
  // Update mode, a picture whose save file was lost since the last crawl:
  // the server says 304 and the stored bytes come back into the save file.
  fixture_server server;
  server.set_default(fixture_reply{"HTTP/1.0 304 Not Modified\r\n\r\n"});
  write_old_cache(dir_, {{"server", "/p.gif", 200, "OK", "image/gif", "GIF89a stored bytes"}},
                  cache_);
  cache_.cache_mode = cache_use::update;
  options_.proxy_active = 1;
  copy_text(options_.proxy_host, "127.0.0.1");
  options_.proxy_port = server.port();
  make_slots(1);
  ASSERT_EQ(start_one("server", "/p.gif", at("site/p.gif")), 0);
  poll_until_idle();
  EXPECT_EQ(slot(0).block.status_code, 200);
  EXPECT_STREQ(slot(0).block.message, "OK");
  EXPECT_EQ(slot(0).block.write_to_disk, 1);
  EXPECT_EQ(slot(0).block.body, nullptr);
  EXPECT_EQ(slot(0).block.socket, -1);
  EXPECT_EQ(read_file(at("site/p.gif")), "GIF89a stored bytes");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("\nIf-Modified-Since: Mon, 21 Dec 1998 14:05:09 GMT\n"),
            std::string::npos);
  close_cache(cache_);
}

TEST_F(SlotsTest, AbandonHostCancelsSlotsAndQueuedLinks) {
  fixture_server server;
  fixture_reply stall = http_reply(std::string(100, 'z'));
  stall.pause_after = 10;
  server.set_default(stall);
  fixture_server other;
  other.set_default(stall);
  make_slots(3);
  const std::string host = server.host();
  ASSERT_EQ(start_one(host, "/a", at("a")), 0);
  ASSERT_EQ(start_one(other.host(), "/b", at("b")), 0);
  poll_transfers(slots_.get(), 3, cache_);

  auto table = create_table(100);
  ASSERT_NE(table, nullptr);
  struct row {
    const char* address;
    const char* path;
    const char* save_name;
    bool cancelled;
  };
  const std::string upper = host;  // the host again, under a longer save name
  const std::string other_host = other.host();
  const std::string longer_host = host + "0";
  const row rows[] = {
      {host.c_str(), "/q1", "x/q1.html", true},
      {upper.c_str(), "/q2", "a-much-longer-save-name/q2.html", true},
      {other_host.c_str(), "/q3", "q3.html", false},
      {longer_host.c_str(), "/q4", "q4.html", false},
  };
  for (const row& r : rows) {
    link_entry* e = append_entry(*table, r.address, r.path, r.save_name, nullptr);
    ASSERT_NE(e, nullptr);
    e->save_name_length = static_cast<int>(std::strlen(r.save_name));
    ++table->count;
  }
  filter_list refuse;
  ASSERT_TRUE(refuse.allocate(32));
  std::FILE* log = std::tmpfile();
  options_.log = log;
  options_.log_detail = detail_level::debug;
  abandon_host(options_, *table, slots_.get(), 3, refuse, host.c_str());

  EXPECT_EQ(slot(0).state, slot_state::finished);
  EXPECT_EQ(slot(0).block.status_code, -2);
  EXPECT_STREQ(slot(0).block.message, "Link Cancelled by host control");
  EXPECT_EQ(slot(0).block.socket, -1);
  EXPECT_NE(slot(1).state, slot_state::finished);
  for (int i = 0; i < 4; ++i) {
    const link_entry* e = table->entries[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::strcmp(e->address, "!") == 0, rows[i].cancelled) << rows[i].path;
    EXPECT_EQ(e->save_name_length == -1, rows[i].cancelled) << rows[i].path;
  }
  ASSERT_EQ(refuse.count(), 1);
  EXPECT_EQ(std::string(refuse.pattern(0)), host + "/*");
  const std::string text = read_stream(log);
  std::fclose(log);
  options_.log = nullptr;
  EXPECT_EQ(text,
            "Shutdown: " + host + "/a\nCancel: " + host + "/q1\r\nCancel: " + host + "/q2\r\n");
}

TEST_F(SlotsTest, StatusLines) {
  make_slots(5);
  const slot_state states[] = {slot_state::connecting, slot_state::reading_headers,
                               slot_state::receiving, slot_state::finished, slot_state::finished};
  for (int i = 0; i < 5; ++i) {
    set_state(slot(i), states[i]);
    copy_text(slot(i).host, "server");
    copy_text(slot(i).path, i == 2 ? "nolead" : "/p");
    slot(i).block.size = 10 + i;
    slot(i).block.content_length = 20;
    slot(i).block.status_code = i == 3 ? 200 : 404;
  }
  struct row {
    int index;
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
    char text[256] = {};
    slot_status_line(slots_.get(), r.index, r.flags, text);
    EXPECT_STREQ(text, r.expected) << "slot " << r.index << " flags " << r.flags;
  }
  std::FILE* report = std::tmpfile();
  write_slot_status(slots_.get(), 3, 2, report);
  const std::string text = read_stream(report);
  std::fclose(report);
  EXPECT_EQ(text, "READY \"server/p\" 13 20 \r\n");
  for (int i = 0; i < 5; ++i) set_state(slot(i), slot_state::free);
}

TEST_F(SlotsTest, ServerClosingBeforeTheHeadersEndIsAReceiveError) {
  // The request went out and the connection ended before a complete header
  // section: the exchange failed after the request, and says so.
  fixture_server server;
  server.serve("/none", fixture_reply{""});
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
    EXPECT_EQ(slot(i).block.socket, -1) << paths[i];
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
  EXPECT_EQ(std::string(slot(0).block.body), "hello");
  EXPECT_EQ(slot(1).block.body, nullptr);
}

TEST_F(SlotsTest, TimeOutCountsWholeSeconds) {
  testing::unanswered_listener listener;
  set_engine_clock_source(driven_clock);
  options_.timeout = 3;
  make_slots(1);
  ASSERT_EQ(start_one(listener.host(), "/", at("x")), 0);
  const double started = driven_now;
  driven_now = started + 2.75;  // two whole seconds: the fraction is dropped
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::connecting);
  driven_now = started + 3.0;
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::finished);
  EXPECT_STREQ(slot(0).block.message, "Connect Time Out");
}

TEST_F(SlotsTest, RateIsCheckedOnlyForSlotsWithATimeOut) {
  fixture_server server;
  server.set_default(dripping_page(200, 10, 10));
  set_engine_clock_source(driven_clock);
  struct row {
    int timeout;
    int expected_status;
  };
  // A time-out far longer than any silence here, and none at all.
  const row rows[] = {{100000, -3}, {-1, 200}};
  for (const row& r : rows) {
    options_.timeout = r.timeout;
    options_.min_rate = 1000;
    make_slots(1);
    ASSERT_EQ(start_one(server.host(), "/d.html", at("d.html")), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count_busy_slots(slots_.get(), 1) > 0 && std::chrono::steady_clock::now() < end) {
      driven_now += 16;  // past the 15-second mark with a few bytes only
      poll_transfers(slots_.get(), 1, cache_);
    }
    EXPECT_EQ(slot(0).state, slot_state::finished) << r.timeout;
    EXPECT_EQ(slot(0).block.status_code, r.expected_status) << r.timeout << " " << slot(0).block.message;
    slot_release(slots_.get(), 0);
  }
}

// Descriptors open in this process.
int open_descriptors() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

int failing_name_service(const char*, unsigned char*) { return -1; }

TEST_F(SlotsTest, FailingTransfersLeaveNoDescriptorOpen) {
  std::ofstream(at("empty.html")).close();
  set_engine_clock_source(driven_clock);
  const int before = open_descriptors();
  {
    fixture_server server;
    server.serve("/closed", fixture_reply{""});
    server.serve("/half", fixture_reply{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"});
    server.serve("/big.zip", http_reply(std::string(1000, 'b'), "application/zip"));
    server.serve("/grows.zip", fixture_reply{"HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n" +
                                             std::string(300000, 'g')});
    fixture_reply stall = http_reply(std::string(1000, 's'), "text/html");
    stall.pause_after = stall.bytes.size() - 900;
    server.serve("/stall.html", stall);
    int refused_port;
    {
      fixture_server gone;
      refused_port = gone.port();
    }
    const std::string refused = "127.0.0.1:" + std::to_string(refused_port);
    const std::string host = server.host();
    options_.timeout = 5;
    options_.max_file_bytes = 100;
    constexpr int batch = 20;
    make_slots(batch);
    for (int round = 0; round < 10; ++round) {
      for (int i = 0; i < batch; ++i) {
        int kind = (round * batch + i) % 9;
        // Stalled bodies end only by time-out, after a wait of the poll
        // step each: two rounds of them are enough.
        if (kind == 5 && round >= 2) kind = 1;
        const std::string save = at("out/" + std::to_string(round) + "-" + std::to_string(i));
        const char* h = host.c_str();
        const char* p = "/closed";
        switch (kind) {
          case 0: h = refused.c_str(); p = "/"; break;
          case 1: p = "/closed"; break;
          case 2: p = "/half"; break;
          case 3: p = "/big.zip"; break;
          case 4: p = "/grows.zip"; break;
          case 5: p = "/stall.html"; break;
          case 6: h = "$"; p = "/no/such/file.html"; break;
          case 7: h = "$"; break;
          case 8: h = "no-such-host.invalid"; p = "/"; break;
        }
        const std::string empty = at("empty.html");
        if (kind == 7) p = empty.c_str();
        if (kind == 8) set_name_service(failing_name_service);
        ASSERT_EQ(start_one(h, p, save), 0);
        set_name_service(nullptr);
      }
      // Everything but the stalled bodies ends by itself; those time out.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (count_busy_slots(slots_.get(), batch) > 0 && std::chrono::steady_clock::now() < end) {
        poll_transfers(slots_.get(), batch, cache_);
        bool only_stalled = true;
        for (int i = 0; i < batch; ++i) {
          if (slot(i).state != slot_state::finished && slot(i).state != slot_state::free &&
              (slot(i).state != slot_state::receiving || slot(i).block.size < 100)) {
            only_stalled = false;
          }
        }
        if (only_stalled) driven_now += 10;
      }
      ASSERT_EQ(count_busy_slots(slots_.get(), batch), 0) << "round " << round;
      for (int i = 0; i < batch; ++i) {
        EXPECT_STRNE(slot(i).block.message, "OK") << round << " " << i << " " << slot(i).path;
        EXPECT_EQ(slot(i).block.socket, -1);
        slot_release(slots_.get(), i);
      }
    }
  }
  forget_host_lookups();
  EXPECT_EQ(open_descriptors(), before);
}

TEST(ExceedsSizeLimit, Rules) {
  struct row {
    int size, html, other;
    const char* type;
    int expected;
  };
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

}  // namespace
}  // namespace corvane
