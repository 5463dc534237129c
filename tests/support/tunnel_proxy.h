// A CONNECT proxy on 127.0.0.1 for tests: it reads one CONNECT request per
// connection, connects to the 127.0.0.1 port it names, answers "200
// Connection established" and relays the bytes both ways until either
// side closes.  It keeps the request lines it saw.  One thread, one poll
// loop; every wait bounded; the destructor stops it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

class tunnel_proxy {
 public:
  tunnel_proxy();
  ~tunnel_proxy();
  tunnel_proxy(const tunnel_proxy&) = delete;
  tunnel_proxy& operator=(const tunnel_proxy&) = delete;

  int port() const { return port_; }
  // The CONNECT requests received, whole (request line and headers).
  std::vector<std::string> requests() const;

 private:
  void run();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace corvane::testing
