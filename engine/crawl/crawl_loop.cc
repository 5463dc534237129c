// run_mirror: the set-up of a crawl, the walk over the link table and the
// end of the crawl.
#include "engine/crawl/crawl_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <utility>

#include "engine/common/descriptors.h"
#include "engine/common/failure_places.h"
#include "engine/common/files.h"
#include "engine/common/paths.h"
#include "engine/common/text.h"
#include "engine/crawl/cache_rotation.h"
#include "engine/crawl/control.h"
#include "engine/crawl/crawl_log.h"
#include "engine/crawl/crawl_state.h"
#include "engine/crawl/finished.h"
#include "engine/crawl/manners.h"
#include "engine/crawl/reports.h"
#include "engine/crawl/screen.h"
#include "engine/crawl/start_page.h"
#include "engine/crawl/start_wait.h"
#include "engine/record/shell_hooks.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/connection.h"
#include "engine/transfer/dates.h"
#include "engine/transfer/outcomes.h"

namespace corvane {
namespace {

void panic_memory(int place) { std::printf("PANIC! : Not enough memory [%d]\n", place); }

// The response of the start page: entry 0's body is the generated page,
// which now belongs to the response.
void take_start_page(crawl_state& s) {
  response_block& r = s.response;
  r.status_code = 200;
  copy_text(r.message, "OK");
  copy_text(r.content_type, "text/html");
  r.size = static_cast<int>(s.start_page_length);
  r.body = std::move(s.start_page);
}

// Moves the finished block of slot index into the current response: the
// body now belongs to the crawl, and the slot is released.  A finished
// slot has closed its connection and files.
void take_slot_response(crawl_state& s, int index) {
  transfer_slot& slot = s.slots.data()[index];
  response_block& r = s.response;
  r = std::move(slot.block);
  slot.block.size = 0;
  copy_text(s.location, slot.location_buffer);
  r.location = s.location;
  (void)slot_release(s.slots.data(), index);
}

// The bytes shown to the host: saved so far, plus what the running
// transfers have received.
long long byte_total(const crawl_state& s) {
  long long total = s.bytes_overall;
  const transfer_slot* slots = s.slots.data();
  for (int i = 0; i < s.slots.count(); ++i) {
    const int state = static_cast<int>(slots[i].state);
    if (state >= 1 && state <= 98) total += slots[i].block.size;
  }
  return total;
}

// What the report, control and screen steps read of the crawl, with the
// slot of the entry being waited for (-1 when there is none).
crawl_progress progress_of(const crawl_state& s, int current_slot) {
  crawl_progress p;
  p.slots = s.slots.data();
  p.slot_count = s.slots.count();
  p.current_slot = current_slot;
  p.link_count = s.table->count;
  p.bytes_overall = s.bytes_overall;
  p.start_time = s.start_time;
  p.accept = &s.accept_filters;
  p.refuse = &s.refuse_filters;
  return p;
}

int elapsed_seconds(const crawl_state& s) {
  const double e = engine_clock() - s.start_time;
  return e > 0 && e < INT_MAX ? static_cast<int>(e) : 0;
}

// Is entry i one the walk may start a transfer for in the current pass?
bool eligible_ahead(const crawl_state& s, const link_entry& e) {
  return (e.depth == -1) == (s.second_pass == 1) && e.address[0] != '!';
}

// A file that could not be written stops the crawl (a full disk, a
// read-only directory, a symbolic link refused): said once, here, on the
// error log and the screen.  true when the crawl is to stop.
bool file_failed(crawl_state& s) {
  take_page_saves(s, false);
  const file_failure* failure = s.memory.directories.failure();
  if (!failure) return false;
  if (!s.file_error) {
    s.file_error = true;
    const std::string text = failure->text();
    crawl_line(s.options, s.options.error_log, false, "Error: %s\r\n", text.c_str());
    if (s.options.error_log) std::fflush(s.options.error_log);
    std::printf("Error: %s\n", text.c_str());
  }
  return true;
}

// Control mode's step, with the slot of the entry being waited for (-1
// when it has none).  false when "K!" stops the crawl at once (stop_now is
// then set).
bool control_after_poll(crawl_state& s, int index) {
  const control_result control = control_step(s.memory.directories, s.reports,
                                              progress_of(s, index), s.options, stdin, stdout);
  if (control == control_result::exit_asked) s.exit_requested = true;
  // Answers the controlling program never got are lost output.
  if (s.reports.output_failed) s.file_error = true;
  if (control == control_result::stop_now) {
    // Stop at once: the slots and everything else go with the crawl state.
    s.stop_now = true;
    return false;
  }
  return true;
}

// The reports, the host's refresh and control mode after a poll step, with
// the slot of the entry being waited for (-1 when it has none yet).  false
// when "K!" stops the crawl at once (stop_now is then set).
bool after_poll(crawl_state& s, int index) {
  if (file_failed(s)) return false;
  transfer_slot* slots = s.slots.data();
  const int slot_count = s.slots.count();
  report_step(s.reports, progress_of(s, index));
  describe_slots(slots, slot_count, s.progress_rows);
  progress_snapshot progress;
  progress.transfers = s.progress_rows.data();
  progress.transfer_count = slot_count;
  progress.link_count = s.table->count;
  progress.byte_total = byte_total(s);
  progress.elapsed_seconds = elapsed_seconds(s);
  progress.active = count_busy_slots(slots, slot_count);
  if (s.host.refresh(progress) == 0) {
    s.exit_requested = true;
  }
  return control_after_poll(s, index);
}

bool past_time_limit(const crawl_state& s) {
  return s.options.max_time >= 1 && engine_clock() - s.start_time > s.options.max_time;
}

// Must the crawl stop waiting now?  The host's stop request and the time
// limit end every wait at once: a transfer that drips one byte at a time
// would otherwise hold the crawl as long as its server likes.  The running
// transfers are cut, and the walk ends with the limit's message.
bool cut_short(crawl_state& s) {
  const bool late = past_time_limit(s);
  if (!late && !s.host.stop_requested()) return false;
  // A start address cut by the time limit did not arrive in time.
  if (late) s.failure = failure_kind::network;
  cut_transfers(s.slots.data(), s.slots.count());
  s.waits_cut = true;
  return true;
}

// Starts the current entry's transfer.  When no socket can be made for now
// the other transfers hold every descriptor: they are polled until one
// ends and the start is tried again, so that the link waits instead of
// failing.  Returns start_transfer's last answer (start_no_descriptor when
// no other transfer was left to wait for, or the wait was cut).
int start_current(crawl_state& s, const link_entry& entry) {
  transfer_slot* slots = s.slots.data();
  const int slot_count = s.slots.count();
  for (;;) {
    const int started = start_transfer(slots, slot_count, s.options, s.cache, entry.address,
                                       entry.path, entry.save_name);
    if (started != start_no_descriptor) return started;
    const int busy = count_busy_slots(slots, slot_count);
    if (busy == 0) return started;
    // Each round ends when a transfer ends, is given up by its time-out,
    // or at a stop: the wait is as bounded as the transfers themselves.
    while (count_busy_slots(slots, slot_count) >= busy) {
      if (cut_short(s)) return started;
      poll_transfers(slots, slot_count, s.cache);
      if (!after_poll(s, -1)) return started;
    }
  }
}

// The current entry's transfer could not be started.  Without a socket
// and no transfer left to wait for, it fails as a socket that could not be
// made, handled as every failure is.
void report_no_start(crawl_state& s, int started, const link_entry& entry) {
  if (started == start_no_descriptor) {
    s.response.status_code = status_failed;
    copy_text(s.response.message, msg_no_socket);
    return;
  }
  std::printf("PANIC! : Crash adding error, unexpected error found.. [%d]\n", place_start_failed);
  crawl_line(s.options, s.options.error_log, true, "Unexpected backing error at %s in file %s\r\n",
             entry.address, entry.path);
}

// The current entry's response through the slots: its transfer started if
// need be, transfers started ahead of it, and the wait with the poll step.
void fetch_through_slots(crawl_state& s) {
  const link_entry& entry = *s.table->entries[s.current];
  transfer_slot* slots = s.slots.data();
  const int slot_count = s.slots.count();
  if (find_slot(slots, slot_count, entry.address, entry.path) < 0) {
    const int started = start_current(s, entry);
    if (s.waits_cut || s.stop_now) return;
    if (started != 0) report_no_start(s, started, entry);
  }
  int free_sockets = s.options.sockets - count_busy_slots(slots, slot_count);
  int i = std::max(s.ahead_cursor, s.current + 1);
  for (; i < s.table->count && free_sockets > 0; ++i) {
    const link_entry& ahead = *s.table->entries[i];
    if (!eligible_ahead(s, ahead)) continue;
    if (find_slot(slots, slot_count, ahead.address, ahead.path) >= 0) continue;
    if (start_transfer(slots, slot_count, s.options, s.cache, ahead.address, ahead.path,
                       ahead.save_name) != 0) {
      // No slot free: this entry is the first one still to start.
      free_sockets = 0;
      break;
    }
    --free_sockets;
  }
  s.ahead_cursor = i;
  if (i >= s.table->count) close_idle_connections(s.cache, slots, slot_count);

  const int index = find_slot(slots, slot_count, entry.address, entry.path);
  if (index < 0) return;  // the response stays empty; the handling reports it
  // Each poll step ends within the 1.5-second select limit or when a slot's
  // time-out fires, so the wait ends when the server answers, is given up
  // or the host asks to stop at a later step.
  while (static_cast<int>(slots[index].state) > 0) {
    if (cut_short(s)) return;
    poll_transfers(slots, slot_count, s.cache);
    if (!after_poll(s, index)) return;
  }
  take_slot_response(s, index);
  screen_step(s.reports, progress_of(s, -1), s.options, stdout);
}

// Slots the start-ahead step leaves free under the manners: the current
// entry's transfer and its host's robots.txt must always find one, or the
// walk would wait for transfers of entries it only takes later.
constexpr int manners_slot_reserve = 2;
// Entries the start-ahead step looks at in one go under the manners, so
// that a long run of entries whose server must wait costs a bounded step.
constexpr int manners_ahead_window = 4096;

int free_slot_count(const transfer_slot* slots, int count) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += slots[i].state == slot_state::free ? 1 : 0;
  return n;
}

void log_manners_refusal(const crawl_state& s, const link_entry& e, manners_verdict verdict) {
  log_link_line(s.options, link_detail,
                verdict == manners_verdict::refused
                    ? "robots.txt forbidden link: at %s file %s\r\n"
                    : "robots.txt unavailable, link held back: at %s file %s\r\n",
                e.address, e.path);
}

// The start-ahead step under the manners: every entry after the current
// one that may go now is started (and a robots.txt fetch for a host not
// yet known), as long as sockets are free.  Entries that must wait are
// passed over, so that other servers' entries go on meanwhile; the cursor
// stays at the first of them.  Entries refused or held back stay behind
// for the walk, which logs them.  Returns the earliest time at which the
// wait of a passed-over entry's server runs out (manners_never if none).
double start_ahead_politely(crawl_state& s, double now) {
  transfer_slot* slots = s.slots.data();
  const int slot_count = s.slots.count();
  int free_sockets = s.options.sockets - count_busy_slots(slots, slot_count);
  int free_slots = free_slot_count(slots, slot_count);
  const robots_starter starter{slots, slot_count, &s.options, &s.cache, &free_sockets};
  double ready_at = manners_never;
  int first_waiting = -1;
  int i = std::max(s.ahead_cursor, s.current + 1);
  const int end = s.table->count - i > manners_ahead_window ? i + manners_ahead_window
                                                            : s.table->count;
  for (; i < end && free_sockets > 0 && free_slots > manners_slot_reserve; ++i) {
    const link_entry& ahead = *s.table->entries[i];
    if (!eligible_ahead(s, ahead)) continue;
    if (find_slot(slots, slot_count, ahead.address, ahead.path) >= 0) continue;
    const int sockets_before = free_sockets;
    const manners_answer answer = s.manners.decide(ahead.address, ahead.path, now, starter);
    if (free_sockets != sockets_before) --free_slots;  // a robots.txt fetch took one
    if (answer.verdict == manners_verdict::wait) {
      ready_at = std::min(ready_at, answer.ready_at);
      if (first_waiting < 0) first_waiting = i;
      continue;
    }
    if (answer.verdict != manners_verdict::go) continue;
    if (start_transfer(slots, slot_count, s.options, s.cache, ahead.address, ahead.path,
                       ahead.save_name) != 0) {
      break;
    }
    s.manners.started(ahead.address, engine_clock());
    --free_sockets;
    --free_slots;
  }
  s.ahead_cursor = first_waiting >= 0 ? first_waiting : i;
  if (first_waiting < 0 && i >= s.table->count) close_idle_connections(s.cache, slots, slot_count);
  return ready_at;
}

// Milliseconds until time at (on the engine clock), rounded up, within the
// poll step's limit.
int wait_until_ms(double at) {
  const double left = at - engine_clock();
  if (left >= poll_wait_ms / 1000.0) return poll_wait_ms;
  return left > 0 ? static_cast<int>(std::ceil(left * 1000)) : 0;
}

enum class polite_fetch { fetched, refused };

// The current entry's response through the slots under the manners: its
// transfer starts once its host's robots.txt allows it and its server's
// wait has run out, transfers of other entries start meanwhile, and the
// wait step wakes when a socket is ready or a wait runs out.  refused when
// robots.txt refuses the entry or was not had (logged here; the entry is
// never requested).
polite_fetch fetch_politely(crawl_state& s) {
  const link_entry& entry = *s.table->entries[s.current];
  transfer_slot* slots = s.slots.data();
  const int slot_count = s.slots.count();
  bool started = find_slot(slots, slot_count, entry.address, entry.path) >= 0;
  // The start-ahead step looks again only when something changed: a slot
  // finished, a robots.txt was answered or a server's wait ran out.
  double rescan_at = 0;
  int busy_after_scan = -1;
  // Each round waits on the sockets or the time, at most 1.5 seconds, and
  // the current entry's transfer has its time-out, so the loop ends when
  // the server answers, is given up or the host asks to stop.
  for (;;) {
    const double now = engine_clock();
    const bool answered = s.manners.take_answers(slots, slot_count, s.options) > 0;
    double ready_at = manners_never;
    if (!started) {
      // The current entry's robots.txt does not wait for a free socket.
      int room = slot_count;
      const robots_starter starter{slots, slot_count, &s.options, &s.cache, &room};
      const manners_answer answer = s.manners.decide(entry.address, entry.path, now, starter);
      if (answer.verdict == manners_verdict::refused ||
          answer.verdict == manners_verdict::held_back) {
        log_manners_refusal(s, entry, answer.verdict);
        return polite_fetch::refused;
      }
      if (answer.verdict == manners_verdict::go) {
        const int start = start_current(s, entry);
        if (s.waits_cut || s.stop_now) return polite_fetch::fetched;
        if (start != 0) report_no_start(s, start, entry);
        s.manners.started(entry.address, engine_clock());
        started = true;
      } else {
        ready_at = answer.ready_at;
      }
    }
    if (answered || now >= rescan_at || count_busy_slots(slots, slot_count) != busy_after_scan) {
      rescan_at = start_ahead_politely(s, now);
      busy_after_scan = count_busy_slots(slots, slot_count);
    }
    ready_at = std::min(ready_at, rescan_at);
    int index = -1;
    if (started) {
      index = find_slot(slots, slot_count, entry.address, entry.path);
      if (index < 0) return polite_fetch::fetched;  // the response stays empty; reported
      if (static_cast<int>(slots[index].state) <= 0) {
        take_slot_response(s, index);
        screen_step(s.reports, progress_of(s, -1), s.options, stdout);
        return polite_fetch::fetched;
      }
    }
    if (s.manners.answers_waiting(slots, slot_count)) continue;
    if (cut_short(s)) return polite_fetch::fetched;
    if (count_busy_slots(slots, slot_count) > 0) {
      poll_transfers(slots, slot_count, s.cache, wait_until_ms(ready_at));
    } else {
      // No socket to watch: only time lets an entry start.
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_until_ms(ready_at)));
    }
    if (!after_poll(s, index)) return polite_fetch::fetched;
  }
}

