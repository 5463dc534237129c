// A crawl whose link table cannot get a pool block: each kind of append
// names its own place in the memory-failure message, writes the error-log
// line and ends the crawl as a failure.
//
// The allocation functions of this test program are replaced by ones that
// can refuse a pool block (an allocation of exactly pool_block_size
// bytes).  The switch is per thread, so the loopback server's thread is
// never disturbed, and it is off except around one run_mirror call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/common/files.h"
#include "engine/crawl/crawl_loop.h"
#include "engine/naming/save_name.h"
#include "engine/record/shell_hooks.h"
#include "engine/table/link_table.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace {

thread_local int blocks_before_failure = -1;  // pool blocks still granted; -1 no failure
thread_local bool block_refused = false;

void* allocate(std::size_t n) {
  if (n == corvane::pool_block_size && blocks_before_failure >= 0) {
    if (blocks_before_failure == 0) {
      blocks_before_failure = -1;
      block_refused = true;
      throw std::bad_alloc();
    }
    --blocks_before_failure;
  }
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
  return operator new(n, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace corvane {
namespace {

using testing::fixture_reply;
using testing::fixture_server;
using testing::http_reply;

using testing::read_stream;

std::size_t room(std::size_t length) { return (length / 4) * 4 + 8; }

// Where the pool of a fresh table stands after entries with these texts
// (no code base), each starting at the alignment of an entry.
struct pool_walk {
  std::size_t used = 0;
  void place(const std::string& address, const std::string& path, const std::string& name) {
    used += (alignof(link_entry) - used % alignof(link_entry)) % alignof(link_entry);
    used += sizeof(link_entry) + room(address.size()) + room(path.size()) + room(name.size());
  }
  bool fits_with(std::size_t spare) const { return used + spare <= pool_block_size; }
};

class TableMemory : public testing::temp_dir_test {
 protected:
  TableMemory() : temp_dir_test("tablemem") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    log_ = std::tmpfile();
    err_ = std::tmpfile();
    ASSERT_NE(log_, nullptr);
    ASSERT_NE(err_, nullptr);
    options.log = log_;
    options.error_log = err_;
    std::snprintf(options.mirror_path, sizeof options.mirror_path, "%s/m/", dir_.c_str());
    std::snprintf(options.log_path, sizeof options.log_path, "%s/log/", dir_.c_str());
    options.timeout = 5;
    options.retries = 1;
  }
  void TearDown() override {
    blocks_before_failure = -1;
    if (log_) std::fclose(log_);
    if (err_) std::fclose(err_);
    temp_dir_test::TearDown();
  }

  std::string save_name(const std::string& path) {
    char out[save_name_size];
    EXPECT_EQ(derive_save_name(server.host().c_str(), path.c_str(), out, options, nullptr, 0), 0);
    return out;
  }

  // The index page links first to long_path, then to as many short pages
  // as leave the first pool block with less room than one more entry of
  // long_path needs (about half of it), or with `extra` short pages more.
  std::string index_page(const std::string& long_path, int extra) {
    pool_walk pool;
    pool.place("primary", "/primary", "primary.html");
    pool.place(server.host(), "/index.html", save_name("/index.html"));
    pool.place(server.host(), long_path, save_name(long_path));
    pool_walk one;
    one.place(server.host(), long_path, save_name(long_path));
    std::string page = "<html><a href=\"" + long_path.substr(1) + "\">x</a>\n";
    const bool exact = extra == 0;
    for (int i = 0; i < 100000; ++i) {
      const std::string path = "/s" + std::to_string(10000 + i) + ".html";
      pool_walk next = pool;
      next.place(server.host(), path, save_name(path));
      if (!next.fits_with(one.used / 2) && extra-- <= 0) break;
      pool = next;
      page += "<a href=\"" + path.substr(1) + "\">s</a>\n";
    }
    if (exact) {
      EXPECT_TRUE(pool.fits_with(0));
      EXPECT_FALSE(pool.fits_with(one.used));
    }
    return page + "</html>";
  }

  // One crawl of the index page with the given pool blocks granted.
  int run(int blocks) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    const std::string url = server.host() + "/index.html";
    blocks_before_failure = blocks;
    block_refused = false;
    engine_host host;
    session_memory memory;
    const int result = run_mirror(host, memory, url.c_str(), 9999, options);
    blocks_before_failure = -1;
    std::fflush(stdout);
    out = ::testing::internal::GetCapturedStdout();
    err = read_stream(err_);
    return result;
  }

  fixture_server server;
  mirror_options options;
  std::string out, err;
  std::FILE* log_ = nullptr;
  std::FILE* err_ = nullptr;
};

const char memory_line[] = "Not enough memory, can not re-allocate 10240040 bytes\r\n";

TEST_F(TableMemory, StartPage) {
  server.serve("/index.html", http_reply("<html></html>"));
  EXPECT_EQ(run(0), 0);
  EXPECT_TRUE(block_refused);
  EXPECT_EQ(out, "PANIC! : Not enough memory [1695]\n");
  EXPECT_NE(err.find(memory_line), std::string::npos) << err;
  EXPECT_EQ(server.request_count("/index.html"), 0);
}

TEST_F(TableMemory, RecordedLink) {
  const std::string long_path = "/" + std::string(900, 'a') + ".html";
  server.serve("/index.html", http_reply(index_page(long_path, 40)));
  EXPECT_EQ(run(1), 0);
  EXPECT_TRUE(block_refused);
  EXPECT_NE(out.find("PANIC! : Not enough memory [3901]\n"), std::string::npos) << out;
  EXPECT_NE(err.find(memory_line), std::string::npos) << err;
}

TEST_F(TableMemory, Retry) {
  const std::string long_path = "/" + std::string(900, 'a') + ".html";
  server.serve("/index.html", http_reply(index_page(long_path, 0)));
  server.serve(long_path, http_reply("<html>busy</html>", "text/html", 500, "Server Error"));
  EXPECT_EQ(run(1), 0);
  EXPECT_TRUE(block_refused);
  EXPECT_NE(out.find("PANIC! : Not enough memory [2536]\n"), std::string::npos) << out;
  EXPECT_NE(err.find(memory_line), std::string::npos) << err;
}

TEST_F(TableMemory, WrongCaseRedirection) {
  const std::string long_path = "/" + std::string(900, 'A') + ".html";
  const std::string lower = "/" + std::string(900, 'a') + ".html";
  server.serve("/index.html", http_reply(index_page(long_path, 0)));
  fixture_reply moved;
  moved.bytes = "HTTP/1.0 301 Moved\r\nLocation: http://" + server.host() + lower +
                "\r\nContent-length: 5\r\nContent-type: text/html\r\n\r\nmoved";
  server.serve(long_path, moved);
  EXPECT_EQ(run(1), 0);
  EXPECT_TRUE(block_refused);
  EXPECT_NE(out.find("PANIC! : Not enough memory [2418]\n"), std::string::npos) << out;
  EXPECT_NE(err.find("Warning wrong case ignored"), std::string::npos) << err;
  EXPECT_NE(err.find(memory_line), std::string::npos) << err;
}

}  // namespace
}  // namespace corvane
