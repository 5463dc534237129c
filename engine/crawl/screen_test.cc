// The screen display: slot lines with their bars, and whole redraws.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/crawl/report_test_support.h"
#include "engine/crawl/screen.h"

namespace corvane {
namespace {

using testing::fill_slot;
using testing::manual_clock;
using testing::read_stream;

TEST(Screen, SlotLines) {
  const struct {
    slot_state state;
    // The first path has 20 characters and loses its first four; the one of exactly 16 is neither
    // cut nor padded.
    const char* path;
    int size, content_length;
    const char* line;
  } rows[] = {
      {slot_state::receiving, "/abcdefghijklmnopqrs", 350, 1000, "defghijklmnopqrs : [***-------]"},
      {slot_state::receiving, "/a.gi", 0, 1000, "           /a.gi : [----------]"},
      {slot_state::receiving, "/sixteen-chars.x", 1000, 1000, "/sixteen-chars.x : [**********]"},
      {slot_state::receiving, "/x", 999, 1000, "              /x : [*********-]"},
      {slot_state::receiving, "/x", 2500, 1000, "              /x : [**********]"},  // more than announced
      {slot_state::reading_headers, "/x", 4321, -1, "              /x : [4321]"},
      {slot_state::connecting, "/x", 0, 0, "              /x : [0]"},
      {slot_state::finished, "/", 12, 12, "               / : [**********]"},
      {slot_state::free, "/left-over", 5, 10, ""},
  };
  auto slots = make_slot_array(1);
  ASSERT_NE(slots, nullptr);
  for (const auto& r : rows) {
    // One slot serves all rows. The last row fills in a path and sizes but is free, which shows
    // that the state alone empties the line.
    fill_slot(slots[0], r.state, "www.a.com", r.path, r.size, r.content_length);
    char line[64];
    screen_slot_line(slots[0], line, sizeof line);
    EXPECT_STREQ(line, r.line) << "path '" << r.path << "' " << r.size << " of "
                               << r.content_length;
  }
}

TEST(Screen, RedrawOncePerSecond) {
  manual_clock clock(50);
  auto slots = make_slot_array(3);
  ASSERT_NE(slots, nullptr);
  fill_slot(slots[0], slot_state::receiving, "www.a.com", "/a.gi", 350, 1000);
  // Slot 1 stays free between the two filled slots and must appear as a blank line. The length of
  // -1 here asks for the byte count instead of a bar.
  fill_slot(slots[2], slot_state::receiving, "www.a.com", "/b", 77, -1);
  crawl_progress progress;
  progress.slots = slots.get();
  progress.slot_count = 3;
  progress.bytes_overall = 9000;
  progress.start_time = 50;
  mirror_options options;
  options.screen_display = 1;
  report_state state;
  // Starts the screen's timer at 50, so the first redraw is due at 51 and not at the first call.
  start_report_timers(state, 50);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  clock.set(50.9);
  screen_step(state, progress, options, out);
  EXPECT_EQ(read_stream(out), "");
  // Three seconds after the start: 9000 / 3 = 3000 B/sec. The time missed since 51 brings one
  // redraw, not several.
  clock.set(53);
  screen_step(state, progress, options, out);
  const std::string screen =
      "\033[m\033[2J\033[1;1fRate=3000 B/sec\n"
      "           /a.gi : [***-------]\n"
      "\n"
      "              /b : [77]\n";
  EXPECT_EQ(read_stream(out), screen);
  clock.set(53.5);
  screen_step(state, progress, options, out);
  // The comparison covers everything written to the stream so far, so a second redraw would show
  // up as extra text after the first.
  EXPECT_EQ(read_stream(out), screen);

  options.screen_display = 0;
  // Seven seconds after the last redraw one would be due, so only the cleared option can hold it
  // back.
  clock.set(60);
  screen_step(state, progress, options, out);
  EXPECT_EQ(read_stream(out), screen);
  std::fclose(out);
}

TEST(Screen, AtMostNinetyNineSlots) {
  manual_clock clock(10);
  // Every slot is free and gives an empty line, so the line ends after the rate line count the
  // slots shown: 99 of 120.
  auto slots = make_slot_array(120);
  ASSERT_NE(slots, nullptr);
  crawl_progress progress;
  progress.slots = slots.get();
  progress.slot_count = 120;
  progress.start_time = 0;
  mirror_options options;
  options.screen_display = 1;
  report_state state;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // The timers were not started here; the redraw relies on the new state's screen time lying at
  // least a second before 10.
  screen_step(state, progress, options, out);
  const std::string text = read_stream(out);
  EXPECT_EQ(text, "\033[m\033[2J\033[1;1fRate=0 B/sec\n" + std::string(99, '\n'));
  std::fclose(out);
}

}  // namespace
}  // namespace corvane
