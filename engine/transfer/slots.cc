#include "engine/transfer/slots.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "engine/common/files.h"
#include "engine/common/text.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/connection.h"
#include "engine/transfer/outcomes.h"
#include "engine/transfer/proxy_choice.h"
#include "engine/naming/url.h"
#include "engine/transfer/sockets.h"
#include "engine/transfer/web_transfers.h"

namespace corvane {
namespace {

// What the wait found for one slot.
struct slot_readiness {
  bool ready = false;   // data to read (always for local files), or connected
  bool failed = false;  // the error set: refused, reset, hung up
};

bool is_busy(slot_state state) { return static_cast<int>(state) > 0; }

bool is_local(const transfer_slot& slot) {
  return slot.host[0] == '$' || slot.block.is_local_file;
}

// Clears the block, closing and freeing whatever it held, and points it
// at the slot's own location buffer, which survives every clearing.
void reset_block(transfer_slot& slot) {
  slot.block = response_block{};
  slot.block.location = slot.location_buffer;
}

// Nothing is written through the source, so closing it loses nothing.
void close_source(response_block& block) {
  block.local_file.reset();
  block.socket.reset();
}

// Ends the transfer: the connection or file is closed, and so is a save
// file still open after a failure, so that what reached it is on disk.
// A close that loses the last bytes fails the save file's commit.
void finish(transfer_slot& slot) {
  wire_state& w = slot.wire;
  w.tls.reset();
  // A finished slot may wait long for the crawl to take its block: the
  // exchange's buffers go now, not with the slot.
  w.out = std::string();
  w.in = std::string();
  if (slot.closer) slot.closer->close_later(slot.block.socket.release());
  close_source(slot.block);
  (void)slot.block.out_file.close();
  slot.block.capture = nullptr;
  set_state(slot, slot_state::finished);
}

// The archive's spool follows every exchange with a server.
void begin_capture(transfer_slot& slot, const cache_context& cache) {
  slot.capture.clear();
  slot.block.capture = nullptr;
  if (!cache.warc || is_local(slot)) return;
  char address[2 * location_capacity];
  if (!web_address(slot.host, slot.path, address, sizeof address)) return;
  slot.capture.begin(cache.warc, address);
  if (slot.capture.active()) slot.block.capture = &slot.capture;
}

// A finished exchange goes to the archive when its answer came whole: a
// 304, or the server's answer kept as the result (not a failure, not a
// body dropped as too big).
void settle_capture(transfer_slot& slot) {
  if (!slot.capture.active()) return;
  const int status = slot.capture.status();
  slot.capture.settle(status == 304 || (status > 0 && slot.block.status_code == status &&
                                        std::strcmp(slot.block.message, msg_too_big) != 0));
}

void fail(transfer_slot& slot, int status, const char* message) {
  finish(slot);
  slot.block.status_code = status;
  copy_text(slot.block.message, message);
}

// A body found too big while it arrives is dropped whole: a cut copy
// would pass for the document.
void drop_too_big(transfer_slot& slot) {
  response_block& block = slot.block;
  finish(slot);
  // The cut body never takes the save name: what was there stays.
  block.out_file.discard();
  release_body(block);
  block.write_to_disk = 0;
  copy_text(block.message, msg_too_big);
}

bool too_big(const transfer_slot& slot, int size) {
  return exceeds_size_limit(size, slot.max_size_html, slot.max_size_other,
                            slot.block.content_type) != 0;
}

// True when a body held in memory would outgrow its bound with more bytes.
bool outgrows_memory(const transfer_slot& slot, std::size_t more) {
  const response_block& block = slot.block;
  if (block.write_to_disk) return false;
  const std::size_t bound =
      static_cast<std::size_t>(std::max(held_body_bound, slot.max_size_html));
  return static_cast<std::size_t>(block.size) + more > bound;
}

void warn_length(const transfer_slot& slot, const cache_context& cache) {
  const response_block& block = slot.block;
  if (block.content_length > 0 && block.content_length != block.size && cache.error_log) {
    std::fprintf(cache.error_log, "Warning: Incorrect length (%d!=%d expected) at %s file %s\r\n",
                 block.size, block.content_length, slot.host, slot.path);
  }
}

void step_connecting(transfer_slot& slot, slot_readiness ready, double now, bool& worked) {
  if (!ready.ready) return;
  if (slot.timeout > 0) slot.timeout_start = now;
  if (slot.min_rate > 0) slot.rate_start = now;
  (void)send_request(0, slot.request_lines.empty() ? nullptr : slot.request_lines.c_str(),
                     slot.host, slot.path, slot.block);
  worked = true;
  // A failed send has closed the connection: nothing can arrive any more.
  if (!slot.block.socket) {
    finish(slot);
    return;
  }
  set_state(slot, slot_state::reading_headers);
}

void begin_plain_chunked(transfer_slot& slot);
bool answer_login(transfer_slot& slot, const cache_context& cache, std::string_view header_text,
                  double now);
void step_plain_chunked(transfer_slot& slot, const cache_context& cache, double now);

// The header text is complete: parse it and decide how the body goes.
void headers_done(transfer_slot& slot, const cache_context& cache, double now) {
  response_block& block = slot.block;
  parse_header_text(block, block.body.get());
  if (answer_login(slot, cache, block.body.get(), now)) return;
  const response_frame frame = read_frame(block.body.get(), block.status_code, false);
  release_body(block);
  if (block.status_code >= 100 && block.status_code < 200) {
    // An interim answer; the real one's header text follows on the same
    // connection.
    block.status_code = status_failed;
    block.content_length = -1;
    return;
  }
  // Only the announced length is measured here: the size held so far is
  // the header text's, not the document's.  A body that turns out bigger
  // than announced is caught while it arrives (step_body).
  if (too_big(slot, block.content_length)) {
    finish(slot);
    copy_text(block.message, msg_too_big);  // the server's code stays
    return;
  }
  if (block.status_code == 304) {
    close_source(block);
    block = load_cached_response(cache, slot.host, slot.path, slot.save_name);
    block.location = slot.location_buffer;
    set_state(slot, slot_state::finished);
    return;
  }
  // Even to an HTTP/1.0 request some servers answer in chunks; the chunk
  // framing is no part of the document.
  if (frame.framing == body_framing::chunked) {
    slot.wire.frame = frame;
    begin_plain_chunked(slot);
  }
  set_state(slot, slot_state::receiving);
  if (slot.min_rate > 0) slot.rate_start = now;
}

void step_headers(transfer_slot& slot, const cache_context& cache, slot_readiness ready,
                  double now, bool& worked) {
  if (!ready.ready) return;
  worked = true;
  // A header text that fills its limit exactly at its blank line is whole.
  if (receive_chunk(slot.block, 0) < 0 && !header_text_complete(slot.block)) {
    // The connection ended (or the header text outgrew its limit) before
    // the headers were complete: the request went out and the answer never
    // came whole, so this is a receive failure, not an empty message.  The
    // partial header text is no body.
    finish(slot);
    release_body(slot.block);
    slot.block.status_code = status_failed;
    copy_text(slot.block.message, msg_receive_error);
    return;
  }
  if (slot.timeout > 0) slot.timeout_start = now;  // the time-out measures silence
  if (header_text_complete(slot.block)) headers_done(slot, cache, now);
}

void step_body(transfer_slot& slot, const cache_context& cache, slot_readiness ready, double now,
               bool& worked) {
  if (!ready.ready) return;
  response_block& block = slot.block;
  worked = true;
  if (slot.wire.frame.framing == body_framing::chunked) {
    step_plain_chunked(slot, cache, now);
    return;
  }
  if (!block.write_to_disk && !block.body && block.status_code == 200 &&
      !starts_with_nocase(block.content_type, "text/html")) {
    // Not a page: straight to its save file.  When that cannot be
    // created the body is received into memory instead.
    block.write_to_disk = 1;
    if (!block.out_file.open(cache.memory->directories, slot.save_name)) block.write_to_disk = 0;
  }
  const int result = receive_chunk(block, slot_chunk_size);
  if (too_big(slot, block.size) || outgrows_memory(slot, 0)) {
    drop_too_big(slot);
    return;
  }
  if (result < 0) {
    finish(slot);
    warn_length(slot, cache);
    // A save file that did not take every byte (a full disk, a failed
    // flush) never takes the save name: that is a failed transfer.
    if (block.write_to_disk && block.out_file.commit() < 0) {
      block.status_code = status_failed;
      copy_text(block.message, msg_save_failed);
    }
    return;
  }
  if (slot.timeout > 0) slot.timeout_start = now;
}


// ---- HTTP/1.1 transfers: TLS, kept connections, compressed bodies ------

// Most bytes one read of a wire transfer takes.
constexpr std::size_t wire_read_size = 65536;
// Raw header bytes held before the header text counts as too long: the
// designed limit of its characters, with room for the carriage returns.
constexpr std::size_t wire_header_limit = 2 * header_text_limit;
// First room of a body held in memory.
constexpr std::size_t wire_first_room = 65536;
// Decoded size of a body held in memory or counted in an int.
constexpr std::size_t wire_max_decoded = 0x7ffffffe;

enum class wire_io { progress, wait, closed, failed };

bool uses_wire(const transfer_slot& slot) { return slot.wire.phase != wire_phase::off; }

// A failed wire transfer whose partial body (in memory or in its save
// file) must not pass for the document.
void drop_partial(transfer_slot& slot, int status, const char* message) {
  response_block& block = slot.block;
  finish(slot);
  block.out_file.discard();
  release_body(block);
  block.write_to_disk = 0;
  block.status_code = status;
  copy_text(block.message, message);
}

void fail_with_reason(transfer_slot& slot, const char* prefix, const std::string& reason) {
  std::string text = prefix;
  text += reason;
  fail(slot, status_failed, text.c_str());
}

wire_io wire_write(transfer_slot& slot) {
  wire_state& w = slot.wire;
  // The CONNECT request goes to the proxy in the clear.
  const bool through_tls = w.tls && w.phase != wire_phase::tunnel_send;
  for (int round = 0; round < 64 && w.out_sent < w.out.size(); ++round) {
    const char* data = w.out.data() + w.out_sent;
    const std::size_t left = w.out.size() - w.out_sent;
    if (through_tls) {
      std::size_t sent = 0;
      const tls_step step = w.tls->write(data, left, sent);
      if (step == tls_step::done) {
        w.out_sent += sent;
        continue;
      }
      if (step == tls_step::want_read || step == tls_step::want_write) {
        w.want_write = step == tls_step::want_write;
        return wire_io::wait;
      }
      return wire_io::failed;
    }
    const int n = socket_send(slot.block.socket.get(), data, left);
    if (n > 0) {
      w.out_sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && socket_would_block()) {
      w.want_write = true;
      return wire_io::wait;
    }
    return wire_io::failed;
  }
  if (w.out_sent < w.out.size()) {
    w.want_write = true;
    return wire_io::wait;
  }
  return wire_io::progress;
}

wire_io wire_read(transfer_slot& slot) {
  wire_state& w = slot.wire;
  char buffer[wire_read_size];
  const bool through_tls = w.tls && w.phase != wire_phase::tunnel_read;
  if (through_tls) {
    // One read gives at most one record (16 KiB); the records already
    // received are taken in the same step rather than one per poll.
    // With read-ahead TLS holds received bytes that poll() no longer sees:
    // reading until it asks for more is what makes waiting safe, so a read
    // stopped by the room left says so.
    std::size_t held = 0;
    w.tls_more = false;
    for (int round = 0; round < 8 && held < sizeof buffer; ++round) {
      std::size_t got = 0;
      const tls_step step = w.tls->read(buffer + held, sizeof buffer - held, got);
      if (step == tls_step::done) {
        held += got;
        w.tls_more = held >= sizeof buffer || round == 7;
        continue;
      }
      w.tls_more = false;
      if (held > 0) break;  // what came is used first; the next step sees the rest
      switch (step) {
        case tls_step::want_read:
        case tls_step::want_write:
          w.want_write = step == tls_step::want_write;
          return wire_io::wait;
        case tls_step::closed:
          return wire_io::closed;
        case tls_step::done:
        case tls_step::failed:
          return wire_io::failed;
      }
    }
    w.in.append(buffer, held);
    slot.capture.received(buffer, held);
    return wire_io::progress;
  }
  const int n = socket_recv(slot.block.socket.get(), buffer, sizeof buffer);
  if (n > 0) {
    w.in.append(buffer, static_cast<std::size_t>(n));
    // The proxy's answer to CONNECT is no part of the exchange.
    if (w.phase != wire_phase::tunnel_read) {
      slot.capture.received(buffer, static_cast<std::size_t>(n));
    }
    return wire_io::progress;
  }
  if (n == 0) return wire_io::closed;
  if (socket_would_block()) {
    w.want_write = false;
    return wire_io::wait;
  }
  return wire_io::failed;
}

// The request goes out next.
bool prepare_request(transfer_slot& slot) {
  wire_state& w = slot.wire;
  request_form form;
  form.head = w.head;
  form.http11 = w.http11;
  // Through a tunnel the request is the origin server's own.
  form.through_proxy = slot.block.proxy_active && !is_secure_address(slot.host);
  form.host = slot.host;
  form.path = slot.path;
  if (slot.block.user_agent_given) {
    form.user_agent = std::string_view(slot.block.user_agent,
                                       strnlen(slot.block.user_agent, sizeof slot.block.user_agent));
  }
  form.compression = w.decode;
  form.extra_headers = slot.request_lines;
  try {
    w.out = request_text(form);
  } catch (const std::bad_alloc&) {
    fail(slot, status_failed, msg_broken_pipe);
    return false;
  }
  w.out_sent = 0;
  w.phase = wire_phase::request;
  w.want_write = true;
  return true;
}

// The server name of a host address: no marker, no port.
std::string server_name(const char* host) {
  const std::string_view site = site_of(host);
  return std::string(site.substr(0, site.find(':')));
}

bool begin_tls(transfer_slot& slot, const cache_context& cache) {
  wire_state& w = slot.wire;
  tls_client* client = cache.web ? cache.web->tls() : nullptr;
  if (!client) {
    fail_with_reason(slot, "TLS: ", cache.web ? cache.web->failure() : "no TLS context");
    return false;
  }
  w.tls = std::make_unique<tls_stream>();
  if (!w.tls->begin(*client, slot.block.socket.get(), server_name(slot.host))) {
    fail_with_reason(slot, "TLS: ", w.tls->failure());
    return false;
  }
  w.phase = wire_phase::handshake;
  w.want_write = true;
  return true;
}

// A fresh connection for the same request, after a kept one turned out
// closed: the server's choice, not a failure of this transfer.
void reconnect(transfer_slot& slot, const cache_context& cache, double now) {
  wire_state& w = slot.wire;
  w.tls.reset();
  w.in.clear();
  w.reused = false;
  slot.capture.restart();
  slot.block.socket.reset();
  if (open_fetch(cache.memory->lookups, 0, 0, 0, nullptr, slot.host, slot.path, slot.block) ==
      -1) {
    finish(slot);
    return;
  }
  w.phase = wire_phase::tcp;
  w.want_write = true;
  slot.timeout_start = now;
  set_state(slot, slot_state::connecting);
}

// The request's added lines: the conditional line, then the login's.
// Throws only when memory runs out.
void choose_request_lines(transfer_slot& slot, const cache_context& cache) {
  slot.request_lines = slot.extra_headers;
  slot.credentials_sent = false;
  if (!cache.web) return;
  slot.request_lines += cache.web->login().request_lines(
      slot.host, slot.path, static_cast<long long>(std::time(nullptr)), slot.credentials_sent);
}

// Hands a response's header text to the login (its cookies, a Basic
// challenge); when the login asks for it, the request goes again, once,
// on a fresh connection with the credentials, and true is returned.
bool answer_login(transfer_slot& slot, const cache_context& cache, std::string_view header_text,
                  double now) {
  if (!cache.web) return false;
  response_block& block = slot.block;
  const bool again = cache.web->login().take_response(
      header_text, block.status_code, slot.host, slot.path, slot.credentials_sent,
      static_cast<long long>(std::time(nullptr)));
  if (!again || slot.sent_again) return false;
  slot.sent_again = true;
  choose_request_lines(slot, cache);
  block.content_type[0] = '\0';
  slot.location_buffer[0] = '\0';
  if (uses_wire(slot)) {
    reconnect(slot, cache, now);
    return true;
  }
  block.socket.reset();
  if (open_fetch(cache.memory->lookups, 0, 0, 0, nullptr, slot.host, slot.path, block) == -1) {
    finish(slot);
    return true;
  }
  slot.timeout_start = now;
  set_state(slot, slot_state::connecting);
  return true;
}

// A piece of the body goes to the save file or the body buffer; false
// when the slot has ended on it.
bool deliver(transfer_slot& slot, const cache_context& cache, std::string_view bytes) {
  response_block& block = slot.block;
  wire_state& w = slot.wire;
  if (bytes.empty()) return true;
  if (!block.write_to_disk && !block.body && block.status_code == 200 &&
      !starts_with_nocase(block.content_type, "text/html")) {
    block.write_to_disk = 1;
    if (!block.out_file.open(cache.memory->directories, slot.save_name)) block.write_to_disk = 0;
  }
  const std::size_t n = bytes.size();
  if (static_cast<std::size_t>(block.size) + n > wire_max_decoded) {
    drop_partial(slot, status_failed, msg_decoded_too_large);
    return false;
  }
  if (outgrows_memory(slot, n)) {
    drop_too_big(slot);
    return false;
  }
  if (block.write_to_disk) {
    if (!block.out_file.write(bytes.data(), n)) {
      drop_partial(slot, status_failed, msg_save_failed);
      return false;
    }
  } else {
    const std::size_t need = static_cast<std::size_t>(block.size) + n + 1;
    if (need > w.body_room) {
      // Room grows by doubling, so a body costs a few moves in all; an
      // announced length is the most a plain body takes.
      std::size_t room = std::max({need, 2 * w.body_room, wire_first_room});
      if (w.frame.framing == body_framing::by_length && !w.body.decoding() &&
          static_cast<long long>(room) > w.frame.length + 1 &&
          static_cast<long long>(need) <= w.frame.length + 1) {
        room = static_cast<std::size_t>(w.frame.length) + 1;
      }
      if (!resize_body(block.body, room)) {
        drop_partial(slot, status_failed, msg_receive_error);
        return false;
      }
      w.body_room = room;
    }
    std::memcpy(block.body.get() + block.size, bytes.data(), n);
    block.body[static_cast<std::size_t>(block.size) + n] = '\0';
  }
  block.size += static_cast<int>(n);
  if (too_big(slot, block.size)) {
    drop_too_big(slot);
    return false;
  }
  return true;
}

// Ends a wire transfer whose body is complete: the connection goes back
// to the pool when the server lets it and nothing unasked came after the
// body.
void complete_wire(transfer_slot& slot, const cache_context& cache, double now) {
  response_block& block = slot.block;
  wire_state& w = slot.wire;
  if (!block.body && !block.write_to_disk) {
    // An empty body is an empty document, not a missing one.
    block.body = allocate_body(1);
    block.size = 0;
  }
  if (w.http11 && w.frame.keep_connection && w.in.empty() && cache.web) {
    cache.web->pool().park(slot.host, std::move(block.socket), std::move(w.tls), now);
  }
  finish(slot);
  if (block.write_to_disk && block.out_file.commit() < 0) {
    block.status_code = status_failed;
    copy_text(block.message, msg_save_failed);
  }
}

// The body reader's pieces go straight to the slot's save file or body;
// once one cannot be taken the slot has ended and the rest is dropped.
class slot_sink : public body_sink {
 public:
  slot_sink(transfer_slot& slot, const cache_context& cache) : slot_(slot), cache_(cache) {}
  void put(std::string_view bytes) override {
    if (!stopped_) stopped_ = !deliver(slot_, cache_, bytes);
  }
  [[nodiscard]] bool stopped() const { return stopped_; }

