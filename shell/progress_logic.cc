/*
 * Turns transfer slots, byte counts and clock times into the texts, bars and decisions the
 * progress window needs, with no window involved. Most functions depend on their arguments alone;
 * what must last between calls, such as the time of the last refresh, the first waiting time and
 * the remembered link row, is kept by the caller and passed by reference. refresh_due and
 * ms_until_refresh apply the same 250 ms rule and have to change together.
 */
#include "shell/progress_logic.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>

#include "corvane/corvane.h"

namespace quenwick {

// A cut name has 14 + 2 + 14 = 30 characters whatever its original length, so both the host at the
// start and the file extension at the end stay readable.
std::string shorten_name(std::string_view name) {
  if (name.size() < 32) return std::string(name);
  return std::string(name.substr(0, 14)) + ".." + std::string(name.substr(name.size() - 14));
}

progress_rows_t select_rows(std::span<const slot_view> slots) {
  progress_rows_t rows;
  int used = 0;
  // Once ten rows are used, further slots are dropped silently, so the order of the passes decides
  // who is shown. The name is copied into the row, so the rows stay valid after the slots are
  // gone.
  auto fill = [&](const slot_view& s, const char* state_text) {
    if (used == progress_rows) return;
    progress_line& line = rows[used++];
    line.state_text = state_text;
    line.name = shorten_name(s.save_name);
    line.bytes = s.size;
    line.total = s.content_length;
  };
  for (const slot_view& s : slots) {
    if (s.state >= 1 && s.state <= 98) fill(s, "...");
  }
  for (const slot_view& s : slots) {
    if (s.state == 99) fill(s, "(i)");
    if (s.state == 100) fill(s, "*-->?");
  }
  // Finished slots come last and give way to active ones. Status 200 shows "OK", and another code,
  // such as 404, shows "!".
  for (const slot_view& s : slots) {
    if (s.state == 0) fill(s, s.status_code == 200 ? "OK" : "!");
  }
  return rows;
}

// The test also prevents a division by zero in the first second. 183402 bytes in 57 seconds give
// 3217.
long long transfer_rate(long long bytes, int seconds) { return seconds < 1 ? 0 : bytes / seconds; }

double now_ms_since_midnight() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The milliseconds can be taken from the epoch time because time zones differ by whole seconds.
  // 01:02:03.250 gives 3723 * 1000 + 250 = 3723250.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return (3600.0 * local.tm_hour + 60.0 * local.tm_min + local.tm_sec) * 1000.0 +
         static_cast<double>(ms);
}

bool refresh_due(double now, double& last_refresh) {
  const double diff = now - last_refresh;
  // The clock restarts at midnight, so a negative difference counts as due; otherwise a last
  // refresh at 86399900 would block redraws for almost a day.
  if (diff >= 250 || diff < 0) {
    last_refresh = now;
    return true;
  }
  return false;
}

int ms_until_refresh(double now, double last_refresh) {
  const double diff = now - last_refresh;
  if (diff >= 250 || diff < 0) return 0;
  // 100 ms after a refresh this gives 150. last_refresh is left alone; only refresh_due moves it.
  return static_cast<int>(250 - diff);
}

bar_setting row_bar(long long bytes, long long total) {
  // A maximum of 1 with position 0 draws an empty bar without dividing or showing an empty range.
  if (total <= 0) return {1, 0};
  const long long maximum = total > INT_MAX ? INT_MAX : total;
  const long long position = bytes < 0 ? 0 : (bytes > maximum ? maximum : bytes);
  return {static_cast<int>(maximum), static_cast<int>(position)};
}

bar_setting waiting_bar(int& initial_wait, int seconds) {
  // -1 marks a wait not yet measured. With 600 on the first call and 150 later, the bar goes from
  // 0 of 600 to 450 of 600.
  if (initial_wait == -1) initial_wait = seconds;
  const int position = initial_wait - seconds;
  return {initial_wait, position < 0 ? 0 : (position > initial_wait ? initial_wait : position)};
}

std::string progress_caption(bool waiting, bool minimised, long long bytes, int seconds) {
  char buf[96];
  if (waiting) {
    std::snprintf(buf, sizeof buf, minimised ? "[%d s]" : "Mirror waiting [%d seconds]", seconds);
  } else {
    std::snprintf(buf, sizeof buf, minimised ? "[%lld bytes]" : "Mirror in progress [%lld bytes]",
                  bytes);
  }
  return buf;
}

std::string figure_text(long long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", value);
  return buf;
}

const char* link_answer(link_button how, int selected, int& remembered) {
  // Row 3 ("Get this page only") answers 4: the engine has no answer 3.
  static const char* const answers[] = {"0", "1", "2", "4", "5", "6"};
  // A row outside 0 to 5, such as -1 for no choice, gives an empty answer. The texts are static,
  // so the returned pointer stays valid.
  auto by_row = [](int row) { return row >= 0 && row < 6 ? answers[row] : ""; };
  switch (how) {
    case link_button::skip_all:
      return "*";
    case link_button::ok:
      // Only "Ok" changes the remembered row. After "Ok" on row 3, a dialog closed by other means
      // answers "4" again.
      remembered = selected;
      return by_row(selected);
    case link_button::closed:
      return by_row(remembered);
  }
  return "";
}

std::string outcome_text(int status) {
  const char* text = nullptr;
  switch (status) {
    case corvane::exit_success:
      text = "the mirror was made";
      break;
    case corvane::exit_fatal:
      text = "the crawl stopped on a fatal failure, or no start address could be fetched";
      break;
    case corvane::exit_file_error:
      text = "a file could not be written (a full disk, a directory not writable)";
      break;
    case corvane::exit_network:
      text = "no start address could be reached over the network";
      break;
    case corvane::exit_certificate:
      text = "the certificate of every start address was refused";
      break;
    case corvane::exit_authentication:
      text = "every start address asked for a password";
      break;
    case corvane::exit_protocol:
      text = "every start address gave an answer that is not HTTP";
      break;
    case corvane::exit_error_answer:
      text = "every start address answered with an error, or a local file is missing";
      break;
    case corvane::exit_stopped:
      text = "the mirror was stopped before its end";
      break;
    case -1:
      text = "the settings were refused (see the messages)";
      break;
    default:
      break;
  }
  // Statuses without a text still give a line with their number.
  char line[160];
  if (text) {
    std::snprintf(line, sizeof line, "Status %d: %s.", status, text);
  } else {
    std::snprintf(line, sizeof line, "Status %d.", status);
  }
  return line;
}

}  // namespace quenwick