// Does the present pass leave entry i to the other one (pages first,
// priority.html_first: the first pass leaves the entries of depth -1, the
// second the others)?
bool left_to_other_pass(const crawl_state& s, int i) {
  if (!s.options.priority.html_first) return false;
  const bool deferred = s.table->entries[i]->depth == -1;
  return s.second_pass ? !deferred : deferred;
}

// Moves current past the entries the present pass does not take, and
// starts the second pass of the pages-first mode at the end of the first.
void next_entry(crawl_state& s) {
  ++s.current;
  if (!s.options.priority.html_first) return;
  while (s.current < s.table->count && left_to_other_pass(s, s.current)) ++s.current;
  if (s.second_pass == 0 && s.current >= s.table->count) {
    if (s.options.log_detail >= detail_level::debug) {
      crawl_line(s.options, s.options.log, false, "\r\nNow getting non-html files...\r\n");
    }
    s.second_pass = 1;
    s.ahead_cursor = 0;
    s.current = 0;
    while (s.current < s.table->count && s.table->entries[s.current]->depth != -1) {
      ++s.current;
    }
  }
}

// The limits, in their order.  true when the walk is to end.
bool limit_reached(crawl_state& s) {
  if (s.options.max_total_bytes > 0 && s.bytes_overall >= s.options.max_total_bytes) {
    crawl_line(s.options, s.options.error_log, false,
               "More than %d bytes have been transfered.. giving up\r\n",
               s.options.max_total_bytes);
    return true;
  }
  if (past_time_limit(s)) {
    crawl_line(s.options, s.options.error_log, false, "More than %d second passed.. giving up\r\n",
               s.options.max_time);
    return true;
  }
  if (s.exit_requested || s.host.stop_requested()) {
    s.user_stop = true;
    crawl_line(s.options, s.options.error_log, false, "Exit requested by shell or user\r\n");
    return true;
  }
  return false;
}