 private:
  transfer_slot& slot_;
  const cache_context& cache_;
  bool stopped_ = false;
};

// Feeds what was received to the body reader.  True while the body goes on.
bool take_body(transfer_slot& slot, const cache_context& cache, double now) {
  wire_state& w = slot.wire;
  slot_sink sink(slot, cache);
  // The reader reads from the received bytes, which the sink's failure
  // (ending the slot) must not free under it.
  std::string in = std::move(w.in);
  const body_reader::result r = w.body.feed(in.data(), in.size(), sink);
  if (sink.stopped()) return false;
  in.erase(0, r.consumed);
  w.in = std::move(in);
  if (r.status == body_status::failed) {
    drop_partial(slot, status_failed, w.body.reason());
    return false;
  }
  if (r.status == body_status::complete) {
    complete_wire(slot, cache, now);
    return false;
  }
  return true;
}

// A chunked body of the HTTP/1.0 exchange goes through the body reader
// of the wire transfers, decoded, into the save file or the body buffer.
void begin_plain_chunked(transfer_slot& slot) {
  wire_state& w = slot.wire;
  w.body = body_reader(w.frame, false, wire_max_decoded);
  // The announced length counts the chunk framing too, so it measures
  // nothing of the document.
  slot.block.content_length = -1;
}

void step_plain_chunked(transfer_slot& slot, const cache_context& cache, double now) {
  response_block& block = slot.block;
  wire_state& w = slot.wire;
  const std::size_t held = w.in.size();
  w.in.resize(held + slot_chunk_size);
  const int got = socket_recv(block.socket.get(), w.in.data() + held, slot_chunk_size);
  w.in.resize(held + static_cast<std::size_t>(got > 0 ? got : 0));
  if (got > 0) slot.capture.received(w.in.data() + held, static_cast<std::size_t>(got));
  if (got <= 0) {
    // The connection ended before the last chunk: a cut body.
    slot_sink sink(slot, cache);
    (void)w.body.end_of_stream(sink);
    if (sink.stopped()) return;
    drop_partial(slot, status_failed, w.body.reason()[0] ? w.body.reason() : msg_body_cut);
    return;
  }
  if (take_body(slot, cache, now) && slot.timeout > 0) slot.timeout_start = now;
}

// The header text is whole in w.in up to end.
void wire_headers_done(transfer_slot& slot, const cache_context& cache, std::size_t end,
                       double now) {
  response_block& block = slot.block;
  wire_state& w = slot.wire;
  std::string text;
  text.reserve(end);
  for (std::size_t i = 0; i < end; ++i) {
    if (w.in[i] != '\r') text += w.in[i];
  }
  if (text.size() > static_cast<std::size_t>(header_text_limit)) {
    fail(slot, status_failed, msg_receive_error);
    return;
  }
  parse_header_text(block, text.c_str());
  if (answer_login(slot, cache, text, now)) return;
  w.frame = read_frame(text, block.status_code, w.head);
  w.in.erase(0, end);
  if (block.status_code >= 100 && block.status_code < 200) {
    // An interim answer; the real one follows on the same connection.
    block.status_code = status_failed;
    block.content_length = -1;
    return;
  }
  if (too_big(slot, block.content_length)) {
    finish(slot);
    copy_text(block.message, msg_too_big);
    return;
  }
  if (block.status_code == 304) {
    if (w.http11 && w.frame.keep_connection && w.in.empty() && cache.web) {
      cache.web->pool().park(slot.host, std::move(block.socket), std::move(w.tls), now);
    }
    finish(slot);
    block = load_cached_response(cache, slot.host, slot.path, slot.save_name);
    block.location = slot.location_buffer;
    return;
  }
  // A decoded body has a length of its own, which only its end tells.
  if (w.decode && !w.frame.coding.empty() && w.frame.coding != "identity") {
    block.content_length = 0;
  }
  w.body = body_reader(w.frame, w.decode, wire_max_decoded);
  w.phase = wire_phase::body;
  w.want_write = false;
  set_state(slot, slot_state::receiving);
  if (slot.min_rate > 0) slot.rate_start = now;
  (void)take_body(slot, cache, now);
}

// One step of a wire transfer; phases that need no waiting follow one
// another in the same step.
void step_wire(transfer_slot& slot, const cache_context& cache, double now, bool& worked) {
  wire_state& w = slot.wire;
  worked = true;
  for (int round = 0; round < 16 && is_busy(slot.state); ++round) {
    switch (w.phase) {
      case wire_phase::off:
        return;
      case wire_phase::tcp:
        if (slot.timeout > 0) slot.timeout_start = now;
        if (slot.block.proxy_active && is_secure_address(slot.host)) {
          w.out = tunnel_request(slot.host);
          w.out_sent = 0;
          w.phase = wire_phase::tunnel_send;
          w.want_write = true;
        } else if (is_secure_address(slot.host)) {
          if (!begin_tls(slot, cache)) return;
        } else if (!prepare_request(slot)) {
          return;
        }
        break;
      case wire_phase::tunnel_send: {
        const wire_io io = wire_write(slot);
        if (io == wire_io::wait) return;
        if (io != wire_io::progress) {
          fail(slot, status_failed, msg_broken_pipe);
          return;
        }
        w.phase = wire_phase::tunnel_read;
        w.want_write = false;
        return;
      }
      case wire_phase::tunnel_read: {
        const wire_io io = wire_read(slot);
        if (io == wire_io::wait) return;
        if (io != wire_io::progress) {
          fail(slot, status_failed, msg_tunnel_failed);
          return;
        }
        const std::size_t end = header_end(w.in);
        if (end == std::string::npos) {
          if (w.in.size() > wire_header_limit) fail(slot, status_failed, msg_tunnel_failed);
          return;
        }
        int code = 0;
        const std::size_t space = w.in.find(' ');
        if (space < end) (void)read_decimal(w.in.c_str() + space, code);
        if (code != 200 || end != w.in.size()) {
          fail(slot, status_failed, msg_tunnel_failed);
          return;
        }
        w.in.clear();
        if (!begin_tls(slot, cache)) return;
        break;
      }
      case wire_phase::handshake: {
        const tls_step step = w.tls->handshake();
        if (step == tls_step::want_read || step == tls_step::want_write) {
          w.want_write = step == tls_step::want_write;
          return;
        }
        if (step != tls_step::done) {
          // Read before the failure ends the stream.
          const bool refused = w.tls->certificate_refused();
          fail_with_reason(slot, "TLS: ", w.tls->failure());
          slot.block.certificate_refused = refused;
          return;
        }
        if (!prepare_request(slot)) return;
        break;
      }
      case wire_phase::request: {
        const wire_io io = wire_write(slot);
        if (io == wire_io::wait) return;
        if (io != wire_io::progress) {
          if (w.reused) {
            reconnect(slot, cache, now);
            return;
          }
          fail(slot, status_failed, msg_broken_pipe);
          return;
        }
        slot.capture.sent(w.out.data(), w.out.size());
        if (slot.timeout > 0) slot.timeout_start = now;
        if (slot.min_rate > 0) slot.rate_start = now;
        w.phase = wire_phase::headers;
        w.want_write = false;
        set_state(slot, slot_state::reading_headers);
        return;
      }
      case wire_phase::headers: {
        const wire_io io = wire_read(slot);
        if (io == wire_io::wait) return;
        if (io != wire_io::progress) {
          if (w.reused && w.in.empty()) {
            reconnect(slot, cache, now);
            return;
          }
          fail(slot, status_failed, msg_receive_error);
          return;
        }
        if (slot.timeout > 0) slot.timeout_start = now;
        const std::size_t end = header_end(w.in);
        if (end == std::string::npos) {
          if (w.in.size() > wire_header_limit) fail(slot, status_failed, msg_receive_error);
          return;
        }
        wire_headers_done(slot, cache, end, now);
        if (w.phase == wire_phase::headers && is_busy(slot.state)) {
          // After an interim answer the next header text may already be here.
          const std::size_t next = header_end(w.in);
          if (next != std::string::npos) wire_headers_done(slot, cache, next, now);
        }
        return;
      }
      case wire_phase::body: {
        const wire_io io = wire_read(slot);
        if (io == wire_io::wait) return;
        if (io == wire_io::closed) {
          slot_sink sink(slot, cache);
          const body_status end = w.body.end_of_stream(sink);
          if (sink.stopped()) return;
          if (end == body_status::failed) {
            drop_partial(slot, status_failed, w.body.reason());
          } else {
            w.frame.keep_connection = false;
            complete_wire(slot, cache, now);
          }
          return;
        }
        if (io == wire_io::failed) {
          drop_partial(slot, status_failed, msg_receive_error);
          return;
        }
        if (slot.timeout > 0) slot.timeout_start = now;
        (void)take_body(slot, cache, now);
        return;
      }
    }
  }
}

// Whether a wire slot can step without waiting: TLS holds bytes that
// poll() cannot see.
bool ready_now(const transfer_slot& slot) {
  const wire_state& w = slot.wire;
  return uses_wire(slot) && w.tls && (w.tls_more || w.tls->has_buffered()) &&
         (w.phase == wire_phase::headers || w.phase == wire_phase::body);
}

// Time-outs and the minimum rate; only slots with a time-out are watched.
void check_limits(transfer_slot& slot, double now) {
  if (!is_busy(slot.state) || slot.timeout <= 0) return;
  const int idle = static_cast<int>(now - slot.timeout_start);
  if (idle >= slot.timeout) {
    const bool connecting = slot.state == slot_state::connecting;
    fail(slot, status_timeout, connecting ? msg_connect_timeout : msg_receive_timeout);
    return;
  }
  if (slot.min_rate > 0 && slot.state == slot_state::receiving) {
    const int seconds = static_cast<int>(now - slot.rate_start);
    if (seconds >= rate_check_seconds && slot.block.size / seconds < slot.min_rate) {
      fail(slot, status_too_slow, msg_rate_too_low);
    }
  }
}

// The socket made for slot (at index) goes to its connector, which calls
// connect(); the slot keeps the ticket.  When the connector takes nothing
// the connect is made here, its outcome shown later by poll as always.
void hand_over_connect(transfer_slot& slot, int index, const deferred_connect& defer) {
  const int fd = slot.block.socket.get();
  const std::uint64_t ticket =
      slot.connector ? slot.connector->connect_later(index, fd, defer.address, defer.port) : 0;
  if (ticket == 0) {
    (void)socket_connect_ipv4(fd, defer.address, defer.port);
    return;
  }
  // The descriptor is the connector's until its report: nothing here may
  // close it while the thread may still connect it.
  (void)slot.block.socket.release();
  slot.connect_ticket = ticket;
}

// Takes the connector's reports: a slot that still waits for the ticket
// gets its socket back and is polled from now on; any other report's
// socket belongs to a transfer ended meanwhile and is closed.
void adopt_connects(transfer_slot* slots, int count, socket_connector& connector) {
  std::vector<socket_connector::result> results;
  connector.take_results(results);
  for (const socket_connector::result& r : results) {
    transfer_slot* slot = r.slot >= 0 && r.slot < count ? &slots[r.slot] : nullptr;
    if (slot && slot->connect_ticket == r.ticket && slot->state == slot_state::connecting) {
      slot->block.socket.reset(r.fd);
      slot->connect_ticket = 0;
    } else if (slot && slot->closer) {
      slot->closer->close_later(r.fd);
    } else {
      socket_close(r.fd);
    }
  }
}

// One pass: wait (at most wait_ms) and advance every busy slot once.
// Returns true when some slot did work.
bool poll_pass(transfer_slot* slots, int count, const cache_context& cache, int wait_ms) {
  // The slots of one array share one connector, or have none.
  socket_connector* connector = count > 0 ? slots[0].connector : nullptr;
  if (connector) adopt_connects(slots, count, *connector);
  // Every busy connection is watched in every pass.  poll() has no set
  // size, so there is no 64-socket cap: a cap would leave the slots beyond
  // it unwatched while their time-outs still ran.
  std::vector<socket_readiness> waits;
  std::vector<int> wait_of(static_cast<std::size_t>(count), -1);
  bool any_ready_now = false;
  bool connects_pending = false;
  for (int i = 0; i < count; ++i) {
    const transfer_slot& slot = slots[i];
    connects_pending = connects_pending || slot.connect_ticket != 0;
    if (!is_busy(slot.state) || is_local(slot) || !slot.block.socket) continue;
    socket_readiness w;
    w.socket = slot.block.socket.get();
    w.want_write = uses_wire(slot) ? slot.wire.phase == wire_phase::tcp || slot.wire.want_write
                                   : slot.state == slot_state::connecting;
    w.want_read = !w.want_write;
    any_ready_now = any_ready_now || ready_now(slot);
    wait_of[static_cast<std::size_t>(i)] = static_cast<int>(waits.size());
    waits.push_back(w);
  }
  // While connects are with the connector its report must end the wait.
  const std::size_t wake_entry = waits.size();
  if (connects_pending && connector && connector->wake_socket() >= 0) {
    socket_readiness w;
    w.socket = connector->wake_socket();
    w.want_read = true;
    waits.push_back(w);
  }
  if (!waits.empty()) (void)socket_wait(waits.data(), waits.size(), any_ready_now ? 0 : wait_ms);
  const double now = engine_clock();

  // A report arrived: the pass that follows at once adopts it.
  bool worked = wake_entry < waits.size() && waits[wake_entry].readable;
  std::vector<char> was_busy(static_cast<std::size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    transfer_slot& slot = slots[i];
    if (!is_busy(slot.state)) continue;
    was_busy[static_cast<std::size_t>(i)] = 1;
    if (slot.connect_ticket != 0) continue;  // its socket is the connector's
    slot_readiness ready;
    if (is_local(slot)) {
      ready.ready = true;  // a file can always be read
    } else if (const int w = wait_of[static_cast<std::size_t>(i)]; w >= 0) {
      const socket_readiness& got = waits[static_cast<std::size_t>(w)];
      ready.failed = got.failed;
      ready.ready = got.want_write ? got.writable : got.readable;
      if (ready_now(slot)) ready = slot_readiness{true, false};
    }
    if (uses_wire(slot)) {
      // A kept connection that the server closed meanwhile shows as a
      // hang-up; the request goes again on a fresh connection.
      if (ready.failed && slot.wire.reused && slot.wire.in.empty() &&
          (slot.wire.phase == wire_phase::request || slot.wire.phase == wire_phase::headers)) {
        reconnect(slot, cache, now);
        worked = true;
        continue;
      }
      // A hang-up may still leave bytes to read; the read tells.
      if (ready.failed && slot.wire.phase == wire_phase::body) ready = slot_readiness{true, false};
      if (!ready.failed) {
        if (ready.ready) step_wire(slot, cache, now, worked);
        continue;
      }
    }
    if (ready.failed) {
      const bool connecting = slot.state == slot_state::connecting;
      fail(slot, status_failed, connecting ? msg_connect_error : msg_receive_error);
      continue;
    }
    switch (slot.state) {
      case slot_state::connecting:
        step_connecting(slot, ready, now, worked);
        break;
      case slot_state::reading_headers:
        step_headers(slot, cache, ready, now, worked);
        break;
      case slot_state::receiving:
        step_body(slot, cache, ready, now, worked);
        break;
      case slot_state::finished:
      case slot_state::free:
        break;
    }
  }
  for (int i = 0; i < count; ++i) {
    check_limits(slots[i], now);
    if (was_busy[static_cast<std::size_t>(i)] && slots[i].state == slot_state::finished) {
      settle_capture(slots[i]);
    }
  }
  return worked;
}

}  // namespace

const char* slot_state_name(slot_state state) {
  switch (state) {
    case slot_state::free:
      return "free";
    case slot_state::finished:
      return "finished";
    case slot_state::receiving:
      return "receiving";
    case slot_state::reading_headers:
      return "reading_headers";
    case slot_state::connecting:
      return "connecting";
  }
  return "unknown";
}

void set_state(transfer_slot& slot, slot_state next) {
  if (next != slot_state::connecting) slot.connect_ticket = 0;
  slot.state = next;
}

std::unique_ptr<transfer_slot[]> make_slot_array(int count) {
  if (count < 1) count = 1;
  std::unique_ptr<transfer_slot[]> slots(new (std::nothrow) transfer_slot[static_cast<std::size_t>(count)]());
  if (!slots) return nullptr;
  for (int i = 0; i < count; ++i) {
    set_state(slots[i], slot_state::free);
    reset_block(slots[i]);
  }
  return slots;
}

int start_transfer(transfer_slot* slots, int count, const mirror_options& options,
                   const cache_context& cache, const char* host, const char* path,
                   const char* save_name) {
  int index = 0;
  while (index < count && slots[index].state != slot_state::free) ++index;
  if (index >= count) return -1;
  transfer_slot& slot = slots[index];

  slot.extra_headers[0] = '\0';
  slot.sent_again = false;
  reset_block(slot);
  // Texts come from the link table, which keeps them within 1023
  // characters; a longer one would be cut here, never overflow.
  copy_text(slot.host, host);
  copy_text(slot.path, path);
  copy_text(slot.save_name, save_name);
  slot.max_size_other = options.max_file_bytes;
  slot.max_size_html = options.max_html_bytes;

  if (cache.old_index_text && has_cached_response(cache, host, path)) {
    if (cache.cache_mode == cache_use::continue_mirror) {
      slot.block = load_cached_response(cache, host, path, save_name);
      slot.block.location = slot.location_buffer;
      if (slot.block.status_code != status_failed) {
        set_state(slot, slot_state::finished);
        return 0;
      }
      reset_block(slot);
    } else if (cache.cache_mode == cache_use::update) {
      // A copy known to be cut is fetched whole: a "not modified" answer
      // would keep it for good.  Lines that do not fit are not sent.
      const cached_facts facts = cached_response_facts(cache, host, path);
      if (facts.whole) {
        (void)conditional_request_lines(facts.last_modified, facts.etag, cache.old_date,
                                        slot.extra_headers, sizeof slot.extra_headers);
      }
    }
  }

  reset_block(slot);
  slot.wire = wire_state{};
  const proxy_route proxy = choose_proxy(options, host);
  slot.block.proxy_active = proxy.active;
  copy_text(slot.block.proxy_host, proxy.host);
  slot.block.proxy_port = proxy.port;
  // The -F user agent goes with every transfer, not only blocking ones.
  slot.block.user_agent_given = options.user_agent_given;
  copy_text(slot.block.user_agent, options.user_agent);
  begin_capture(slot, cache);

  double now = engine_clock();
  slot.timeout = options.timeout > 0 ? options.timeout : -1;
  slot.timeout_start = now;
  slot.min_rate = options.min_rate > 0 ? options.min_rate : -1;
  slot.rate_start = now;

  const bool secure = is_secure_address(host);
  if (uses_http11_exchange(options, host)) {
    wire_state& w = slot.wire;
    w.phase = wire_phase::tcp;
    w.http11 = secure || options.keep_alive;
    w.decode = options.compression;
    if (w.http11 && cache.web) {
      idle_connection kept;
      if (cache.web->pool().take(host, now, kept)) {
        slot.block.socket = std::move(kept.socket);
        w.tls = std::move(kept.tls);
        w.reused = true;
        slot.block.content_length = -1;
        set_state(slot, slot_state::connecting);
        choose_request_lines(slot, cache);
        (void)prepare_request(slot);
        return 0;
      }
      // A fresh connection must not take the total past one per slot.
      if (cache.web->pool().size() > 0 &&
          count_busy_slots(slots, count) + static_cast<int>(cache.web->pool().size()) >=
              options.sockets) {
        (void)cache.web->pool().close_oldest();
      }
    }
  }

  choose_request_lines(slot, cache);
  deferred_connect defer;
  defer.wanted = slot.connector != nullptr;
  // Blocks during the name look-up of a host not yet remembered.
  const int opened =
      open_fetch(cache.memory->lookups, 0, 0, 0, nullptr, host, path, slot.block, &defer);
  if (defer.pending) hand_over_connect(slot, index, defer);
  now = engine_clock();
  slot.timeout_start = now;
  slot.rate_start = now;

  if (opened == -1 && std::strcmp(slot.block.message, msg_no_socket) == 0) {
    // Out of descriptors: every other transfer holds one, and the first
    // that ends frees it for this link.
    reset_block(slot);
    slot.wire = wire_state{};
    return start_no_descriptor;
  }
  if (opened == -1) {
    slot.block.socket.reset();
    slot.wire = wire_state{};
    set_state(slot, slot_state::finished);
  } else {
    set_state(slot, slot.block.is_local_file ? slot_state::receiving : slot_state::connecting);
  }
  return 0;
}

void poll_transfers(transfer_slot* slots, int count, const cache_context& cache,
                    int max_wait_ms) {
  const int wait_ms = std::clamp(max_wait_ms, 0, poll_wait_ms);
  // The second pass only takes what is ready at once: the caller polls
  // again anyway, and waiting here would hold up a finished slot.
  try {
    if (poll_pass(slots, count, cache, wait_ms)) (void)poll_pass(slots, count, cache, 0);
  } catch (const std::bad_alloc&) {
    // No exception leaves the engine.  The lists of one pass could not be
    // had: the slots stay as they are and the next call tries again.
  }
}

bool uses_http11_exchange(const mirror_options& options, const char* host) {
  return host[0] != '$' && (is_secure_address(host) || options.keep_alive || options.compression);
}

response_block fetch_on_own_slot(const mirror_options& options, const cache_context& cache,
                                 const char* host, const char* path, char* location, bool head,
                                 double limit_seconds) {
  std::unique_ptr<transfer_slot[]> slot = make_slot_array(1);
  response_block block;
  block.location = location;
  if (location) location[0] = '\0';
  if (!slot) {
    block.status_code = status_failed;
    copy_text(block.message, msg_receive_error);
    return block;
  }
  mirror_options one = options;
  one.sockets = 1;
  // A test asks the server itself, never the cache.
  cache_context own = cache;
  if (head) own.cache_mode = cache_use::none;
  if (start_transfer(slot.get(), 1, one, own, host, path, "") == start_no_descriptor) {
    block.status_code = status_failed;
    copy_text(block.message, msg_no_socket);
    return block;
  }
  if (head && uses_wire(slot[0])) {
    slot[0].wire.head = true;
    // A kept connection has its request made already; nothing of it is sent.
    if (slot[0].wire.phase == wire_phase::request) (void)prepare_request(slot[0]);
  }
  // Each poll step waits at most 1.5 seconds, and the slot's own time-out
  // ends a silent exchange before the limit.
  const double start = engine_clock();
  while (is_busy(slot[0].state) && engine_clock() - start < limit_seconds) {
    poll_transfers(slot.get(), 1, own);
  }
  if (is_busy(slot[0].state)) {
    fail(slot[0], status_timeout, head ? msg_test_timeout : msg_receive_timeout);
  }
  if (location) copy_text(location, location_capacity, slot[0].location_buffer);
  block = std::move(slot[0].block);
  block.location = location;
  (void)slot_release(slot.get(), 0);
  return block;
}

void close_idle_connections(const cache_context& cache, const transfer_slot* slots, int count) {
  if (!cache.web || cache.web->pool().size() == 0) return;
  cache.web->pool().close_unless([&](std::string_view host) {
    for (int i = 0; i < count; ++i) {
      if (is_busy(slots[i].state) && equal_nocase(slots[i].host, host) != 0) return true;
    }
    return false;
  });
}

int slot_release(transfer_slot* slots, int index) {
  transfer_slot& slot = slots[index];
  slot.wire = wire_state{};
  slot.capture.clear();
  slot.block.capture = nullptr;
  close_source(slot.block);
  release_body(slot.block);
  slot.block.out_file.discard();
  set_state(slot, slot_state::free);
  return 0;
}

int find_slot(const transfer_slot* slots, int count, const char* host, const char* path) {
  for (int i = 0; i < count; ++i) {
    const transfer_slot& slot = slots[i];
    if (slot.state == slot_state::free) continue;
    // The path first: it is compared exactly and tells most slots apart.
    if (std::strcmp(slot.path, path) == 0 && equal_nocase(slot.host, host)) return i;
  }
  return -1;
}

int count_busy_slots(const transfer_slot* slots, int count) {
  int busy = 0;
  for (int i = 0; i < count; ++i) busy += is_busy(slots[i].state) ? 1 : 0;
  return busy;
}

int exceeds_size_limit(int size, int max_html, int max_other, const char* content_type) {
  if (size <= 0) return 0;
  if (std::strcmp(content_type, "text/html") == 0) return max_html > 0 && size > max_html;
  return max_other > 0 && size > max_other;
}

void cut_transfers(transfer_slot* slots, int count) {
  for (int i = 0; i < count; ++i) {
    if (is_busy(slots[i].state)) drop_partial(slots[i], status_timeout, msg_receive_timeout);
  }
}

void cancel_host_slots(const mirror_options& options, transfer_slot* slots, int count,
                       const char* host) {
  const bool detail = options.log_detail >= detail_level::debug && options.log;
  for (int i = 0; i < count; ++i) {
    transfer_slot& slot = slots[i];
    if (slot.state == slot_state::free || !equal_nocase(slot.host, host)) continue;
    fail(slot, status_timeout, msg_host_cancelled);
    if (detail) {
      std::fprintf(options.log, "Shutdown: %s%s\n", slot.host, slot.path);
      if (options.flush_logs) {
        std::fflush(options.log);
        if (options.error_log) std::fflush(options.error_log);
      }
    }
  }
}

void describe_slots(const transfer_slot* slots, int count, std::vector<transfer_progress>& rows) {
  rows.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const transfer_slot& slot = slots[i];
    transfer_progress& row = rows[i];
    row.phase = static_cast<transfer_phase>(slot.state);
    row.save_name = slot.save_name;
    row.status_code = slot.block.status_code;
    row.size = slot.block.size;
    row.content_length = slot.block.content_length;
  }
}

