#include "tests/support/fixture_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace corvane::testing {
namespace {

using clock_type = std::chrono::steady_clock;

int listen_on_loopback(int backlog, int& port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("fixture: socket failed");
  const int yes = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  where.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(s, backlog) != 0) {
    ::close(s);
    throw std::runtime_error("fixture: bind/listen failed");
  }
  socklen_t len = sizeof where;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&where), &len);
  port = ntohs(where.sin_port);
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL, 0) | O_NONBLOCK);
  return s;
}

std::string request_target(const std::string& request) {
  const std::size_t first = request.find(' ');
  if (first == std::string::npos) return {};
  const std::size_t end = request.find_first_of(" \r\n", first + 1);
  return request.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
}

// Bytes of a request header section, or npos while it is incomplete.
std::size_t request_end(const std::string& in) {
  const std::size_t crlf = in.find("\r\n\r\n");
  const std::size_t lf = in.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return std::string::npos;
  if (lf == std::string::npos || (crlf != std::string::npos && crlf + 4 < lf + 2)) return crlf + 4;
  return lf + 2;
}

}  // namespace

fixture_reply http_reply(const std::string& body, const std::string& content_type, int status,
                         const std::string& reason) {
  fixture_reply reply;
  reply.bytes = "HTTP/1.0 " + std::to_string(status) + " " + reason +
                "\r\nContent-Type: " + content_type +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return reply;
}

enum class phase { reading, waiting, sending, stalled, draining, silent };

struct fixture_server::connection {
  int fd = -1;
  phase state = phase::reading;
  std::string in;
  fixture_reply reply;
  std::size_t sent = 0;
  bool paused_once = false;
  clock_type::time_point next{};
  ~connection() {
    if (fd >= 0) ::close(fd);
  }
};

fixture_server::fixture_server() {
  listener_ = listen_on_loopback(512, port_);
  fallback_ = http_reply("<html>not found</html>", "text/html", 404, "Not Found");
  thread_ = std::thread([this] { run(); });
}

fixture_server::~fixture_server() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string fixture_server::host() const { return "127.0.0.1:" + std::to_string(port_); }

void fixture_server::serve(const std::string& target, const fixture_reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  by_target_[target] = reply;
}

void fixture_server::queue(const fixture_reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  in_order_.push_back(reply);
}

void fixture_server::set_default(const fixture_reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  fallback_ = reply;
}

std::vector<std::string> fixture_server::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int fixture_server::request_count(const std::string& target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = counts_.find(target);
  return it == counts_.end() ? 0 : it->second;
}

int fixture_server::connection_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool fixture_server::wait_for_requests(std::size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return requests_.size() >= n; });
}

void fixture_server::pick_reply(connection& c) {
  const std::size_t end = request_end(c.in);
  const std::string request = c.in.substr(0, end);
  const std::string target = request_target(request);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    ++counts_[target];
    if (!in_order_.empty()) {
      c.reply = in_order_.front();
      in_order_.pop_front();
    } else if (const auto it = by_target_.find(target); it != by_target_.end()) {
      c.reply = it->second;
    } else {
      c.reply = fallback_;
    }
  }
  arrived_.notify_all();
  c.state = phase::waiting;
  c.next = clock_type::now() + std::chrono::milliseconds(c.reply.delay_ms);
}

