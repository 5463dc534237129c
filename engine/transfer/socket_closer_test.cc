#include "engine/transfer/socket_closer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace corvane {
namespace {

// Both ends of a connected pair; the test keeps [0] and hands [1] over.
std::array<int, 2> make_pair() {
  std::array<int, 2> fds{-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0);
  return fds;
}

// True when the peer of kept ends within about five seconds: a read
// gives the end of data only once every descriptor of the other end is
// closed.
bool peer_closed(int kept) {
  pollfd p{kept, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  char c = 0;
  return ::read(kept, &c, 1) == 0;
}

TEST(SocketCloser, ClosesEveryDescriptorHandedOverWhileRunning) {
  // More than the queue holds, handed over at once: those past it are
  // closed by the caller, the others by the thread; all must end.
  const std::size_t count = 3 * socket_closer::queue_limit;
  socket_closer closer;
  std::vector<int> kept;
  for (std::size_t i = 0; i < count; ++i) {
    const auto pair = make_pair();
    kept.push_back(pair[0]);
    closer.close_later(pair[1]);
  }
  EXPECT_LE(closer.pending(), socket_closer::queue_limit);
  for (const int fd : kept) {
    EXPECT_TRUE(peer_closed(fd));
    ::close(fd);
  }
}

TEST(SocketCloser, TheEndClosesWhatIsStillQueued) {
  std::vector<int> kept;
  {
    socket_closer closer;
    closer.close_later(-1);  // ignored
    for (int i = 0; i < 4; ++i) {
      const auto pair = make_pair();
      kept.push_back(pair[0]);
      closer.close_later(pair[1]);
    }
  }
  for (const int fd : kept) {
    // Closed already: no wait is needed, but peer_closed bounds it anyway.
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    EXPECT_TRUE(peer_closed(fd));
    ::close(fd);
  }
}

}  // namespace
}  // namespace corvane