void slot_status_line(const transfer_slot* slots, int index, int flags, char* text) {
  constexpr std::size_t text_size = 256;
  const transfer_slot& slot = slots[index];
  bool address = false;
  if (slot.state == slot_state::free) return;
  if (is_busy(slot.state)) {
    if (!(flags & slot_status_running)) return;
    if (slot.state == slot_state::connecting) {
      append_text(text, text_size, "CONNECT ");
    } else {
      append_text(text, text_size, slot.state == slot_state::reading_headers ? "INFOS " : "WAIT ");
      address = true;
    }
  } else {
    if (!(flags & slot_status_finished)) return;
    address = slot.block.status_code == 200;
    append_text(text, text_size, address ? "READY " : "ERROR ");
  }
  if (!address) return;
  append_text(text, text_size, "\"");
  append_text(text, text_size, slot.host);
  if (slot.path[0] != '/') append_text(text, text_size, "/");
  append_text(text, text_size, slot.path);
  append_text(text, text_size, "\" ");
  char sizes[32];
  const int n = std::snprintf(sizes, sizeof sizes, "%d %d ", slot.block.size,
                              slot.block.content_length);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof sizes) append_text(text, text_size, sizes);
}

void write_slot_status(const transfer_slot* slots, int index, int flags, std::FILE* report) {
  if (!report || slots[index].state == slot_state::free) return;
  char line[256] = {};
  slot_status_line(slots, index, flags, line);
  std::fprintf(report, "%s\r\n", line);
}

}  // namespace corvane