void fixture_server::run() {
  std::vector<std::unique_ptr<connection>> open;
  std::vector<pollfd> fds;
  while (!stop_) {
    const auto now = clock_type::now();
    fds.clear();
    fds.push_back({listener_, POLLIN, 0});
    for (const auto& c : open) {
      short events = 0;
      if (c->state == phase::reading || c->state == phase::draining) events = POLLIN;
      if (c->state == phase::sending && now >= c->next) events = POLLOUT;
      fds.push_back({c->fd, events, 0});
    }
    // A short wait keeps timed replies on schedule and the stop flag seen.
    ::poll(fds.data(), fds.size(), 5);

    if (fds[0].revents & POLLIN) {
      for (int accepted = 0; accepted < 256; ++accepted) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) break;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        auto c = std::make_unique<connection>();
        c->fd = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
        if (!in_order_.empty() && in_order_.front().silent) {
          in_order_.pop_front();
          c->state = phase::silent;
        } else if (in_order_.empty() && fallback_.silent) {
          c->state = phase::silent;
        }
        open.push_back(std::move(c));
      }
    }

    const auto after = clock_type::now();
    for (std::size_t i = 0; i < open.size(); ++i) {
      connection& c = *open[i];
      const short got = i + 1 < fds.size() ? fds[i + 1].revents : 0;
      switch (c.state) {
        case phase::reading: {
          if (!(got & (POLLIN | POLLHUP | POLLERR))) break;
          char buf[4096];
          const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
          if (n <= 0) {
            ::close(c.fd);
            c.fd = -1;
            break;
          }
          c.in.append(buf, static_cast<std::size_t>(n));
          if (request_end(c.in) != std::string::npos) pick_reply(c);
          break;
        }
        case phase::waiting:
          if (after >= c.next) c.state = phase::sending;
          break;
        case phase::stalled:
          if (c.reply.pause_ms >= 0 && after >= c.next) c.state = phase::sending;
          break;
        case phase::sending: {
          if (after < c.next) break;
          std::size_t want = c.reply.bytes.size() - c.sent;
          if (c.reply.drip_bytes > 0 && want > c.reply.drip_bytes) want = c.reply.drip_bytes;
          if (!c.paused_once && c.reply.pause_after != std::string::npos && c.sent < c.reply.pause_after &&
              c.sent + want > c.reply.pause_after) {
            want = c.reply.pause_after - c.sent;
          }
          if (want > 0) {
            const ssize_t n = ::send(c.fd, c.reply.bytes.data() + c.sent, want, MSG_NOSIGNAL);
            if (n < 0) {
              if (errno == EAGAIN || errno == EWOULDBLOCK) break;
              ::close(c.fd);
              c.fd = -1;
              break;
            }
            c.sent += static_cast<std::size_t>(n);
          }
          if (!c.paused_once && c.reply.pause_after != std::string::npos && c.sent >= c.reply.pause_after) {
            c.paused_once = true;
            if (c.reply.close_after_pause) {
              ::close(c.fd);
              c.fd = -1;
              break;
            }
            c.state = phase::stalled;
            c.next = after + std::chrono::milliseconds(c.reply.pause_ms < 0 ? 0 : c.reply.pause_ms);
            break;
          }
          if (c.sent >= c.reply.bytes.size()) {
            // Half-close and drain, so that unread bytes never turn the
            // close into a reset that would discard the reply.
            ::shutdown(c.fd, SHUT_WR);
            c.state = phase::draining;
            c.next = after + std::chrono::seconds(2);
          } else if (c.reply.drip_bytes > 0) {
            c.next = after + std::chrono::milliseconds(c.reply.drip_interval_ms);
          }
          break;
        }
        case phase::draining: {
          if (got & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            if (::recv(c.fd, buf, sizeof buf, 0) <= 0) {
              ::close(c.fd);
              c.fd = -1;
            }
          } else if (after >= c.next) {
            ::close(c.fd);
            c.fd = -1;
          }
          break;
        }
        case phase::silent:
          break;
      }
    }
    std::erase_if(open, [](const std::unique_ptr<connection>& c) { return c->fd < 0; });
  }
}

unanswered_listener::unanswered_listener() {
  listener_ = listen_on_loopback(0, port_);
  // With a backlog of zero one pending connection fills the queue; the
  // kernel then drops further connection requests, which stay pending.
  filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  where.sin_port = htons(static_cast<unsigned short>(port_));
  ::fcntl(filler_, F_SETFL, ::fcntl(filler_, F_GETFL, 0) | O_NONBLOCK);
  ::connect(filler_, reinterpret_cast<sockaddr*>(&where), sizeof where);
  pollfd p{filler_, POLLOUT, 0};
  ::poll(&p, 1, 1000);
}

unanswered_listener::~unanswered_listener() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

std::string unanswered_listener::host() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace corvane::testing
