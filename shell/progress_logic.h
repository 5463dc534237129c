// What the progress window shows, decided without a window.
//
// The refresh call-back reads the engine's transfer slots and fills ten
// rows, five figures, ten bars and a caption.  The choices are made here:
// which slots fill which rows, how a long save name is shortened, the
// transfer rate, when a redraw is due, the bar of the waiting mode, and the
// answers of the link question.  The dialog classes only copy the results
// into their controls.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace quenwick {

// The part of a transfer slot the window shows.  state follows the
// engine's slot states: -1 free, 0 finished, 1..98 receiving the body,
// 99 reading the response headers, 100 connecting.
struct slot_view {
  int state = -1;
  std::string_view save_name;
  int status_code = 0;
  long long size = 0;
  long long content_length = 0;  // -1 or 0 when the server sent none
};

inline constexpr int progress_rows = 10;

struct progress_line {
  std::string state_text;  // "...", "(i)", "*-->?", "OK", "!" or empty
  std::string name;
  long long bytes = 0;
  long long total = 0;
};

using progress_rows_t = std::array<progress_line, progress_rows>;

// A save name of 32 characters or more becomes its first 14 characters,
// "..", and its last 14; shorter names stay whole.
std::string shorten_name(std::string_view name);

// Rows in three passes over the slots: receiving, then reading headers or
// connecting, then finished; free slots never show; at most ten rows.
progress_rows_t select_rows(std::span<const slot_view> slots);

// Bytes per second, integer division; 0 below one second.
long long transfer_rate(long long bytes, int seconds);

// Milliseconds since local midnight, from the local clock.
double now_ms_since_midnight();

// True when a redraw is due at now (250 ms or more since last_refresh, or
// the clock passed midnight); then last_refresh becomes now.
bool refresh_due(double now, double& last_refresh);

// Milliseconds left until the redraw after last_refresh is due (0 when
// due already), for waiting on window events without spinning.
int ms_until_refresh(double now, double last_refresh);

struct bar_setting {
  int maximum = 0;
  int position = 0;
};

// A row's bar: range 0..total, position bytes.  An unknown length (0 or
// -1) gives an empty bar; values are held inside the range and inside int.
bar_setting row_bar(long long bytes, long long total);

// The waiting-mode bar.  The first call fixes initial_wait (when it is -1)
// to seconds; the bar runs from 0 to initial_wait and shows the time waited.
bar_setting waiting_bar(int& initial_wait, int seconds);

// The window caption.
std::string progress_caption(bool waiting, bool minimised, long long bytes, int seconds);

// The text of a figure box ("%d" of the value).
std::string figure_text(long long value);

// How the link dialog was closed.
enum class link_button { ok, skip_all, closed };

// The answer of the link dialog.  selected is the radio row chosen (-1 for
// none); remembered is the row stored at the last "Ok", which "Ok" updates
// and which answers a dialog closed otherwise.
const char* link_answer(link_button how, int selected, int& remembered);

// The closing dialog's line about how the run ended: its status (what
// session::run returned) and a short text for it, the same outcome a
// script reads from the console program's exit status.
std::string outcome_text(int status);

}  // namespace quenwick
