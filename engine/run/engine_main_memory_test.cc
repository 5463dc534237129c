// engine_main when memory runs out in its own steps, before the crawl:
// each allocation in turn is made to fail, and engine_main must answer
// with its error status instead of letting the exception reach its host
// (the window shell calls it from its event loop).
//
// The allocation functions of this test program are replaced by counting
// ones.  The counter is per thread, so the loopback server's thread is
// never disturbed, and it is off (-1) except around one engine_main call.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "engine/run/engine_main.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace {

thread_local long allocations_left = -1;  // the allocation that fails; -1 none
thread_local bool allocation_failed = false;

void* counted_allocation(std::size_t n) {
  if (allocations_left == 0) {
    allocations_left = -1;
    allocation_failed = true;
    throw std::bad_alloc();
  }
  if (allocations_left > 0) --allocations_left;
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return counted_allocation(n); }
void* operator new[](std::size_t n) { return counted_allocation(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_allocation(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept {
  return operator new(n, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace corvane {
namespace {

namespace fs = std::filesystem;

bool crawl_reached = false;

// The crawl has allocation failures of its own; only engine_main's steps
// are tried here.
void stop_failing_at_crawl(void*) {
  allocations_left = -1;
  crawl_reached = true;
}

TEST(EngineMainMemory, EveryFailedAllocationBeforeTheCrawlIsAnError) {
  corvane::testing::fixture_server site;
  site.set_default(corvane::testing::http_reply("<html><body>small page</body></html>"));
  const fs::path dir = corvane::testing::make_test_dir("memory");
  const fs::path old_dir = fs::current_path();
  fs::current_path(dir);
  shell_hooks hooks;
  hooks.mirror_start_hook = stop_failing_at_crawl;
  engine_host host(hooks);

  // Log files, so that the launch lines are written after the lock file.
  std::vector<std::string> args = {"corvane", "-qc2", "-F", "my agent", site.host() + "/",
                                   "+*.gif"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  const int saved_out = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(saved_out, 0);
  ASSERT_GE(null_fd, 0);

  bool every_place_tried = false;
  int failures_before_crawl = 0;
  for (long place = 0; place < 5000 && !every_place_tried; ++place) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    crawl_reached = false;
    allocation_failed = false;
    int status = 0;
    bool escaped = false;
    dup2(null_fd, 1);
    allocations_left = place;
    try {
      status = engine_main(host, static_cast<int>(args.size()), argv.data());
    } catch (...) {
      escaped = true;
    }
    allocations_left = -1;
    std::fflush(stdout);
    dup2(saved_out, 1);

    EXPECT_FALSE(escaped) << "allocation " << place;
    // Past the last allocation before the crawl nothing failed: done.
    every_place_tried = !allocation_failed;
    if (allocation_failed && !crawl_reached) {
      ++failures_before_crawl;
      EXPECT_EQ(status, -1) << "allocation " << place;
      // A run that ended with an error is no unfinished mirror.
      EXPECT_FALSE(fs::exists(dir / "lkv-in_progress.lock")) << "allocation " << place;
    }
  }
  close(null_fd);
  close(saved_out);
  fs::current_path(old_dir);
  fs::remove_all(dir);
  EXPECT_TRUE(every_place_tried);
  EXPECT_GT(failures_before_crawl, 10);
}

}  // namespace
}  // namespace corvane
