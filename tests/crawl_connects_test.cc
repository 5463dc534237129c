// Whole crawls whose connects are made on a thread of their own (the
// descriptor limit leaves room for it): every file copied, refused
// connections said as before, and nothing left open at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/crawl_fixture.h"
#include "tests/support/files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST_F(Crawl, ManyConnectionsAndARefusedOneLeaveNoDescriptorOpen) {
  int refused_port;
  {
    fixture_server gone;
    refused_port = gone.port();
  }
  constexpr int pages = 60;
  std::string index = "<html>";
  for (int i = 0; i < pages; ++i) {
    const std::string name = "p" + std::to_string(i) + ".html";
    index += "<a href=\"" + name + "\">x</a>";
    server.serve("/" + name, http_reply("<html>page " + std::to_string(i) + "</html>"));
  }
  server.serve("/index.html", http_reply(index + "</html>"));
  const std::string refused = "127.0.0.1:" + std::to_string(refused_port) + "/r.html";
  options.sockets = 8;
  options.retries = 0;
  const int before = open_descriptors();
  (void)run(start("/index.html") + " " + refused);
  for (int i = 0; i < pages; ++i) {
    EXPECT_NE(saved("p" + std::to_string(i) + ".html"), fs::path()) << i;
  }
  EXPECT_EQ(server.request_count("/p7.html"), 1);
  EXPECT_NE(err.find("Connect Error"), std::string::npos) << err;
  memory.lookups.forget();
  memory.directories.forget();
  // The server closes its side of each connection in its own time: the
  // count comes back within a few seconds, or something stayed open.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (open_descriptors() != before && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace corvane
