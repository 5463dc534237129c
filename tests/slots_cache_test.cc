// Transfers through the slot array with a cache: answers from the cache,
// conditional requests and "not modified", continue mode, and files made
// again from the cache.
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
#include "tests/support/bodies.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/slots_fixture.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
// The fixture and its helpers.
using namespace testing;

TEST_F(SlotsTest, CacheAnswersAndNotModified) {
  // A previous crawl's cache holding one page and one image.
  const std::string data = at("cache/new.dat");
  const std::string index = at("cache/new.ndx");
  {
    cache_context writer;
    writer.memory = &memory_;
    ASSERT_EQ(open_new_cache(writer, data.c_str(), index.c_str(), "Mon, 21 Dec 1998 14:05:09 GMT"), 0);
    response_block page{};
    page.status_code = 200;
    copy_text(page.message, "OK");
    copy_text(page.content_type, "text/html");
    const std::string body = "<html>cached page</html>";
    page.body = testing::body_of(body);
    page.size = static_cast<int>(body.size());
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
  EXPECT_EQ(std::string(slot(0).block.body.get()), "<html>cached page</html>");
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
  EXPECT_EQ(std::string(slot(0).block.body.get()), "<html>cached page</html>");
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
  writer.memory = cache.memory;
  ASSERT_EQ(open_new_cache(writer, data.c_str(), index.c_str(), "Mon, 21 Dec 1998 14:05:09 GMT"), 0);
  for (const stored_record& r : records) {
    response_block b{};
    b.status_code = r.status;
    copy_text(b.message, r.message);
    copy_text(b.content_type, r.content_type);
    if (!r.body.empty()) b.body = testing::body_of(r.body);
    b.size = static_cast<int>(r.body.size());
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
  EXPECT_EQ(std::string(slot(1).block.body.get()), "<html>fresh</html>");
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
  EXPECT_EQ(slot(0).block.socket.get(), -1);
  EXPECT_EQ(read_file(at("site/p.gif")), "GIF89a stored bytes");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("\nIf-Modified-Since: Mon, 21 Dec 1998 14:05:09 GMT\n"),
            std::string::npos);
  close_cache(cache_);
}

}  // namespace
}  // namespace corvane