// Descriptors kept free of transfers: the page being saved and the
// directories made for it, the name look-ups, the index and the reports.
constexpr int descriptor_reserve = 16;

// Fits the transfers to the descriptor limit, once the logs, the cache
// and the reports are open: each transfer may hold a socket and its save
// file.  With room besides for the few connections waiting to be closed,
// those are closed by a thread of their own; with room also for the
// connector's wake pair and for one more socket per transfer (a transfer
// ended while its connect was with the connector starts again before the
// old socket comes back to be closed), the connects are made by a thread
// of their own too.  Else each close and connect is made at once, as the
// count of transfers assumes, and when even the transfers do not fit they
// are lowered (said in the log).
void fit_to_descriptors(crawl_state& s) {
  if (s.options.sockets < 1 || s.slots.count() == 0) return;
  const int needed = 2 * s.options.sockets + descriptor_reserve;
  const int with_closer = needed + static_cast<int>(socket_closer::queue_limit);
  const int with_connector = with_closer + socket_connector::own_descriptors + s.options.sockets;
  const int left = descriptors_left(with_connector);
  if (left >= with_closer) {
    s.closer = std::make_unique<socket_closer>();
    if (left >= with_connector) {
      // At most one connect per running transfer is with the connector.
      s.connector = std::make_unique<socket_connector>(static_cast<std::size_t>(s.options.sockets));
    }
    transfer_slot* slots = s.slots.data();
    for (int i = 0; i < s.slots.count(); ++i) {
      slots[i].closer = s.closer.get();
      slots[i].connector = s.connector.get();
    }
    return;
  }
  const int room = std::max(1, (left - descriptor_reserve) / 2);
  if (room >= s.options.sockets) return;
  crawl_line(s.options, s.options.log, false,
             "Only %d connections at once (of %d asked): the process may open %d more files\r\n",
             room, s.options.sockets, left);
  s.options.sockets = room;
}

