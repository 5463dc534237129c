#include "engine/transfer/connection.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/common/files.h"
#include "engine/common/text.h"
#include "engine/naming/mime.h"
#include "engine/naming/url.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/outcomes.h"
#include "engine/transfer/sockets.h"

namespace corvane {
namespace {


void set_error(char* error, std::size_t error_size, const char* text) {
  if (error && error_size > 0) copy_text(error, error_size, text);
}

// Nothing is written through the source, so closing it loses nothing.
void close_block_source(response_block& block) {
  block.local_file.reset();
  block.socket.reset();
}

// The local-file side of open_fetch.
int open_local_file(int head, const char* path, response_block& block) {
  if (head) {
    copy_text(block.message, msg_local_head);
    block.socket.reset();
    return -1;
  }
  block.is_local_file = 1;
  const long long size = file_size(path);
  block.content_length = size > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(size);
  block.message[0] = '\0';
  int result = -1;
  if (size < 0) {
    copy_text(block.message, msg_open_failed);
  } else if (size == 0) {
    copy_text(block.message, msg_file_empty);
  } else {
    block.local_file.reset(std::fopen(to_native_path(path).c_str(), "rb"));
    if (block.local_file) result = local_file_socket;
  }
  block.socket.reset(result);
  if (result == local_file_socket) {
    block.status_code = 200;
    copy_text(block.message, "OK");
    mime_type_for_name(block.content_type, path);
    return local_file_socket;
  }
  if (block.message[0] == '\0') copy_text(block.message, msg_open_failed);
  return -1;
}

}  // namespace

host_lookups::host_lookups() { copy_text(head_.name, "*"); }

void host_lookups::forget() {
  head_.next = nullptr;
  nodes_.clear();
}

const host_answer* resolve_host_cached(host_lookups& lookups, const char* name,
                                       host_answer& answer) {
  host_cache_node* last = &lookups.head_;
  for (host_cache_node* node = &lookups.head_; node; node = node->next) {
    last = node;
    if (std::strcmp(node->name, name) == 0) {
      answer.address_type = 2;  // IPv4
      answer.address_length = node->address_length;
      std::memcpy(answer.address, node->address, sizeof answer.address);
      return &answer;
    }
  }
  unsigned char address[4];
  ++lookups.name_service_calls_;
  const name_service_function service = lookups.name_service_;
  // Blocks until the name service answers.
  if ((service ? service(name, address) : socket_lookup_ipv4(name, address)) != 0) return nullptr;
  answer = host_answer{};
  answer.address_type = 2;
  answer.address_length = 4;
  std::memcpy(answer.address, address, 4);
  // A node that cannot be allocated only costs a later second look-up.
  std::unique_ptr<host_cache_node> node(new (std::nothrow) host_cache_node{});
  if (node && copy_text(node->name, name)) {
    std::memcpy(node->address, address, 4);
    node->address_length = 4;
    // Kept first and linked after, so that a failed push_back never leaves
    // the list pointing at a freed node.
    try {
      lookups.nodes_.push_back(std::move(node));
      last->next = lookups.nodes_.back().get();
    } catch (const std::bad_alloc&) {
    }
  }
  return &answer;
}

bool split_host_port(const char* host_address, char* name, std::size_t name_size, int& port) {
  port = 80;
  if (is_secure_address(host_address)) {
    port = 443;
    host_address += secure_marker.size();
  }
  const char* colon = std::strchr(host_address, ':');
  if (!colon) return copy_text(name, name_size, host_address);
  // An empty port keeps the default; any other text that names no port
  // from 1 to 65535 gives 0, which no connection is opened to.
  if (colon[1] != '\0') port = port_number(colon + 1);
  return copy_text(name, name_size,
                   std::string_view(host_address, static_cast<std::size_t>(colon - host_address)));
}

namespace {

bool stopped(const response_block& block) {
  return block.stop && block.stop->load(std::memory_order_relaxed);
}

// How long a blocking exchange that watches a stop waits at a time before
// it looks at the stop again.
constexpr int stop_check_ms = 200;

// Waits until the block's connection has something to read, looking at
// the stop between waits.  false once the stop is set.  A block without a
// stop to watch (or a local file) reads at once, blocking as it always did.
bool readable_unless_stopped(const response_block& block) {
  if (!block.stop || block.is_local_file || !block.socket) return true;
  // Ends when the server sends, closes or fails, or at the stop: each
  // round looks at the stop.
  for (;;) {
    if (stopped(block)) return false;
    socket_readiness ready{};
    ready.socket = block.socket.get();
    ready.want_read = true;
    const int ready_count = socket_wait(&ready, 1, stop_check_ms);
    // A failed wait (a signal) is looked at again only when it was the
    // stop's; otherwise the read itself tells what happened.
    if (ready_count > 0 || (ready_count < 0 && !stopped(block))) return true;
  }
}

// read_line for a blocking exchange: the same line, ended early by a stop.
int read_line_unless_stopped(const response_block& block, char* line, int capacity) {
  if (!block.stop) return read_line(block.socket.get(), line, capacity);
  int stored = 0;
  while (stored < capacity - 1 && readable_unless_stopped(block)) {
    char c;
    if (socket_recv(block.socket.get(), &c, 1) <= 0) break;
    if (c == '\n') break;
    if (c != '\r') line[stored++] = c;
  }
  line[stored] = '\0';
  return stored;
}

}  // namespace

int open_connection(host_lookups& lookups, const char* host_address, char* error,
                    std::size_t error_size, int port, int blocking, deferred_connect* defer) {
  if (host_address[0] == '$') return local_file_socket;
  char name[1024];
  if (port == -1) {
    split_host_port(host_address, name, sizeof name, port);
  } else {
    copy_text(name, host_address);
  }
  if (port < 1 || port > 65535) {
    set_error(error, error_size, msg_no_connect);
    return -1;
  }
  host_answer answer{};
  if (!resolve_host_cached(lookups, name, answer)) {
    set_error(error, error_size, msg_no_address);
    return -1;
  }
  socket_handle connection(blocking ? socket_open_stream() : socket_open_stream_nonblocking());
  if (!connection) {
    set_error(error, error_size, msg_no_socket);
    return -1;
  }
  if (!blocking && defer && defer->wanted) {
    std::memcpy(defer->address, answer.address, sizeof defer->address);
    defer->port = port;
    defer->pending = true;
    return connection.release();
  }
  if (!blocking) {
    // The outcome of a non-blocking connect shows later: writable when it
    // completed, in error when it failed.
    (void)socket_connect_ipv4(connection.get(), answer.address, port);
    return connection.release();
  }
  if (socket_connect_ipv4(connection.get(), answer.address, port) != 0) {
    set_error(error, error_size, msg_no_connect);
    return -1;
  }
  return connection.release();
}

int open_fetch(host_lookups& lookups, int head, int read_headers, int blocking,
               const char* extra_headers, const char* host_address, const char* path,
               response_block& block, deferred_connect* defer) {
  release_body(block);
  block.message[0] = '\0';
  block.status_code = status_failed;
  // A local file is read from disk whatever the proxy setting: a proxy
  // cannot serve the user's own files.
  if (host_address[0] == '$') return open_local_file(head, path, block);

  if (blocking) defer = nullptr;
  const int connection =
      block.proxy_active
          ? open_connection(lookups, block.proxy_host, block.message, sizeof block.message,
                            block.proxy_port, blocking, defer)
          : open_connection(lookups, host_address, block.message, sizeof block.message, -1,
                            blocking, defer);
  block.socket.reset(connection);
  if (connection == -1) return -1;
  if (!blocking) {
    block.content_length = -1;  // the caller reads the headers later
    return block.socket.get();
  }
  (void)send_request(head, extra_headers, host_address, path, block);
  if (!read_headers) {
    block.content_length = -1;
    return block.socket.get();
  }
  const int s = block.socket.get();
  if (s < 0) return s;  // the send failed: "Broken pipe"
  char line[header_line_capacity];
  read_line_unless_stopped(block, line, sizeof line);
  if (line[0] == '\0') read_line_unless_stopped(block, line, sizeof line);
  parse_status_line(block, line);
  // Each line is read from a blocking connection; an empty line ends the
  // headers, and so does the end of the connection or a stop.
  while (read_line_unless_stopped(block, line, sizeof line) > 0) parse_header_line(block, line);
  return s;
}

void read_whole_response(response_block& block) {
  if (block.socket.get() == -1) return;
  // Every call reads or ends the exchange; the bound only guards the loop.
  for (long long calls = 0; calls < (1LL << 40) && readable_unless_stopped(block); ++calls) {
    if (receive_chunk(block, 65535) < 0) break;
  }
  if (!block.body && block.message[0] == '\0') copy_text(block.message, msg_unable_to_read);
}

response_block fetch_url_blocking(host_lookups& lookups, const char* host_address, const char* path,
                                  char* location, const std::atomic<bool>* stop) {
  response_block block{};
  block.stop = stop;
  if (location) location[0] = '\0';
  block.location = location;
  // Blocks for the look-up, the connect and the whole transfer.
  if (open_fetch(lookups, 0, 1, 1, nullptr, host_address, path, block) != -1) {
    read_whole_response(block);
    close_block_source(block);
  }
  return block;
}

response_block test_url_head(host_lookups& lookups, const char* host_address, const char* path,
                             char* location, const char* extra_headers) {
  const double start = engine_clock();
  location[0] = '\0';
  response_block block{};
  block.location = location;
  if (open_fetch(lookups, 1, 0, 1, extra_headers, host_address, path, block) == -1) return block;

  bool timed_out = false;
  // Bounded by the 30-second limit on the engine clock.  Each read waits
  // for data at most a second, so a silent server is noticed as well as a
  // slow one.
  for (;;) {
    if (engine_clock() - start >= head_test_seconds) {
      timed_out = true;
      break;
    }
    if (!block.is_local_file && block.socket) {
      socket_readiness ready{};
      ready.socket = block.socket.get();
      ready.want_read = true;
      if (socket_wait(&ready, 1, 1000) == 0) continue;
    }
    if (receive_chunk(block, 0) < 0 || header_text_complete(block)) break;
  }
  if (timed_out) {
    block.status_code = status_timeout;
    copy_text(block.message, msg_test_timeout);
  } else if (block.body) {
    parse_header_text(block, block.body.get());
  }
  release_body(block);
  close_block_source(block);
  return block;
}

}  // namespace corvane
