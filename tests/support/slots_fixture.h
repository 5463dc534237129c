// The fixture of the slot tests (tests/slots*_test.cc): a slot array
// with this test's options and cache, polled within real-time bounds, an
// engine clock the tests may drive, and a page that drips its body.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "engine/common/files.h"
#include "engine/record/mirror_options.h"
#include "engine/transfer/cache.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/slots.h"
#include "engine/transfer/web_transfers.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::testing {

inline double driven_now = 1000.0;
inline double driven_clock() { return driven_now; }


// An HTML page of `size` bytes whose body is sent `bytes` at a time, one
// piece every `interval_ms`, with no length announced.
inline fixture_reply dripping_page(std::size_t size, int bytes, int interval_ms) {
  fixture_reply drip{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + std::string(size, 'd')};
  drip.drip_bytes = bytes;
  drip.drip_interval_ms = interval_ms;
  return drip;
}

class SlotsTest : public temp_dir_test {
 protected:
  SlotsTest() : temp_dir_test("slots") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    cache_.memory = &memory_;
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
  // The run's TLS context and kept connections, made from the options as
  // they stand.
  void use_web() {
    web_ = std::make_unique<web_transfers>(options_);
    cache_.web = web_.get();
  }

  mirror_options options_;
  session_memory memory_;
  cache_context cache_;
  // Before the slots, so that their TLS streams end before the context.
  std::unique_ptr<web_transfers> web_;
  std::unique_ptr<transfer_slot[]> slots_;
  int count_ = 0;
};

}  // namespace corvane::testing
