/*
 * Relays bytes between test clients and loopback servers through CONNECT, on one background
 * thread. The constructor binds, listens and starts the thread; run() then accepts clients,
 * gathers each request head, dials the port it names and copies bytes both ways. A tunnel goes
 * from gathering its head to open, or is dropped. The stored requests are shared with the caller
 * under the mutex.
 */
#include "tests/support/tunnel_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace corvane::testing {
namespace {

// Owns both sockets, -1 meaning none. A copy would close them twice, so run() keeps tunnels behind
// unique_ptr.
struct tunnel {
  int client = -1;
  int server = -1;
  std::string head;  // the CONNECT request while it arrives
  bool open = false; // relaying
  ~tunnel() {
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }
};

int connect_loopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

void send_all(int s, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that could end the test
    // process. send may take only part of the data, hence the loop.
    const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

tunnel_proxy::tunnel_proxy() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof where;
  // sin_port is still zero, so the kernel picks a free port and getsockname tells which. On
  // failure port_ stays 0 and no thread starts.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &len) != 0) {
    return;
  }
  port_ = ntohs(where.sin_port);
  thread_ = std::thread([this] { run(); });
}

tunnel_proxy::~tunnel_proxy() {
  // The thread polls listener_, so it is joined before that descriptor is closed.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::vector<std::string> tunnel_proxy::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void tunnel_proxy::run() {
  std::vector<std::unique_ptr<tunnel>> tunnels;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!stop_ && std::chrono::steady_clock::now() < give_up) {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    for (const auto& t : tunnels) {
      fds.push_back({t->client, POLLIN, 0});
      // poll skips a negative descriptor, so a tunnel not yet open still fills its slot and tunnel
      // i stays at 2i+1 and 2i+2.
      fds.push_back({t->open ? t->server : -1, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c >= 0) {
        auto t = std::make_unique<tunnel>();
        t->client = c;
        tunnels.push_back(std::move(t));
      }
    }
    // A client accepted in this round has no slots yet: with one tunnel polled fds holds 3, so i =
    // 1 fails 4 < 3 and waits for the next round.
    for (std::size_t i = 0; i < tunnels.size() && 2 * i + 2 < fds.size(); ++i) {
      tunnel& t = *tunnels[i];
      char buffer[16384];
      bool ended = false;
      if (fds[2 * i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(t.client, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ended = true;
        } else if (t.open) {
          send_all(t.server, buffer, static_cast<std::size_t>(n));
        } else {
          t.head.append(buffer, static_cast<std::size_t>(n));
          const std::size_t end = t.head.find("\r\n\r\n");
          if (end != std::string::npos) {
            {
              std::lock_guard<std::mutex> lock(mutex_);
              requests_.push_back(t.head.substr(0, end + 4));
            }
            int port = 0;
            const std::size_t colon = t.head.find(':');
            if (t.head.rfind("CONNECT 127.0.0.1:", 0) == 0 && colon != std::string::npos) {
              port = std::atoi(t.head.c_str() + colon + 1);
            }
            t.server = port > 0 ? connect_loopback(port) : -1;
            const std::string answer = t.server >= 0
                                           ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                           : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
            send_all(t.client, answer.data(), answer.size());
            t.open = t.server >= 0;
            // Bytes the client sent after its request go on to the server.
            if (t.open && t.head.size() > end + 4) {
              send_all(t.server, t.head.data() + end + 4, t.head.size() - end - 4);
            }
            ended = !t.open;
          }
        }
      }
      if (!ended && t.open && (fds[2 * i + 2].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::recv(t.server, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ended = true;
        } else {
          send_all(t.client, buffer, static_cast<std::size_t>(n));
        }
      }
      // Client -1 marks the tunnel for removal after the loop; erasing it here would shift the
      // indexes that tie tunnels to fds. Its destructor closes the server socket.
      if (ended) t.client = t.client >= 0 ? (::close(t.client), -1) : -1;
    }
    std::erase_if(tunnels, [](const std::unique_ptr<tunnel>& t) { return t->client < 0; });
  }
}

}  // namespace corvane::testing