// The set-up up to the walk.  false after a fatal failure (reported).
bool set_up(crawl_state& s, const char* url_list) {
  s.start_time = engine_clock();
  // Nothing below the mirror and log directories is reached through a
  // symbolic link.
  s.memory.directories.set_roots(s.options.mirror_path, s.options.log_path);
  s.cache.cache_mode = s.options.cache_mode;
  s.cache.error_log = s.options.error_log;

  if (!s.accept_filters.allocate(s.options.max_filters) ||
      !s.refuse_filters.allocate(s.options.max_filters)) {
    panic_memory(place_filter_lists);
    return false;
  }
  s.table = create_table(s.options.max_links);
  if (!s.table) return false;

  s.start_page = allocate_body(start_page_size);
  if (!s.start_page) {
    panic_memory(place_start_page_buffer);
    return false;
  }
  add_url_list_filters(url_list, s.accept_filters, s.refuse_filters, s.options.refuse_by_default);
  s.start_page_length = build_start_page(url_list, s.start_page.get(), start_page_size, s.options);

  link_entry* root = append_entry(*s.table, "primary", "/primary", "primary.html", nullptr);
  if (!root) {
    report_table_memory_failure(place_start_page, s.options.error_log);
    flush_if_asked(s.options);
    return false;
  }
  // The start page is one level above the start addresses.
  root->depth = s.max_depth < INT_MAX ? s.max_depth + 1 : INT_MAX;
  root->retries_left = s.options.retries;
  root->scope_root = 0;
  root->referrer = 0;
  s.table->count = 1;

  if (s.options.cache_mode != cache_use::none) {
    char date[date_text_size];
    http_date_now(date);
    open_crawl_cache(s.cache, s.options.log_path, date);
  }
  if (s.options.sockets >= 1) {
    long long bytes = 0;
    if (!s.slots.allocate(s.options.sockets, bytes)) {
      crawl_line(s.options, s.options.error_log, false,
                 "Not enough memory, can not allocate %lld bytes\r\n", bytes);
      return false;
    }
  }
  open_reports(s.memory.directories, s.reports, s.options);
  start_report_timers(s.reports, s.start_time);
  fit_to_descriptors(s);
  if (s.options.start_at >= 1) {
    describe_slots(s.slots.data(), s.slots.count(), s.progress_rows);
    if (!wait_for_start_time(s.options.start_at, s.host, s.progress_rows.data(),
                             static_cast<int>(s.progress_rows.size()))) {
      s.exit_requested = true;
    }
    s.start_time = engine_clock();
    start_report_timers(s.reports, s.start_time);
  }
  return true;
}

