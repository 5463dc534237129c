// Transfers through the slot array that fail or are ended: time-outs,
// refused connections, slow rates, abandoned hosts, and the descriptors
// that failing transfers must not leave open.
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

// The reply stops partway through its body and the driven clock then moves past the time-out, so
// the wait costs no real time.
TEST_F(SlotsTest, StalledBodyTimesOut) {
  fixture_server server;
  fixture_reply stalled = http_reply(std::string(1000, 's'), "text/html");
  // The body is the last 1000 bytes of the reply, so stopping 900 short of the end gives 100 body
  // bytes however long the headers are.
  stalled.pause_after = stalled.bytes.size() - 900;  // headers and 100 body bytes
  server.set_default(stalled);
  set_engine_clock_source(driven_clock);
  options_.timeout = 5;
  make_slots(1);
  ASSERT_EQ(start_one(server.host(), "/s.html", at("s.html")), 0);
  poll_until_state(slot_state::receiving);
  // The 100 bytes may take several polls to arrive. They must all be in before the clock moves,
  // because data arriving later would start the idle wait again; the 50 polls keep a broken
  // transfer from looping for ever.
  for (int i = 0; i < 50 && slot(0).block.size < 100; ++i) poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).block.size, 100);
  driven_now += 4;  // not yet
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::receiving);
  // The silence is now 4 + 2 = 6 seconds, past the limit of 5.
  driven_now += 2;
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::finished);
  EXPECT_EQ(slot(0).block.status_code, -2);
  EXPECT_STREQ(slot(0).block.message, "Receive Time Out");
  EXPECT_EQ(slot(0).block.socket.get(), -1);
}

TEST_F(SlotsTest, ConnectThatNeverCompletesTimesOut) {
  testing::unanswered_listener listener;
  // The driven clock goes in before the transfer starts, since a connect's time-out is measured
  // from its start.
  set_engine_clock_source(driven_clock);
  options_.timeout = 3;
  make_slots(1);
  ASSERT_EQ(start_one(listener.host(), "/", at("x")), 0);
  poll_transfers(slots_.get(), 1, cache_);
  ASSERT_EQ(slot(0).state, slot_state::connecting);
  // Exactly the time-out: reaching the limit is enough, it need not be passed.
  driven_now += 3;
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::finished);
  EXPECT_EQ(slot(0).block.status_code, -2);
  EXPECT_STREQ(slot(0).block.message, "Connect Time Out");
}

TEST_F(SlotsTest, RefusedConnectionIsAConnectError) {
  int closed_port;
  {
    // Taking the port of a server that is gone by the end of this scope gives a port where nothing
    // listens, so the connect is refused at once instead of timing out.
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
  // Longer than the one driven second between polls, so a body that keeps arriving fails on its
  // rate (-3) and not on silence (-2).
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
  // The bytes received before the cut stay counted in the block.
  EXPECT_GT(slot(0).block.size, 0);
}

TEST_F(SlotsTest, TimeOutCountsWholeSeconds) {
  testing::unanswered_listener listener;
  set_engine_clock_source(driven_clock);
  options_.timeout = 3;
  make_slots(1);
  ASSERT_EQ(start_one(listener.host(), "/", at("x")), 0);
  const double started = driven_now;
  // Rounding to the nearest second would make 2.75 into 3 and end the connect too early.
  driven_now = started + 2.75;  // two whole seconds: the fraction is dropped
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::connecting);
  driven_now = started + 3.0;
  poll_transfers(slots_.get(), 1, cache_);
  EXPECT_EQ(slot(0).state, slot_state::finished);
  EXPECT_STREQ(slot(0).block.message, "Connect Time Out");
}

// The same slow body is fetched twice with the same minimum rate, so the time-out setting alone
// decides between a rate failure and a complete page.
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
    // The limit on the loop is taken from the real clock, since the driven one leaps 16 seconds a
    // poll and says nothing of how long the test has run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count_busy_slots(slots_.get(), 1) > 0 && std::chrono::steady_clock::now() < end) {
      // One step already passes the 15-second mark, while the time-out of 100000 would need 6250
      // silent polls, so the first row can end only by its rate.
      driven_now += 16;  // past the 15-second mark with a few bytes only
      poll_transfers(slots_.get(), 1, cache_);
    }
    EXPECT_EQ(slot(0).state, slot_state::finished) << r.timeout;
    EXPECT_EQ(slot(0).block.status_code, r.expected_status) << r.timeout << " " << slot(0).block.message;
    slot_release(slots_.get(), 0);
  }
}

