// Progress reports of a crawl: the statistics and tracking report files,
// and the state that the control step and the screen display share.
//
// Besides its logs a crawl can report its progress four ways, each
// switched on by an option: a statistics report and a tracking report
// written once a minute under log_path, a control mode driven through
// standard input (control.h) and a full-screen status display
// (screen.h).  All of them are plain functions over one report_state that
// the crawl loop owns, and a crawl_progress that the loop fills with what
// they read, so that the loop calls each in one line and tests call them
// without a crawl.  Every interval is measured on engine_clock.
#pragma once

#include <cstdio>

#include "engine/common/files.h"
#include "engine/crawl/console_input.h"
#include "engine/record/mirror_options.h"

namespace corvane {

struct transfer_slot;
class filter_list;

// What the report steps read of the crawl, filled by the crawl loop just
// before each call.  Nothing here is owned; null lists count as empty.
struct crawl_progress {
  const transfer_slot* slots = nullptr;  // the slot array, or null without slots
  int slot_count = 0;
  int current_slot = -1;        // slot of the entry being waited for; -1 none
  int link_count = 0;           // entries in the link table
  long long bytes_overall = 0;  // bytes written to saved files so far
  double start_time = 0;        // engine_clock value when the crawl began
  const filter_list* accept = nullptr;
  const filter_list* refuse = nullptr;
};

// The report streams and timers of one crawl.  Owns the two report files,
// which close when the state goes (or at close_reports).  Move-only.
struct report_state {
  unique_file stats;     // "lkv-stats.txt", when asked for and created
  unique_file track;     // "lkv-track.txt", when asked for and created
  double report_time = 0;       // clock value of the last report line
  long long report_bytes = 0;   // bytes_overall at the last report line
  int report_links = 0;         // link count at the last report line
  double screen_time = 0;       // clock value of the last screen redraw
  double control_time = 0;      // clock value of the last status block
  int info_wanted = 1;          // the status block is written this step
  command_line_buffer input_line;  // control command still arriving
  bool input_ended = false;     // the control input reached its end
  bool output_failed = false;   // the control output could not be written
  int output_error = 0;         // errno of the first control write that failed
};

// Seconds between two report lines.
inline constexpr int report_interval_seconds = 60;

// Creates "lkv-stats.txt" (with stats_report) and "lkv-track.txt" (with
// track_report) under log_path and writes their headers.  A file that
// cannot be created is left out without a word: the crawl goes on without
// that report.  The files are created with made.
void open_reports(made_directories& made, report_state& state, const mirror_options& options);

// Sets every timer to start_time: at the start of the crawl and again
// after the wait for the start time of day.
void start_report_timers(report_state& state, double start_time);

// Closes both report files.
void close_reports(report_state& state);

// The whole seconds from start_time to now, at least 1, for the rates
// reported as bytes divided by elapsed seconds.  During the first second
// the rate shown is the bytes so far, as if that second had passed: it is
// never a division by zero and never more than the bytes themselves.
[[nodiscard]] long long elapsed_for_rate(double start_time, double now);

// bytes divided by elapsed_for_rate(start_time, now).
[[nodiscard]] long long rate_since(long long bytes, double start_time, double now);

// One report step (each wait of the crawl loop): once 60 whole seconds
// have passed on engine_clock since the last report, writes the
// statistics line (rate and new links since then) and the tracking block
// (a status line for every slot in use), to whichever file exists.
// Nothing happens when neither file is open.
void report_step(report_state& state, const crawl_progress& progress);

}  // namespace corvane
