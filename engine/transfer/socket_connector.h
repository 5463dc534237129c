// Starts TCP connections on a thread of its own, so that the poll loop's
// thread does not spend itself in connect() (on loopback a non-blocking
// connect does the whole handshake inside the call: more than a quarter
// of the loop thread's time when every file has its own connection).
//
// The loop makes the socket (so that running out of descriptors is seen
// at once) and hands it over with the address; from then until the
// connector reports it back, the descriptor is the connector's and the
// loop neither polls nor closes it: its number could otherwise be reused
// by a new file while the thread still calls connect() on it.  Each
// hand-over gets a ticket that no other one ever has.  The thread only
// calls connect(), whatever it returns; the outcome shows later in poll
// as for a connect made on the loop's thread.  The loop takes the
// reports (slot, ticket, descriptor) and adopts the descriptor when its
// slot still waits for that ticket, or closes it.
//
// When a report arrives the connector writes one byte to its wake
// socket, unless a byte already waits there: the loop polls
// wake_socket() for reading, and take_results drains it.  The connector
// holds at most hold_limit descriptors at once (handed over and not
// taken back); past that, or when the thread or the wake pair cannot be
// had, connect_later takes nothing and the caller connects itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/common/worker_thread.h"

namespace corvane {

class socket_connector {
 public:
  // Descriptors of the connector's own: the two ends of the wake pair.
  static constexpr int own_descriptors = 2;

  // What the thread did with one hand-over: connect() has returned on
  // fd, which is the taker's from now on.
  struct result {
    int slot = -1;
    std::uint64_t ticket = 0;
    int fd = -1;
  };

  explicit socket_connector(std::size_t hold_limit) : hold_limit_(hold_limit) {}
  // Ends the thread (a connect under way is finished first) and closes
  // every descriptor still held: queued, or reported and not taken.
  ~socket_connector();
  socket_connector(const socket_connector&) = delete;
  socket_connector& operator=(const socket_connector&) = delete;

  // Hands the non-blocking socket fd over, to be connected to the IPv4
  // address (4 bytes, network order) and port, for slot.  Returns the
  // ticket (never 0) when the connector took fd, 0 when it did not (fd
  // stays the caller's, unconnected).  The thread and the wake pair are
  // made at the first call.  Never waits for a connect.
  [[nodiscard]] std::uint64_t connect_later(int slot, int fd, const unsigned char* address,
                                            int port);

  // Replaces out with the reports that arrived since the last call and
  // drains the wake socket.  May throw std::bad_alloc (out grows); the
  // reports then stay for the next call.
  void take_results(std::vector<result>& out);

  // The end the loop polls for reading; -1 before the first hand-over.
  [[nodiscard]] int wake_socket() const;

  // Descriptors handed over and not taken back yet.
  [[nodiscard]] std::size_t held() const;

 private:
  struct request {
    int slot;
    std::uint64_t ticket;
    int fd;
    unsigned char address[4];
    int port;
  };

  bool start_locked();
  void run();

  const std::size_t hold_limit_;
  mutable std::mutex mutex_;
  // Both reserved to hold_limit_ at the start, so that the thread never
  // allocates: a report cannot be lost to a failed allocation.
  std::vector<request> queued_;
  std::vector<request> working_;  // the thread's batch, taken from queued_
  std::vector<result> results_;
  std::size_t held_ = 0;
  std::uint64_t last_ticket_ = 0;
  int wake_pair_[2] = {-1, -1};  // [0] polled by the loop, [1] written here
  bool signalled_ = false;       // a byte waits in the wake pair
  bool stopping_ = false;
  bool no_thread_ = false;  // starting failed: every connect is the caller's
  worker_thread thread_;
};

}  // namespace corvane