TEST_F(SlotsTest, AbandonHostCancelsSlotsAndQueuedLinks) {
  fixture_server server;
  fixture_reply stall = http_reply(std::string(100, 'z'));
  // Ten bytes do not even complete the status line, so both transfers are still under way when the
  // host is abandoned.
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
  // The abandoned host is a prefix of this one (a port 4000 would become 40000), so comparing only
  // the leading characters would wrongly cancel /q4.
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
    // A real length is stored here so that the -1 checked below can come only from the cancelling.
    e->save_name_length = static_cast<int>(std::strlen(r.save_name));
    ++table->count;
  }
  filter_list refuse;
  ASSERT_TRUE(refuse.allocate(32));
  std::FILE* log = std::tmpfile();
  options_.log = log;
  options_.log_detail = detail_level::debug;
  abandon_host(options_, *table, slots_.get(), 3, refuse, host.c_str());

  // No poll comes between the call and these checks: abandon_host itself ends the slot and closes
  // its socket.
  EXPECT_EQ(slot(0).state, slot_state::finished);
  EXPECT_EQ(slot(0).block.status_code, -2);
  EXPECT_STREQ(slot(0).block.message, "Link Cancelled by host control");
  EXPECT_EQ(slot(0).block.socket.get(), -1);
  EXPECT_NE(slot(1).state, slot_state::finished);
  for (int i = 0; i < 4; ++i) {
    const link_entry* e = table->entries[static_cast<std::size_t>(i)];
    EXPECT_EQ(std::strcmp(e->address, "!") == 0, rows[i].cancelled) << rows[i].path;
    EXPECT_EQ(e->save_name_length == -1, rows[i].cancelled) << rows[i].path;
  }
  ASSERT_EQ(refuse.count(), 1);
  // The pattern covers every path of the host, for links to it that turn up later.
  EXPECT_EQ(std::string(refuse.pattern(0)), host + "/*");
  const std::string text = read_stream(log);
  std::fclose(log);
  options_.log = nullptr;
  // Slots are logged before queued links, with different line ends. Comparing the whole text also
  // shows that nothing was logged for the other hosts.
  EXPECT_EQ(text,
            "Shutdown: " + host + "/a\nCancel: " + host + "/q1\r\nCancel: " + host + "/q2\r\n");
}

// Fails each lookup, so the unknown-host case does not depend on the machine's name service.
int failing_name_service(const char*, unsigned char*) { return -1; }

TEST_F(SlotsTest, FailingTransfersLeaveNoDescriptorOpen) {
  std::ofstream(at("empty.html")).close();
  set_engine_clock_source(driven_clock);
  // Counted before any server or slot exists; the block below ends them all before the second
  // count.
  const int before = open_descriptors();
  {
    fixture_server server;
    server.serve("/closed", fixture_reply{""});
    server.serve("/half", fixture_reply{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"});
    server.serve("/big.zip", http_reply(std::string(1000, 'b'), "application/zip"));
    // No length is announced, so the excess over max_file_bytes shows only as the bytes arrive.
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
        // Since 20 % 9 is 2, the kinds shift by two slots each round: slot 0 gets kind 0, then 2,
        // then 4. A slot is thus reused after different failures.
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
        // Declared outside the if because p points into it and it must last until start_one
        // returns.
        const std::string empty = at("empty.html");
        if (kind == 7) p = empty.c_str();
        if (kind == 8) memory_.lookups.set_name_service(failing_name_service);
        ASSERT_EQ(start_one(h, p, save), 0);
        memory_.lookups.set_name_service(nullptr);
      }
      // Everything but the stalled bodies ends by itself; those time out.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (count_busy_slots(slots_.get(), batch) > 0 && std::chrono::steady_clock::now() < end) {
        poll_transfers(slots_.get(), batch, cache_);
        // The clock may move only when each unfinished slot is receiving and has its 100 bytes.
        // Moved earlier, it could time out transfers meant to fail in their own way.
        bool only_stalled = true;
        for (int i = 0; i < batch; ++i) {
          if (slot(i).state != slot_state::finished && slot(i).state != slot_state::free &&
              (slot(i).state != slot_state::receiving || slot(i).block.size < 100)) {
            only_stalled = false;
          }
        }
        // Ten seconds exceed the time-out of 5, so the next poll ends the stalled slots.
        if (only_stalled) driven_now += 10;
      }
      ASSERT_EQ(count_busy_slots(slots_.get(), batch), 0) << "round " << round;
      for (int i = 0; i < batch; ++i) {
        EXPECT_STRNE(slot(i).block.message, "OK") << round << " " << i << " " << slot(i).path;
        // Checked before slot_release, so the failure itself must have closed the socket.
        EXPECT_EQ(slot(i).block.socket.get(), -1);
        slot_release(slots_.get(), i);
      }
    }
  }
  // memory_ belongs to the fixture and outlives the block above, so it must be emptied explicitly
  // before descriptors are counted again.
  memory_.lookups.forget();
  // The run keeps the last directory it wrote in open until it forgets.
  memory_.directories.forget();
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace corvane
