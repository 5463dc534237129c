// What the progress window shows: rows, names, rate, redraw clock, the
// waiting bar, the caption and the link dialog's answers.
#include "shell/progress_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenwick {
namespace {

// Thirteen slots are fed in so that output order differs from slot order. States 1 to 98 come
// first (slots 2, 9, 12), then 100 and 99 in slot order (3, 7), then the finished ones with state
// 0. Slot 6, state -1, gets no row, and finished slots 10 and 11 no longer fit into the ten rows.
TEST(ProgressLogicTest, RowsInThreePasses) {
  std::vector<std::string> names;
  std::vector<slot_view> slots;
  // Finished slots first in slot order, so that the passes must reorder.
  const int states[] = {0, 0, 5, 100, 0, 0, -1, 99, 0, 98, 0, 0, 1};
  for (int i = 0; i < 13; ++i) names.push_back('f' + std::to_string(i));
  for (int i = 0; i < 13; ++i) {
    slot_view v;
    v.state = states[i];
    v.save_name = names[i];
    // The status code matters for finished slots: 404 on slot 1 turns its text into "!", while 200
    // gives "OK".
    v.status_code = i == 1 ? 404 : 200;
    // Sizes derive from the index so that a row filled from the wrong slot shows up in the byte
    // checks.
    v.size = i * 10;
    v.content_length = i * 100;
    slots.push_back(v);
  }
  const progress_rows_t rows = select_rows(slots);
  struct row {
    const char* state;
    const char* name;
  };
  // 3 receiving, 2 connecting or reading headers, then the first 5 of the
  // 7 finished; f11 and f12 are left out.
  const row expected[] = {{"...", "f2"}, {"...", "f9"}, {"...", "f12"}, {"*-->?", "f3"},
                          {"(i)", "f7"}, {"OK", "f0"},  {"!", "f1"},    {"OK", "f4"},
                          {"OK", "f5"},  {"OK", "f8"}};
  // The loop runs to progress_rows but indexes expected, so that table must hold at least
  // progress_rows entries.
  for (int i = 0; i < progress_rows; ++i) {
    EXPECT_EQ(rows[i].state_text, expected[i].state) << "row " << i + 1;
    EXPECT_EQ(rows[i].name, expected[i].name) << "row " << i + 1;
  }
  // Row 0 is slot 2, hence 2 * 10 bytes of 2 * 100.
  EXPECT_EQ(rows[0].bytes, 20);
  EXPECT_EQ(rows[0].total, 200);
}

// The loop walks the whole returned set, so rows without a slot must come back with empty texts.
TEST(ProgressLogicTest, NoSlotsLeaveRowsEmpty) {
  std::vector<slot_view> slots(4);  // all free
  for (const progress_line& line : select_rows(slots)) {
    EXPECT_EQ(line.state_text, "");
    EXPECT_EQ(line.name, "");
  }
}

TEST(ProgressLogicTest, ShortensNamesFrom32Characters) {
  struct row {
    std::string in;
    std::string out;
  };
  // 26 letters and 5 digits make 31 characters, the longest name left alone. With one more, the
  // first 14 and last 14 are kept around "..", which drops "opqr" and gives 30.
  const std::string n31 = "abcdefghijklmnopqrstuvwxyz01234";
  const std::string n32 = n31 + "5";
  const std::vector<row> rows = {
      {n31, n31},
      {n32, "abcdefghijklmn..stuvwxyz012345"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(shorten_name(r.in), r.out) << "name: " << r.in;
  EXPECT_EQ(shorten_name(n32).size(), 30u);
}

TEST(ProgressLogicTest, Rate) {
  // Zero elapsed time must yield 0 instead of a division by zero; 5000 / 3 is cut down to 1666,
  // not rounded.
  EXPECT_EQ(transfer_rate(5000, 0), 0);
  EXPECT_EQ(transfer_rate(5000, 3), 1666);
}

TEST(ProgressLogicTest, RedrawClock) {
  // refresh_due takes last by reference and moves it to the current time only when it answers
  // true, so the order of these calls matters. With a redraw interval of 250 ms, 100 ms after a
  // redraw leaves 150 to wait.
  double last = 0;
  const double t = 10 * 3600 * 1000.0;
  EXPECT_TRUE(refresh_due(t, last));
  EXPECT_EQ(last, t);
  EXPECT_FALSE(refresh_due(t + 100, last)) << "two calls 100 ms apart redraw once";
  EXPECT_EQ(last, t);
  EXPECT_EQ(ms_until_refresh(t + 100, last), 150);
  EXPECT_TRUE(refresh_due(t + 250, last));
  // Just after midnight the difference is negative: redraw at once.
  last = 86399900;
  EXPECT_TRUE(refresh_due(50, last));
  EXPECT_EQ(last, 50);
  EXPECT_EQ(ms_until_refresh(10, 86399900), 0);
}

TEST(ProgressLogicTest, WaitingBar) {
  // -1 means no starting value yet: the first call stores 600 there, and later calls measure
  // against it, so 150 seconds left gives position 600 - 150 = 450.
  int initial = -1;
  bar_setting b = waiting_bar(initial, 600);
  EXPECT_EQ(initial, 600);
  EXPECT_EQ(b.maximum, 600);
  EXPECT_EQ(b.position, 0);
  b = waiting_bar(initial, 150);
  EXPECT_EQ(b.maximum, 600);
  EXPECT_EQ(b.position, 450);
}

TEST(ProgressLogicTest, RowBarStaysInRange) {
  struct row {
    long long bytes, total;
    int max, pos;
  };
  // A total of 0 or -1 gives an empty bar with maximum 1. Position is capped at the total (300 of
  // 100 shows 100), and a total beyond int is capped at 2147483647 without scaling the position.
  const row rows[] = {{50, 100, 100, 50}, {0, -1, 1, 0}, {70, 0, 1, 0}, {300, 100, 100, 100},
                      {5, 10000000000LL, 2147483647, 5}};
  for (const row& r : rows) {
    const bar_setting b = row_bar(r.bytes, r.total);
    EXPECT_EQ(b.maximum, r.max) << r.bytes << "/" << r.total;
    EXPECT_EQ(b.position, r.pos) << r.bytes << "/" << r.total;
  }
}

TEST(ProgressLogicTest, Captions) {
  // The first flag selects the waiting text, which uses the seconds and ignores the bytes; the
  // second selects the short form.
  EXPECT_EQ(progress_caption(false, false, 1234, 5), "Mirror in progress [1234 bytes]");
  EXPECT_EQ(progress_caption(false, true, 1234, 5), "[1234 bytes]");
  EXPECT_EQ(progress_caption(true, false, 0, 600), "Mirror waiting [600 seconds]");
  EXPECT_EQ(progress_caption(true, true, 0, 600), "[600 s]");
}

TEST(ProgressLogicTest, LinkAnswers) {
  struct row {
    link_button how;
    int selected;
    int remembered_before;
    const char* answer;
    int remembered_after;
  };
  // Answers skip "3": selections 0 to 2 map to themselves, 3 to 5 to one more. Only ok changes the
  // remembered selection, even to -1 when nothing is selected. Closing the dialog ignores the
  // current selection and answers from the remembered one, so selected 5 with remembered 3 gives
  // "4".
  const row rows[] = {
      {link_button::ok, 0, -1, "0", 0},        {link_button::ok, 1, -1, "1", 1},
      {link_button::ok, 2, -1, "2", 2},        {link_button::ok, 3, -1, "4", 3},
      {link_button::ok, 4, -1, "5", 4},        {link_button::ok, 5, -1, "6", 5},
      {link_button::ok, -1, 3, "", -1},        {link_button::skip_all, 3, 1, "*", 1},
      {link_button::skip_all, -1, -1, "*", -1}, {link_button::closed, 5, 3, "4", 3},
      {link_button::closed, 2, -1, "", -1},
  };
  for (const row& r : rows) {
    int remembered = r.remembered_before;
    // The answer is a C string, so its text is compared, not its pointer. The call also updates
    // remembered, which is checked afterwards.
    EXPECT_STREQ(link_answer(r.how, r.selected, remembered), r.answer)
        << "button " << static_cast<int>(r.how) << " selected " << r.selected;
    EXPECT_EQ(remembered, r.remembered_after) << "selected " << r.selected;
  }
}

}  // namespace
}  // namespace quenwick
