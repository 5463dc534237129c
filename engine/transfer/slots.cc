#include "engine/transfer/slots.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/common/files.h"
#include "engine/common/text.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/connection.h"
#include "engine/transfer/outcomes.h"
#include "engine/transfer/sockets.h"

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
// A close that loses the last bytes leaves the file short, which the body
// step checks.
void finish(transfer_slot& slot) {
  close_source(slot.block);
  slot.block.out_file.reset();
  set_state(slot, slot_state::finished);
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
  const bool on_disk = block.write_to_disk != 0;
  finish(slot);
  // The file holds only the cut body being dropped; should it stay, the
  // transfer is still reported as too big.
  if (on_disk) (void)std::remove(to_native_path(slot.save_name).c_str());
  release_body(block);
  block.write_to_disk = 0;
  copy_text(block.message, msg_too_big);
}

bool too_big(const transfer_slot& slot, int size) {
  return exceeds_size_limit(size, slot.max_size_html, slot.max_size_other,
                            slot.block.content_type) != 0;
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
  (void)send_request(0, slot.extra_headers[0] ? slot.extra_headers : nullptr, slot.host, slot.path,
                     slot.block);
  worked = true;
  // A failed send has closed the connection: nothing can arrive any more.
  if (!slot.block.socket) {
    finish(slot);
    return;
  }
  set_state(slot, slot_state::reading_headers);
}

// The header text is complete: parse it and decide how the body goes.
void headers_done(transfer_slot& slot, const cache_context& cache, double now) {
  response_block& block = slot.block;
  parse_header_text(block, block.body.get());
  release_body(block);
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
  if (!block.write_to_disk && !block.body && block.status_code == 200 &&
      !starts_with_nocase(block.content_type, "text/html")) {
    // Not a page: straight to its save file.  When that cannot be
    // created the body is received into memory instead.
    block.write_to_disk = 1;
    block.out_file.reset(open_for_write(cache.memory->directories, slot.save_name));
    if (!block.out_file) block.write_to_disk = 0;
  }
  const int result = receive_chunk(block, slot_chunk_size);
  if (too_big(slot, block.size)) {
    drop_too_big(slot);
    return;
  }
  if (result < 0) {
    finish(slot);
    warn_length(slot, cache);
    // A save file that did not take every byte (a full disk, a failed
    // flush) holds a cut copy: that is a failed transfer, not a good file.
    if (block.write_to_disk && file_size(slot.save_name) != block.size) {
      block.status_code = status_failed;
      copy_text(block.message, msg_save_failed);
    }
    return;
  }
  if (slot.timeout > 0) slot.timeout_start = now;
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

// One pass: wait (at most wait_ms) and advance every busy slot once.
// Returns true when some slot did work.
bool poll_pass(transfer_slot* slots, int count, const cache_context& cache, int wait_ms) {
  // Every busy connection is watched in every pass.  poll() has no set
  // size, so there is no 64-socket cap: a cap would leave the slots beyond
  // it unwatched while their time-outs still ran.
  std::vector<socket_readiness> waits;
  std::vector<int> wait_of(static_cast<std::size_t>(count), -1);
  for (int i = 0; i < count; ++i) {
    const transfer_slot& slot = slots[i];
    if (!is_busy(slot.state) || is_local(slot) || !slot.block.socket) continue;
    socket_readiness w;
    w.socket = slot.block.socket.get();
    w.want_write = slot.state == slot_state::connecting;
    w.want_read = !w.want_write;
    wait_of[static_cast<std::size_t>(i)] = static_cast<int>(waits.size());
    waits.push_back(w);
  }
  if (!waits.empty()) (void)socket_wait(waits.data(), waits.size(), wait_ms);
  const double now = engine_clock();

  bool worked = false;
  for (int i = 0; i < count; ++i) {
    transfer_slot& slot = slots[i];
    if (!is_busy(slot.state)) continue;
    slot_readiness ready;
    if (is_local(slot)) {
      ready.ready = true;  // a file can always be read
    } else if (const int w = wait_of[static_cast<std::size_t>(i)]; w >= 0) {
      const socket_readiness& got = waits[static_cast<std::size_t>(w)];
      ready.failed = got.failed;
      ready.ready = slot.state == slot_state::connecting ? got.writable : got.readable;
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
  for (int i = 0; i < count; ++i) check_limits(slots[i], now);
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

void set_state(transfer_slot& slot, slot_state next) { slot.state = next; }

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
      const int n = std::snprintf(slot.extra_headers, sizeof slot.extra_headers,
                                  "If-Modified-Since: %s\n", cache.old_date);
      // A date that does not fit would send a broken header: send none.
      if (n < 0 || static_cast<std::size_t>(n) >= sizeof slot.extra_headers) {
        slot.extra_headers[0] = '\0';
      }
    }
  }

  reset_block(slot);
  slot.block.proxy_active = options.proxy_active;
  copy_text(slot.block.proxy_host, options.proxy_host);
  slot.block.proxy_port = options.proxy_port;
  // The -F user agent goes with every transfer, not only blocking ones.
  slot.block.user_agent_given = options.user_agent_given;
  copy_text(slot.block.user_agent, options.user_agent);

  // Blocks during the name look-up of a host not yet remembered.
  const int opened =
      open_fetch(cache.memory->lookups, 0, 0, 0,
                 slot.extra_headers[0] ? slot.extra_headers : nullptr, host, path, slot.block);
  const double now = engine_clock();
  slot.timeout = options.timeout > 0 ? options.timeout : -1;
  slot.timeout_start = now;
  slot.min_rate = options.min_rate > 0 ? options.min_rate : -1;
  slot.rate_start = now;

  if (opened == -1) {
    slot.block.socket.reset();
    set_state(slot, slot_state::finished);
  } else {
    set_state(slot, slot.block.is_local_file ? slot_state::receiving : slot_state::connecting);
  }
  return 0;
}

void poll_transfers(transfer_slot* slots, int count, const cache_context& cache) {
  // The second pass only takes what is ready at once: the caller polls
  // again anyway, and waiting here would hold up a finished slot.
  try {
    if (poll_pass(slots, count, cache, poll_wait_ms)) (void)poll_pass(slots, count, cache, 0);
  } catch (const std::bad_alloc&) {
    // No exception leaves the engine.  The lists of one pass could not be
    // had: the slots stay as they are and the next call tries again.
  }
}

int slot_release(transfer_slot* slots, int index) {
  transfer_slot& slot = slots[index];
  close_source(slot.block);
  release_body(slot.block);
  slot.block.out_file.reset();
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
