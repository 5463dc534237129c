// The statistics and tracking report files, and the rate divisor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/crawl/report_test_support.h"
#include "engine/crawl/reports.h"

namespace corvane {
namespace {

using testing::fill_slot;
using testing::manual_clock;
using testing::read_file;
using testing::temp_dir;

const char stats_header[] = "Corvane statistics report, every minutes\r\n\r\n";
const char track_header[] = "Corvane tracking report, every minutes\r\n\r\n";

// A report line without its leading "%H:%M:%S " stamp; fails the test
// when the stamp is not there.
std::string unstamped(const std::string& text) {
  // The stamp fills bytes 0 to 8, so "12:34:56 Rate" leaves "Rate". The size is tested first,
  // which keeps the three index reads inside the text.
  const bool stamped = text.size() >= 9 && text[2] == ':' && text[5] == ':' && text[8] == ' ';
  EXPECT_TRUE(stamped) << "no time stamp in '" << text << "'";
  // Text without a stamp comes back whole, so the caller's comparison prints what was really
  // there.
  return stamped ? text.substr(9) : text;
}

// The report files are created under log_path, so pointing it at the temporary directory keeps
// each test's files apart.
mirror_options options_in(const temp_dir& dir, int stats, int track) {
  mirror_options options;
  copy_text(options.log_path, dir.dir());
  options.stats_report = stats;
  options.track_report = track;
  return options;
}

TEST(Reports, OpeningWritesHeadersOnlyWhenAsked) {
  const struct {
    int stats, track;
  } rows[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& r : rows) {
    // A new directory for each row: a file left by an earlier row would satisfy the exists checks
    // of a later one.
    temp_dir dir;
    made_directories made;
    report_state state;
    open_reports(made, state, options_in(dir, r.stats, r.track));
    EXPECT_EQ(state.stats != nullptr, r.stats == 1) << "stats " << r.stats << " track " << r.track;
    EXPECT_EQ(state.track != nullptr, r.track == 1) << "stats " << r.stats << " track " << r.track;
    // Closing comes before reading, so that headers still held in the stream buffers have reached
    // the files.
    close_reports(state);
    const auto stats = dir.path() / "lkv-stats.txt";
    const auto track = dir.path() / "lkv-track.txt";
    EXPECT_EQ(std::filesystem::exists(stats), r.stats == 1);
    EXPECT_EQ(std::filesystem::exists(track), r.track == 1);
    if (r.stats) {
      EXPECT_EQ(read_file(stats), stats_header);
    }
    if (r.track) {
      EXPECT_EQ(read_file(track), track_header);
    }
  }
}

TEST(Reports, FileThatCannotBeCreatedIsLeftOut) {
  temp_dir dir;
  // The unnamed stream is destroyed at the end of the statement, which closes the file before
  // open_reports meets it.
  std::ofstream(dir.path() / "plain") << "x";
  mirror_options options;
  copy_text(options.log_path, dir.dir() + "plain/");  // a file, not a directory
  options.stats_report = 1;
  options.track_report = 1;
  made_directories made;
  report_state state;
  open_reports(made, state, options);
  EXPECT_EQ(state.stats, nullptr);
  EXPECT_EQ(state.track, nullptr);
  crawl_progress progress;
  report_step(state, progress);  // nothing to write to: must not fail
}

TEST(Reports, FirstLineOnlyAfterSixtySeconds) {
  temp_dir dir;
  manual_clock clock(1000);
  auto slots = make_slot_array(3);
  ASSERT_NE(slots, nullptr);
  fill_slot(slots[0], slot_state::receiving, "www.a.com", "/a.html", 300, 1000);
  // Slot 1 is left untouched between the two filled ones; the expected slot lines below hold
  // nothing for it.
  fill_slot(slots[2], slot_state::finished, "www.b.com", "/b.gif", 40, 40);
  made_directories made;
  report_state state;
  open_reports(made, state, options_in(dir, 1, 1));
  // The report timers start at the same moment as progress.start_time, so the first line is due at
  // 1060.
  start_report_timers(state, 1000);
  crawl_progress progress;
  progress.slots = slots.get();
  progress.slot_count = 3;
  progress.start_time = 1000;
  progress.link_count = 5;
  progress.bytes_overall = 6000;

  // 59.9 seconds after the timers started, just short of the minute.
  clock.set(1059.9);
  report_step(state, progress);
  // Flushed by hand, so that a line written too early would show in the files instead of hiding in
  // a buffer.
  std::fflush(state.stats.get());
  std::fflush(state.track.get());
  EXPECT_EQ(read_file(dir.path() / "lkv-stats.txt"), stats_header);
  EXPECT_EQ(read_file(dir.path() / "lkv-track.txt"), track_header);

  clock.set(1060);
  report_step(state, progress);
  const std::string slot_lines =
      "WAIT \"www.a.com/a.html\" 300 1000 \r\nREADY \"www.b.com/b.gif\" 40 40 \r\n\r\n";
  // Read without a flush this time: the test also relies on report_step pushing its lines out to
  // the files.
  std::string stats = read_file(dir.path() / "lkv-stats.txt");
  std::string track = read_file(dir.path() / "lkv-track.txt");
  ASSERT_EQ(stats.rfind(stats_header, 0), 0u);
  ASSERT_EQ(track.rfind(track_header, 0), 0u);
  // 6000 bytes over 60 seconds give 100, and all 5 links are new. sizeof counts the terminating
  // null of the header, hence the - 1.
  EXPECT_EQ(unstamped(stats.substr(sizeof stats_header - 1)),
            "Rate= 100 (/6000) \tNewLinks= 5 (/5)\r\n");
  EXPECT_EQ(unstamped(track.substr(sizeof track_header - 1)), "\r\n" + slot_lines);

  // The next line counts from the last report, not from the start.
  progress.link_count = 8;
  // By 1126 there are 12600 - 6000 = 6600 new bytes over the 66 seconds since 1060, a rate of 100,
  // and 8 - 5 = 3 new links.
  progress.bytes_overall = 12600;
  // Only 40 seconds after the line of 1060, so this step must write nothing.
  clock.set(1100);
  report_step(state, progress);
  clock.set(1126);
  report_step(state, progress);
  close_reports(state);
  stats = read_file(dir.path() / "lkv-stats.txt");
  // sizeof stats_header is one past the header's length, so the search starts inside the first
  // report line, finds that line's end and steps over its two characters to the second line.
  const std::size_t second = stats.find("\r\n", sizeof stats_header) + 2;
  EXPECT_EQ(unstamped(stats.substr(second)), "Rate= 100 (/12600) \tNewLinks= 3 (/8)\r\n");
  track = read_file(dir.path() / "lkv-track.txt");
  // Two records, each a stamp of 9, a line end of 2 and the slot lines; a record written at 1100
  // would make the file longer.
  EXPECT_EQ(track.size(), (sizeof track_header - 1) + 2 * (9 + 2 + slot_lines.size()));
}

TEST(Reports, RateDivisorIsNeverZero) {
  const struct {
    double start, now;
    long long seconds;
  } rows[] = {
      {0, 0, 1}, {0, 0.5, 1}, {10, 10.99, 1}, {0, 1, 1}, {0, 2.7, 2}, {100, 160, 60},
      {5, 3, 1},  // a clock behind the start
  };
  for (const auto& r : rows) {
    // Fractions are cut off and the result is raised to at least 1: 2.7 gives 2, while 0.99 and -2
    // both give 1.
    EXPECT_EQ(elapsed_for_rate(r.start, r.now), r.seconds)
        << "start " << r.start << " now " << r.now;
  }
  // 0.2 seconds count as 1, so the rate is 700 / 1; 7.5 seconds count as 7, so it is 700 / 7 =
  // 100.
  EXPECT_EQ(rate_since(700, 0, 0.2), 700);
  EXPECT_EQ(rate_since(700, 0, 7.5), 100);
}

}  // namespace
}  // namespace corvane
