// Transfer slots: many downloads at once on one thread.
//
// Each running download lives in a transfer_slot; every connection is
// non-blocking, and the crawl loop calls poll_transfers over and over.  A
// poll step waits at most 1.5 seconds for any connection to become ready
// and then advances every slot by one step: connecting, reading the
// response headers, receiving the body, finished.  The crawl loop moves
// a finished slot's block out (std::move) and releases the slot.  Bodies of files that are
// not HTML pages go straight to their save file in 65535-byte chunks; HTML
// pages are held in memory because the crawl scans them.
//
// Slot arrays come from make_slot_array and must not move afterwards: each
// block's location points into its own slot.  Hosts (the progress window)
// may read state, save_name and the block's status_code, size and
// content_length, and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "corvane/corvane.h"
#include "engine/record/mirror_options.h"
#include "engine/transfer/cache.h"
#include "engine/transfer/exchange.h"
#include "engine/transfer/http.h"
#include "engine/transfer/socket_closer.h"
#include "engine/transfer/socket_connector.h"
#include "engine/transfer/tls.h"
#include "engine/transfer/warc.h"

namespace corvane {

enum class slot_state : int {
  free = -1,              // nothing in it
  finished = 0,           // the result waits in block
  receiving = 1,          // receiving the body (also a local file being read)
  reading_headers = 99,   // request sent, reading the response headers
  connecting = 100,       // connection under way
};

// A host sees a slot's state as its transfer_phase: the same numbers.
static_assert(static_cast<int>(slot_state::free) == static_cast<int>(transfer_phase::free) &&
              static_cast<int>(slot_state::finished) == static_cast<int>(transfer_phase::finished) &&
              static_cast<int>(slot_state::receiving) == static_cast<int>(transfer_phase::receiving) &&
              static_cast<int>(slot_state::reading_headers) ==
                  static_cast<int>(transfer_phase::reading_headers) &&
              static_cast<int>(slot_state::connecting) ==
                  static_cast<int>(transfer_phase::connecting));

// "free", "finished", "receiving", "reading_headers" or "connecting".
[[nodiscard]] const char* slot_state_name(slot_state state);

// Where an HTTP/1.1 transfer stands inside the designed states: the
// connection's set-up (tcp to handshake) runs in the connecting state, the
// header text in reading_headers and the body in receiving.
enum class wire_phase : int {
  off,          // the HTTP/1.0 exchange of http.h
  tcp,          // the connect is under way
  tunnel_send,  // sending CONNECT to the proxy
  tunnel_read,  // reading the proxy's answer
  handshake,    // the TLS handshake
  request,      // sending the request
  headers,      // reading the header text
  body,         // reading the body
};

// The state of a transfer that goes through TLS, keeps its connection or
// asks for a compressed body.
struct wire_state {
  wire_phase phase = wire_phase::off;
  bool http11 = false;      // HTTP/1.1, the connection kept when the server allows
  bool decode = false;      // compressed bodies asked for and decoded
  bool want_write = false;  // the next step waits for writability
  bool reused = false;      // a kept connection: an early close is tried again on a fresh one
  bool head = false;        // a HEAD request: the answer has no body
  bool tls_more = false;    // the last read stopped with whole records still held by TLS
  std::unique_ptr<tls_stream> tls;
  std::string out;          // request (or CONNECT) being sent
  std::size_t out_sent = 0;
  std::string in;           // bytes received and not yet used
  response_frame frame;
  body_reader body;
  std::size_t body_room = 0;  // bytes allocated for the body in memory
};

struct transfer_slot {
  slot_state state;
  char host[1024];
  char path[1024];
  char save_name[1024];       // file the body goes to when it goes to disk
  int timeout;                // idle time-out in seconds; -1 none
  double timeout_start;       // engine-clock time of the last activity
  int min_rate;               // bytes per second; -1 none
  double rate_start;          // engine-clock time at which the body began
  int max_size_other;         // limit for non-HTML files; 0 or less none
  int max_size_html;          // limit for HTML pages; 0 or less none
  char location_buffer[1024]; // receives the "Location:" value
  response_block block;
  char extra_headers[1028];   // empty or the conditional request lines
  wire_state wire;
  warc_capture capture;       // the exchange's bytes, for the web archive
  // What the request adds after its designed lines: extra_headers, then
  // the login's lines (header lines, cookies, credentials).
  std::string request_lines;
  bool credentials_sent;      // the request carries Basic credentials
  bool sent_again;            // sent a second time, with credentials, after a 401
  // Where a finished transfer's connection is closed; null: on the
  // loop's thread, at once.
  socket_closer* closer;
  // Where start_transfer's connects are made; null: on the loop's thread.
  // The slots of one array share one connector, used by no other array.
  socket_connector* connector;
  // Not 0 while the connect is with the connector: the slot is
  // connecting, its block holds no socket, and poll leaves it alone until
  // the connector's report for this ticket gives the socket back.
  std::uint64_t connect_ticket;
};

// The only writer of a slot's state.  Any state but connecting gives up
// a connect left with the connector: its report is then closed, not
// adopted.
void set_state(transfer_slot& slot, slot_state next);

// Most bytes of a body held in memory, unless the page limit is set
// higher.  A page is held, scanned and copied whole in memory; an endless
// or hostile body held without a bound would take all the memory there is
// and end the crawl for every other link.  64 MiB is far past any real
// page and leaves room for the copies the scan makes of it.
inline constexpr int held_body_bound = 64 * 1024 * 1024;

// Body chunk size of a slot in the body phase.
inline constexpr int slot_chunk_size = 65535;
// Longest wait of a poll step, in milliseconds.
inline constexpr int poll_wait_ms = 1500;
// Seconds of body time after which the rate is checked.
inline constexpr int rate_check_seconds = 15;

// start_transfer's answer when no socket could be made for now.
inline constexpr int start_no_descriptor = -2;

// count free slots (zero-filled, socket -1, location at their own buffer).
// Null when the memory cannot be had.
[[nodiscard]] std::unique_ptr<transfer_slot[]> make_slot_array(int count);

// Claims the first free slot for host, path and save_name and starts the
// transfer: from the cache (cache_mode continue_mirror, the slot is
// finished at once; a stored copy that cut short is fetched again), or a
// non-blocking connection (in cache_mode update, with the conditional
// request lines of the stored copy when it is whole), or a local file.  The
// proxy, the user agent, the time-out, the minimum rate and both size
// limits come from options.  Returns 0 when a slot was claimed (it may
// already be finished: from the cache, or by an immediate failure with the
// reason in its block), -1 when none is free, and start_no_descriptor
// when no socket could be made for now (the process has no descriptor
// left): the slot stays free and the link is to be started again once a
// transfer has ended, not failed.  With the slot's connector set, the
// socket is made here and connected on the connector's thread (the slot
// then holds the ticket until poll_transfers takes the report).
// Blocks during the name look-up of a host not yet remembered.
[[nodiscard]] int start_transfer(transfer_slot* slots, int count, const mirror_options& options,
                                 const cache_context& cache, const char* host, const char* path,
                                 const char* save_name);

// Waits at most 1.5 seconds (or max_wait_ms, when shorter) for any
// connection to become ready, then advances every busy slot by one step;
// a second pass without waiting follows when the first did some work.
// Each pass first takes the connector's reports (the connector of the
// first slot that has one), and while connects are away its wake socket
// ends the wait too.
// Time-outs and the minimum rate are checked on the engine clock.  Length
// mismatches are written to the cache context's error log.
void poll_transfers(transfer_slot* slots, int count, const cache_context& cache,
                    int max_wait_ms = poll_wait_ms);

// The transfer of host and path on a slot of its own, waited for here
// (with the time-out of options, and at most limit_seconds): the
// one-at-a-time form (-c0) for the transfers that go through TLS, keep
// their connection or ask for compressed bodies, and with head the test of
// a refused https link (a limit reached gives -2 "Timeout While Testing").
// location receives the "Location:" value (1024 bytes).  The block owns
// nothing that is still open.
[[nodiscard]] response_block fetch_on_own_slot(const mirror_options& options,
                                               const cache_context& cache, const char* host,
                                               const char* path, char* location,
                                               bool head = false,
                                               double limit_seconds = 86400.0);

// True when a transfer of host with options goes through the HTTP/1.1
// exchange (TLS, --keep-alive or --compression) rather than HTTP/1.0.
[[nodiscard]] bool uses_http11_exchange(const mirror_options& options, const char* host);

// Closes the kept connections of every host with no transfer running in
// slots: the crawl calls it when no link waits to be started, so that a
// host done with keeps no connection open.
void close_idle_connections(const cache_context& cache, const transfer_slot* slots, int count);

// Closes and frees everything slot index holds and frees it.  Returns 0.
int slot_release(transfer_slot* slots, int index);

// Index of the first busy or finished slot for host (letter case ignored)
// and path (exact), or -1.
[[nodiscard]] int find_slot(const transfer_slot* slots, int count, const char* host,
                            const char* path);

// Number of slots whose transfer is still running.
[[nodiscard]] int count_busy_slots(const transfer_slot* slots, int count);

// 1 when size (above 0) passes the limit for content_type: the HTML limit
// for exactly "text/html", the other limit for anything else; limits of 0
// or less never apply.  0 otherwise.
[[nodiscard]] int exceeds_size_limit(int size, int max_html, int max_other,
                                     const char* content_type);

// Ends every running transfer at once, for a crawl that stops before they
// end: each becomes finished with "Receive Time Out" (-2), and a body that
// was going straight to its save file is removed, so that no cut copy
// stays under the document's name.
void cut_transfers(transfer_slot* slots, int count);

// Cancels every running and finished slot of host (letter case ignored)
// with "Link Cancelled by host control" (-2), logging each one when
// log_detail is debug.  Free slots are left alone.
void cancel_host_slots(const mirror_options& options, transfer_slot* slots, int count,
                       const char* host);

// What a host may see of slots[0..count-1], one row per slot in slot
// order, written over rows (whose room is kept from call to call).  The
// rows point into the slots' save names and are valid while the slots
// are unchanged.
void describe_slots(const transfer_slot* slots, int count, std::vector<transfer_progress>& rows);

// Flag bits for the status words.
inline constexpr int slot_status_running = 1;
inline constexpr int slot_status_finished = 2;

// Appends the status words of slot index to text (256 bytes): "CONNECT ",
// "INFOS ", "WAIT " for running transfers (flag 1), "READY " or "ERROR "
// for finished ones (flag 2), followed by "\"host/path\" size length " where
// the address is shown.  Nothing for a free slot.
void slot_status_line(const transfer_slot* slots, int index, int flags, char* text);

// Writes the status line of a slot that is not free, ended by "\r\n", to
// report.
void write_slot_status(const transfer_slot* slots, int index, int flags, std::FILE* report);

}  // namespace corvane
