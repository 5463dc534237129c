#include "cli/console_host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/golden.h"

namespace corvane {
namespace {

std::FILE* stream_with(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

std::string contents(std::FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
  return text;
}

TEST(ConsoleHost, YesNoWritesTheQuestionAndAnswersOneLine) {
  const struct {
    std::string input;
    const char* answer;  // null: end of input
  } rows[] = {
      {"n\n", "n"},          {"NO\r\nrest\n", "NO"}, {"\n", ""},
      {"yes please", "yes please"}, {"", nullptr},
  };
  for (const auto& row : rows) {
    std::FILE* in = stream_with(row.input);
    std::FILE* out = std::tmpfile();
    const std::string question =
        corvane::testing::golden("question-update.txt") + "www.example.com ?\r\n";
    std::string held;
    const char* answer = ask_yes_no_on(out, in, question.c_str(), held);
    EXPECT_EQ(contents(out), question);
    if (row.answer) {
      ASSERT_NE(answer, nullptr) << "[" << row.input << "]";
      EXPECT_STREQ(answer, row.answer) << "[" << row.input << "]";
    } else {
      EXPECT_EQ(answer, nullptr) << "[" << row.input << "]";
    }
    std::fclose(in);
    std::fclose(out);
  }
}

TEST(ConsoleHost, LinkQuestionShowsThePromptAndAnswersOneLine) {
  const struct {
    std::string input;
    const char* prompt;
    std::string shown;
    const char* answer;
  } rows[] = {
      {"4\n", "What should I do?\r\n", "What should I do?\r\n", "4"},
      {"*\r\n", "", "www.example.org//a.html ? ", "*"},
      {"", "What should I do?\r\n", "What should I do?\r\n", ""},
  };
  for (const auto& row : rows) {
    std::FILE* in = stream_with(row.input);
    std::FILE* out = std::tmpfile();
    std::string held;
    const char* answer = ask_link_on(out, in, row.prompt, "www.example.org//a.html", held);
    EXPECT_EQ(contents(out), row.shown) << "[" << row.input << "]";
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, row.answer) << "[" << row.input << "]";
    std::fclose(in);
    std::fclose(out);
  }
}

TEST(ConsoleHost, ProgressLineFigures) {
  char line[120];
  format_progress_line(line, sizeof line, 12, 50000, 10, 3);
  EXPECT_STREQ(line, "12 links, 50000 bytes, 5000 B/s, 3 active");
  format_progress_line(line, sizeof line, 1, 700, 0, 1);
  EXPECT_STREQ(line, "1 links, 700 bytes, 700 B/s, 1 active");
  format_progress_line(line, sizeof line, 1, 0, 42, -1);
  EXPECT_STREQ(line, "waiting for the start time: 42 s left");
  char tiny[8];
  format_progress_line(tiny, sizeof tiny, 123456, 1, 1, 1);
  EXPECT_STREQ(tiny, "123456 ");
}

TEST(ConsoleHost, ProgressAtMostFourTimesASecond) {
  progress_throttle t;
  const struct {
    long long now_ms;
    bool due;
  } rows[] = {{1000, true}, {1100, false}, {1249, false}, {1250, true},
              {1300, false}, {1600, true}, {1601, false}};
  for (const auto& row : rows) EXPECT_EQ(t.due(row.now_ms), row.due) << row.now_ms;
  t.reset();
  EXPECT_TRUE(t.due(1602));
}

TEST(ConsoleHost, HooksAnswerOneUntilInterrupted) {
  console_state state;
  const shell_hooks hooks = console_hooks(state);
  EXPECT_EQ(hooks.user, &state);
  ASSERT_NE(hooks.refresh, nullptr);
  ASSERT_NE(hooks.check_page, nullptr);
  EXPECT_EQ(hooks.check_page(hooks.user, "<html></html>", 13, "www.example.com", "/"), 1);
  ASSERT_FALSE(stop_requested());
  progress_snapshot progress;
  progress.link_count = 1;
  EXPECT_EQ(hooks.refresh(hooks.user, progress), 1);
  install_interrupt_handler();
  std::raise(SIGINT);
  EXPECT_TRUE(stop_requested());
  EXPECT_EQ(hooks.refresh(hooks.user, progress), 0);
  // A question asked after Ctrl-C is declined whatever the line says.
  std::FILE* in = stream_with("yes\n");
  std::FILE* out = std::tmpfile();
  std::string held;
  EXPECT_STREQ(ask_yes_no_on(out, in, "go on?", held), "N");
  std::fclose(in);
  std::fclose(out);
}

TEST(ConsoleHostDeathTest, SecondInterruptEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_interrupt_handler();
        std::raise(SIGINT);
        if (!stop_requested()) std::_Exit(3);
        std::raise(SIGINT);
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace corvane
