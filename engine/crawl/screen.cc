// The full-screen status display.
#include "engine/crawl/screen.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/common/text.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/slots.h"

namespace corvane {

namespace {

// One width for every path keeps the brackets of all lines in the same column.
constexpr std::size_t path_columns = 16;
constexpr int bar_length = 10;
constexpr double redraw_interval = 1.0;

}  // namespace

void screen_slot_line(const transfer_slot& slot, char* text, std::size_t n) {
  // With no capacity even the terminator would not fit. Otherwise the text is made an empty string
  // first, because the append_text calls add to what is there.
  if (n == 0) return;
  text[0] = '\0';
  if (slot.state == slot_state::free) return;
  // strnlen keeps the read inside the array even if the path fills it without a terminator.
  std::string_view path(slot.path, strnlen(slot.path, sizeof slot.path));
  if (path.size() > path_columns) path = path.substr(path.size() - path_columns);
  for (std::size_t pad = path.size(); pad < path_columns; ++pad) append_text(text, n, " ");
  append_text(text, n, path);
  append_text(text, n, " : [");
  // A negative size counts as 0, so neither the bar nor the number can go below zero.
  const long long received = slot.block.size > 0 ? slot.block.size : 0;
  const long long announced = slot.block.content_length;
  // Zero and negative lengths take the other branch, which also keeps the division below from
  // dividing by zero.
  if (announced > 0) {
    // The bar counts whole tenths; a body longer than announced (the
    // server lied) still fills only the ten characters.
    long long stars = received * bar_length / announced;
    // The product is formed before the division: 999 of 1000 bytes give 9990 / 1000 = 9 stars, and
    // the tenth appears only at 1000.
    if (stars > bar_length) stars = bar_length;
    char bar[bar_length + 1];
    for (int i = 0; i < bar_length; ++i) bar[i] = i < stars ? '*' : '-';
    bar[bar_length] = '\0';
    append_text(text, n, bar);
  } else {
    char number[32];
    const int written = std::snprintf(number, sizeof number, "%lld", received);
    if (written > 0 && static_cast<std::size_t>(written) < sizeof number) {
      append_text(text, n, number);
    }
  }
  append_text(text, n, "]");
}

void screen_step(report_state& state, const crawl_progress& progress,
                 const mirror_options& options, std::FILE* output) {
  if (!options.screen_display || !output) return;
  const double now = engine_clock();
  // If the clock steps back, nothing is drawn until it is a full second past the stored time.
  if (!(now - state.screen_time >= redraw_interval)) return;
  // Storing the present time, not the old time plus one second, makes a long gap cost a single
  // redraw.
  state.screen_time = now;
  // Reset attributes, clear the screen, cursor to the top left.
  std::fputs("\033[m\033[2J", output);
  std::fputs("\033[1;1f", output);
  std::fprintf(output, "Rate=%lld B/sec\n",
               rate_since(progress.bytes_overall, progress.start_time, now));
  const int shown = progress.slots ? std::min(progress.slot_count, screen_slot_lines) : 0;
  for (int i = 0; i < shown; ++i) {
    // Room to spare: 16 path columns, 4 characters for " : [", at most 19 digits and the closing
    // bracket make 40.
    char line[64];
    screen_slot_line(progress.slots[i], line, sizeof line);
    // The line end is written for a free slot too, so each slot keeps its own row between redraws.
    std::fprintf(output, "%s\n", line);
  }
  std::fflush(output);
}

}  // namespace corvane
