#include "engine/transfer/socket_connector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/transfer/sockets.h"
#include "tests/support/files.h"

namespace corvane {
namespace {

const unsigned char loopback[4] = {127, 0, 0, 1};

// A listening socket on 127.0.0.1 and an ephemeral port.
class listener {
 public:
  listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&where), size), 0);
    EXPECT_EQ(::listen(fd_, 64), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &size), 0);
    port_ = ntohs(where.sin_port);
  }
  ~listener() { close(); }
  listener(const listener&) = delete;
  listener& operator=(const listener&) = delete;
  int port() const { return port_; }
  // The next connection, waited for at most five seconds; -1 when none.
  int accept_one() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return -1;
    return ::accept(fd_, nullptr, nullptr);
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Takes reports until want have come, waiting on the wake socket as the
// poll loop does; bounded by five seconds.
std::vector<socket_connector::result> wait_for_results(socket_connector& connector,
                                                       std::size_t want) {
  std::vector<socket_connector::result> all;
  std::vector<socket_connector::result> some;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (all.size() < want && std::chrono::steady_clock::now() < end) {
    pollfd p{connector.wake_socket(), POLLIN, 0};
    (void)::poll(&p, 1, 100);
    connector.take_results(some);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

// True when the other end of the connection on fd is closed within five
// seconds.
bool peer_closed(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  char c = 0;
  return ::recv(fd, &c, 1, 0) == 0;
}

TEST(SocketConnector, ReportsEachConnectWithItsTicket) {
  listener server;
  socket_connector connector(8);
  EXPECT_EQ(connector.wake_socket(), -1);  // nothing made before the first hand-over
  struct handed {
    int slot;
    int fd;
    std::uint64_t ticket;
  };
  std::vector<handed> given;
  for (int slot = 0; slot < 5; ++slot) {
    const int fd = socket_open_stream_nonblocking();
    ASSERT_GE(fd, 0);
    const std::uint64_t ticket = connector.connect_later(slot * 3, fd, loopback, server.port());
    ASSERT_NE(ticket, 0U);
    given.push_back({slot * 3, fd, ticket});
  }
  const std::vector<socket_connector::result> got = wait_for_results(connector, given.size());
  ASSERT_EQ(got.size(), given.size());
  EXPECT_EQ(connector.held(), 0U);
  std::set<std::uint64_t> tickets;
  for (const handed& h : given) {
    tickets.insert(h.ticket);
    bool found = false;
    for (const socket_connector::result& r : got) {
      if (r.ticket != h.ticket) continue;
      found = true;
      EXPECT_EQ(r.slot, h.slot);
      EXPECT_EQ(r.fd, h.fd);
    }
    EXPECT_TRUE(found) << "ticket " << h.ticket;
  }
  EXPECT_EQ(tickets.size(), given.size()) << "a ticket was given twice";
  // Each socket is connected: the server accepts it and sees the bytes.
  for (std::size_t i = 0; i < given.size(); ++i) {
    const int peer = server.accept_one();
    ASSERT_GE(peer, 0);
    ::close(peer);
  }
  // The wake byte was drained with the reports: a poll loop would not be
  // woken again for nothing.
  pollfd p{connector.wake_socket(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  for (const handed& h : given) socket_close(h.fd);
}

TEST(SocketConnector, RefusedPortIsReportedAndFailsInPoll) {
  int closed_port;
  {
    listener gone;
    closed_port = gone.port();
  }
  socket_connector connector(2);
  const int fd = socket_open_stream_nonblocking();
  ASSERT_GE(fd, 0);
  const std::uint64_t ticket = connector.connect_later(1, fd, loopback, closed_port);
  ASSERT_NE(ticket, 0U);
  const std::vector<socket_connector::result> got = wait_for_results(connector, 1);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].ticket, ticket);
  EXPECT_EQ(got[0].fd, fd);
  // The refusal shows where it showed before: the socket never becomes a
  // connection, and a send on it fails.
  socket_readiness ready;
  ready.socket = fd;
  ready.want_write = true;
  ASSERT_EQ(socket_wait(&ready, 1, 5000), 1);
  EXPECT_TRUE(ready.failed || ready.writable);
  EXPECT_EQ(socket_send(fd, "x", 1), -1);
  socket_close(fd);
}

TEST(SocketConnector, TheEndClosesWhatWasNeverTaken) {
  listener server;
  const int before = testing::open_descriptors();
  std::vector<int> peers;
  {
    socket_connector connector(4);
    for (int i = 0; i < 3; ++i) {
      const int fd = socket_open_stream_nonblocking();
      ASSERT_GE(fd, 0);
      ASSERT_NE(connector.connect_later(i, fd, loopback, server.port()), 0U);
    }
    // The connects are made (the server sees them) but never taken back.
    for (int i = 0; i < 3; ++i) {
      const int peer = server.accept_one();
      ASSERT_GE(peer, 0);
      peers.push_back(peer);
    }
  }
  for (const int peer : peers) {
    EXPECT_TRUE(peer_closed(peer));
    ::close(peer);
  }
  // The handed-over sockets and the wake pair are all gone.
  EXPECT_EQ(testing::open_descriptors(), before);
}

TEST(SocketConnector, TakesNoMoreThanItsLimitAndNeverReusesATicket) {
  listener server;
  socket_connector connector(2);
  std::vector<int> fds;
  std::uint64_t last = 0;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) {
      const int fd = socket_open_stream_nonblocking();
      ASSERT_GE(fd, 0);
      fds.push_back(fd);
      const std::uint64_t ticket = connector.connect_later(i, fd, loopback, server.port());
      ASSERT_NE(ticket, 0U);
      EXPECT_GT(ticket, last);
      last = ticket;
    }
    // Full: the caller connects this one itself.
    const int extra = socket_open_stream_nonblocking();
    ASSERT_GE(extra, 0);
    EXPECT_EQ(connector.connect_later(2, extra, loopback, server.port()), 0U);
    socket_close(extra);
    EXPECT_EQ(connector.held(), 2U);
    EXPECT_EQ(wait_for_results(connector, 2).size(), 2U);
    EXPECT_EQ(connector.held(), 0U);
  }
  EXPECT_EQ(connector.connect_later(0, -1, loopback, server.port()), 0U);
  for (const int fd : fds) socket_close(fd);
}

TEST(SocketConnector, NoRoomTakesNothing) {
  socket_connector connector(0);
  const int fd = socket_open_stream_nonblocking();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(connector.connect_later(0, fd, loopback, 80), 0U);
  EXPECT_EQ(connector.wake_socket(), -1);
  socket_close(fd);
}

}  // namespace
}  // namespace corvane