void write_summary(const crawl_state& s) {
  if (!s.options.log) return;
  const double now = engine_clock();
  char duration[256];
  format_duration(duration, sizeof duration, now - s.start_time);
  // The whole seconds the duration shows (at least one), as every other
  // rate of the crawl, so that the line's figures agree with each other.
  const long long rate = rate_since(s.bytes_received, s.start_time, now);
  crawl_line(s.options, s.options.log, false,
             "\r\nLKV-mirror complete in %s : %d links scanned, %d files written (%lld bytes "
             "overall) [%lld bytes received at %lld bytes/sec]\r\n",
             duration, s.table->count, s.files_written, s.bytes_overall, s.bytes_received, rate);
}

// Hands what the crawl learnt of its end to the caller whichever way the
// crawl ends.
struct outcome_report {
  outcome_report(const crawl_state& state, crawl_outcome* out) : state_(state), out_(out) {}
  outcome_report(const outcome_report&) = delete;
  outcome_report& operator=(const outcome_report&) = delete;
  ~outcome_report() {
    if (!out_) return;
    out_->fetched = state_.document_fetched;
    out_->file_error = state_.file_error;
    out_->stopped = state_.user_stop || state_.stop_now;
    out_->failed_links = state_.failed_links;
    out_->failure = state_.failure;
  }

