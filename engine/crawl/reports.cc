// The statistics and tracking report files.
#include "engine/crawl/reports.h"

#include "engine/common/paths.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/slots.h"

namespace corvane {

namespace {

// A failed open comes back as an empty handle, the same state as a report not asked for, so
// report_step needs only one test for both.
unique_file open_report(made_directories& made, const char* log_path, const char* name,
                        const char* header) {
  unique_file file(open_for_write(made, join_path(log_path, name).c_str()));
  if (file) {
    std::fputs(header, file.get());
    // Puts the header in the file now; the next flush comes only with the first report.
    std::fflush(file.get());
  }
  return file;
}

}  // namespace

void open_reports(made_directories& made, report_state& state, const mirror_options& options) {
  if (options.stats_report) {
    state.stats = open_report(made, options.log_path, "lkv-stats.txt",
                              "Corvane statistics report, every minutes\r\n\r\n");
  }
  if (options.track_report) {
    state.track = open_report(made, options.log_path, "lkv-track.txt",
                              "Corvane tracking report, every minutes\r\n\r\n");
  }
}

// The byte and link baselines are left alone, so the next statistics line still counts from the
// previous one.
void start_report_timers(report_state& state, double start_time) {
  state.report_time = start_time;
  state.screen_time = start_time;
  state.control_time = start_time;
}

// The emptied handles make any later report_step return at its first test.
void close_reports(report_state& state) {
  state.stats.reset();
  state.track.reset();
}

long long elapsed_for_rate(double start_time, double now) {
  const double elapsed = now - start_time;
  // The negated test also sends a NaN here, keeping it from the cast below.
  if (!(elapsed >= 1.0)) return 1;  // also catches a clock that went back
  return static_cast<long long>(elapsed);
}

long long rate_since(long long bytes, double start_time, double now) {
  // Both steps drop fractions: 1500 bytes over 2.9 seconds give 1500 / 2 = 750.
  return bytes / elapsed_for_rate(start_time, now);
}

void report_step(report_state& state, const crawl_progress& progress) {
  if (!state.stats && !state.track) return;
  const double now = engine_clock();
  const double since = now - state.report_time;
  if (!(since >= report_interval_seconds)) return;
  // At least 60 after the test above, so the rate's division is never by zero; 9000 new bytes in
  // 90.7 seconds show as 100.
  const long long seconds = static_cast<long long>(since);
  if (std::FILE* stats = state.stats.get()) {
    log_stamp(stats);
    std::fprintf(stats, "Rate= %lld (/%lld) \tNewLinks= %d (/%d)\r\n",
                 (progress.bytes_overall - state.report_bytes) / seconds, progress.bytes_overall,
                 progress.link_count - state.report_links, progress.link_count);
    std::fflush(stats);
    state.report_bytes = progress.bytes_overall;
    state.report_links = progress.link_count;
  }
  if (std::FILE* track = state.track.get()) {
    log_stamp(track);
    std::fputs("\r\n", track);
    // A null slot array ends the loop at once, leaving a block with just its stamp and line ends.
    for (int i = 0; progress.slots && i < progress.slot_count; ++i) {
      write_slot_status(progress.slots, i, slot_status_running | slot_status_finished, track);
    }
    std::fputs("\r\n", track);
    std::fflush(track);
  }
  // Counts from now, not from the missed due time: a report made at 75 puts the next at 135 or
  // later.
  state.report_time = now;
}

}  // namespace corvane
