// Transfers whose connects are made on the connector's thread: the same
// outcomes, bytes and messages as connects made on the loop's thread, and
// no descriptor left open by a transfer ended while its connect was away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/slots.h"
#include "engine/transfer/socket_connector.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/slots_fixture.h"

namespace corvane {
namespace {

using namespace testing;

enum class target { page, file, proxied_page, keep_alive_page, refused, never_connects };

struct row {
  const char* name;
  target kind;
};

// What a transfer came to, as far as anyone outside the slot sees it.
struct outcome {
  int status = 0;
  std::string message;
  std::string body;   // held in memory
  std::string saved;  // written to its save file
  int to_disk = 0;
  bool same_socket_gone = false;
};

class SlotsConnectorTest : public SlotsTest {
 protected:
  void attach(socket_connector* connector) {
    for (int i = 0; i < count_; ++i) slots_[i].connector = connector;
  }

  // One transfer of r on fresh slots, its connect made by connector (or on
  // this thread when null).
  outcome run(const row& r, fixture_server& server, int refused_port,
              const unanswered_listener& silent, socket_connector* connector,
              const std::string& save) {
    make_slots(2);
    attach(connector);
    options_ = mirror_options{};
    options_.log = nullptr;
    options_.error_log = nullptr;
    options_.timeout = 30;
    std::string host = server.host();
    std::string path = "/a.html";
    switch (r.kind) {
      case target::page:
        break;
      case target::file:
        path = "/b.zip";
        break;
      case target::proxied_page:
        options_.proxy_active = 1;
        copy_text(options_.proxy_host, "127.0.0.1");
        options_.proxy_port = server.port();
        host = "far.example";
        break;
      case target::keep_alive_page:
        options_.keep_alive = 1;
        break;
      case target::refused:
        host = "127.0.0.1:" + std::to_string(refused_port);
        break;
      case target::never_connects:
        host = silent.host();
        options_.timeout = 3;
        break;
    }
    outcome o;
    // The time-out is measured from the start, on the driven clock.
    if (r.kind == target::never_connects) set_engine_clock_source(driven_clock);
    if (start_one(host, path, save) != 0) {
      ADD_FAILURE() << r.name << ": not started";
      return o;
    }
    if (r.kind == target::never_connects) {
      poll_transfers(slots_.get(), count_, cache_);
      EXPECT_EQ(slot(0).state, slot_state::connecting) << r.name;
      driven_now += 3;
      poll_transfers(slots_.get(), count_, cache_);
      set_engine_clock_source(nullptr);
    } else {
      poll_until_idle();
    }
    const response_block& b = slot(0).block;
    o.status = b.status_code;
    o.message = b.message;
    if (b.body) o.body.assign(b.body.get(), static_cast<std::size_t>(b.size));
    o.to_disk = b.write_to_disk;
    if (b.write_to_disk) o.saved = read_file(save);
    o.same_socket_gone = b.socket.get() == -1 && slot(0).connect_ticket == 0;
    for (int i = 0; i < count_; ++i) slot_release(slots_.get(), i);
    return o;
  }
};

TEST_F(SlotsConnectorTest, SameOutcomeAsAConnectOnTheLoopsThread) {
  const row rows[] = {
      {"page", target::page},
      {"file to disk", target::file},
      {"through a proxy", target::proxied_page},
      {"HTTP/1.1 exchange", target::keep_alive_page},
      {"refused port", target::refused},
      {"connect that never completes", target::never_connects},
  };
  int refused_port;
  {
    fixture_server gone;
    refused_port = gone.port();
  }
  unanswered_listener silent;
  for (const row& r : rows) {
    fixture_server server;
    server.serve("/a.html", http_reply("<p>a page</p>", "text/html"));
    server.serve("/b.zip", http_reply(std::string(5000, 'z'), "application/zip"));
    server.serve("http://far.example/a.html", http_reply("<p>proxied</p>", "text/html"));
    const outcome plain = run(r, server, refused_port, silent, nullptr, at("plain"));
    outcome away;
    {
      socket_connector connector(2);
      away = run(r, server, refused_port, silent, &connector, at("away"));
    }
    EXPECT_EQ(away.status, plain.status) << r.name;
    EXPECT_EQ(away.message, plain.message) << r.name;
    EXPECT_EQ(away.body, plain.body) << r.name;
    EXPECT_EQ(away.saved, plain.saved) << r.name;
    EXPECT_EQ(away.to_disk, plain.to_disk) << r.name;
    EXPECT_TRUE(away.same_socket_gone) << r.name;
    // The messages the designed connects give, and the request bytes.
    switch (r.kind) {
      case target::refused:
        EXPECT_EQ(away.status, -1);
        EXPECT_EQ(away.message, "Connect Error");
        break;
      case target::never_connects:
        EXPECT_EQ(away.status, -2);
        EXPECT_EQ(away.message, "Connect Time Out");
        break;
      case target::page:
      case target::file:
      case target::proxied_page:
      case target::keep_alive_page: {
        EXPECT_EQ(away.status, 200) << r.name << ": " << away.message;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2U) << r.name;
        EXPECT_EQ(requests[1], requests[0]) << r.name;
        break;
      }
    }
  }
}

TEST_F(SlotsConnectorTest, TransfersEndedWhileTheirConnectIsAwayLeaveNothingOpen) {
  const int before = open_descriptors();
  {
    fixture_server server;
    server.set_default(http_reply("<p>same</p>", "text/html"));
    constexpr int n = 4;
    socket_connector connector(n);
    make_slots(n);
    attach(&connector);
    options_.timeout = 30;
    const std::string host = server.host();
    int handed_over = 0;
    for (int round = 0; round < 10; ++round) {
      // Released at once: the report that comes later is not this slot's
      // any more, and neither is it the next transfer's on the same slot.
      ASSERT_EQ(start_one(host, "/gone.html", at("g")), 0);
      handed_over += slot(0).connect_ticket != 0 ? 1 : 0;
      slot_release(slots_.get(), 0);
      // Cut by the crawl's stop while their connects are away.
      for (int i = 0; i < n; ++i) ASSERT_EQ(start_one(host, "/cut.html", at("c")), 0);
      cut_transfers(slots_.get(), n);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(slot(i).state, slot_state::finished);
        EXPECT_STREQ(slot(i).block.message, "Receive Time Out");
        slot_release(slots_.get(), i);
      }
      // A transfer on the same slot right after: only its own report is
      // adopted.
      ASSERT_EQ(start_one(host, "/kept.html", at("k")), 0);
      poll_until_idle();
      EXPECT_EQ(slot(0).block.status_code, 200) << round << " " << slot(0).block.message;
      ASSERT_NE(slot(0).block.body, nullptr);
      EXPECT_EQ(std::string(slot(0).block.body.get()), "<p>same</p>");
      slot_release(slots_.get(), 0);
    }
    // Most starts went through the connector (it takes each one while it
    // holds fewer than n).
    EXPECT_GT(handed_over, 0);
    // Every report is taken back within a bounded time; those of ended
    // transfers are closed then.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (connector.held() > 0 && std::chrono::steady_clock::now() < end) {
      poll_transfers(slots_.get(), n, cache_, 10);
    }
    EXPECT_EQ(connector.held(), 0U);
    EXPECT_EQ(server.request_count("/gone.html"), 0);
    EXPECT_EQ(server.request_count("/cut.html"), 0);
    EXPECT_EQ(server.request_count("/kept.html"), 10);
    slots_.reset();
  }
  memory_.lookups.forget();
  memory_.directories.forget();
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace corvane