 private:
  const crawl_state& state_;
  crawl_outcome* out_;
};

// Writes --save-cookies however the crawl ends.
class cookie_saver {
 public:
  explicit cookie_saver(crawl_state& s) : state_(s) {}
  cookie_saver(const cookie_saver&) = delete;
  cookie_saver& operator=(const cookie_saver&) = delete;
  ~cookie_saver() {
    state_.web.login().save(state_.options.error_log, static_cast<long long>(std::time(nullptr)));
  }

 private:
  crawl_state& state_;
};

int crawl(engine_host& host, session_memory& memory, const char* url_list, int max_depth,
          const mirror_options& options, crawl_outcome* outcome, warc_writer* warc) {
  // An absent list is an empty one: no start address, no filter.
  if (!url_list) url_list = "";
  crawl_state s(host, memory, options, max_depth);
  s.cache.warc = warc;
  const outcome_report report(s, outcome);
  if (!set_up(s, url_list) || file_failed(s)) return 0;
  // Blocks for the reading of the cookies and .netrc files.
  s.web.login().start(url_list, s.options.error_log, static_cast<long long>(std::time(nullptr)));
  const cookie_saver saver(s);
  // Blocks for every sitemap fetch, before the first document.
  if (s.options.sitemaps) s.sitemaps.gather(url_list, s.options, s.cache, s.manners);

  for (;;) {
    s.response = response_block{};
    s.location[0] = '\0';
    response_block& r = s.response;
    r.location = s.location;
    r.proxy_active = s.options.proxy_active;
    copy_text(r.proxy_host, s.options.proxy_host);
    r.proxy_port = s.options.proxy_port;
    r.user_agent_given = s.options.user_agent_given;
    copy_text(r.user_agent, s.options.user_agent);

    // Cancelled entries are passed over; so are, in the pages-first mode, the
    // entries behind them that belong to the other pass, which would
    // otherwise be fetched in both passes (or a page fetched again in the
    // second).
    while (s.current < s.table->count && s.table->entries[s.current]->address[0] == '!') {
      ++s.current;
      while (s.current < s.table->count && left_to_other_pass(s, s.current)) ++s.current;
    }
    if (s.current < s.table->count) {
      const link_entry& entry = *s.table->entries[s.current];
      if (s.options.log_detail >= detail_level::extra) {
        crawl_line(s.options, s.options.log, true, "wait get: at %s file %s\r\n", entry.address,
                   entry.path);
      }
      bool refused = false;
      if (s.current == 0) {
        take_start_page(s);
      } else if (s.options.sockets <= 0) {
        // The blocking fetch has no spool and carries no login's lines: an
        // archived or logged-in run takes a slot.
        const bool own_slot =
            uses_http11_exchange(s.options, entry.address) || warc || s.web.login().active();
        if (s.manners.active()) {
          // Blocks for the robots.txt exchange and the server's wait.
          const manners_answer answer = s.manners.decide_blocking(entry.address, entry.path,
                                                                  s.options, s.cache, own_slot);
          refused = answer.verdict != manners_verdict::go;
          if (refused) {
            log_manners_refusal(s, entry, answer.verdict);
          } else {
            s.manners.started(entry.address, engine_clock());
          }
        }
        // Blocks for the whole transfer; the host is not refreshed meanwhile.
        if (!refused) {
          s.response = own_slot ? fetch_on_own_slot(s.options, s.cache, entry.address, entry.path,
                                               s.location)
                           : fetch_url_blocking(s.memory.lookups, entry.address, entry.path,
                                                s.location, s.host.stop_flag());
        }
        // A stop that came during the fetch (its signal ended the blocking
        // read) leaves a cut answer: it is not handled, and the walk ends.
        if (s.host.stop_requested()) s.waits_cut = true;
        // The report files and control mode go on between blocking
        // fetches as they do between poll steps.
        report_step(s.reports, progress_of(s, -1));
        if (!control_after_poll(s, -1)) return -1;  // "K!": no summary
      } else if (s.manners.active()) {
        refused = fetch_politely(s) == polite_fetch::refused;
        if (s.stop_now) return -1;  // no summary, nothing more handled
      } else {
        fetch_through_slots(s);
        if (s.stop_now) return -1;  // no summary, nothing more handled
      }
      if (s.file_error) return 0;
      // A cut wait leaves the entry unhandled: the walk ends below, and a
      // continued run fetches it again.
      if (!refused && !s.waits_cut && handle_finished(s) == finish_result::fatal) return 0;
      if (file_failed(s)) return 0;
      if (s.options.sitemaps && !scan_sitemap_links(s)) return 0;
    } else {
      // Only cancelled entries were left: there is nothing to hand on.
      crawl_line(s.options, s.options.error_log, false, "Error Link empty\r\n");
    }

    s.response = response_block{};
    next_entry(s);
    if (limit_reached(s)) s.current = s.table->count;
    if (s.current >= s.table->count) break;
  }

  // Every page copy is on disk, or said to have failed, before the end.
  take_page_saves(s, true);
  // A crawl that never reached a page below the first level has not
  // finished its index; it is finished now so that the file is a whole page.
  s.index.finish();
  // The cache pair is closed before the end is told: its last records and
  // their close must reach the disk too.
  if (close_cache(s.cache) != 0 && s.options.cache_mode != cache_use::none) {
    s.memory.directories.note_failure(join_path(s.options.log_path, "lkv-cache/new.dat"), errno,
                                      true);
  }
  if (file_failed(s)) return 0;
  write_summary(s);
  if (s.options.log) std::fflush(s.options.log);
  if (s.options.error_log) std::fflush(s.options.error_log);
  return 1;
}

}  // namespace

int run_mirror(engine_host& host, session_memory& memory, const char* url_list, int max_depth,
               mirror_options options, crawl_outcome* outcome, warc_writer* warc) {
  if (outcome) *outcome = crawl_outcome{};
  // No exception leaves the engine: a memory failure the code did not
  // catch at its own place ends the crawl as one.
  try {
    return crawl(host, memory, url_list, max_depth, options, outcome, warc);
  } catch (const std::bad_alloc&) {
    panic_memory(place_working_text);
    return 0;
  }
}

}  // namespace corvane
