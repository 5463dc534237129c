/*
 * Drives the console host's questions, progress figures and interrupt handling without a terminal.
 * Answers come from a pipe that stands in for standard input, and prompts go to a temporary file
 * that is read back and compared. The interrupt tests raise a real SIGINT in the process. The flag
 * this sets is process-wide and is not cleared, and once it is set reads of an answer stop at
 * once, so tests that read answers in the same process have to run before it.
 */
#include "cli/console_host.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/golden.h"

namespace corvane {
namespace {

// The reading end of a pipe that holds text; the writing end stays open
// until close_writer (or the end of the object), as a program's standard
// input from another program does.
class answer_pipe {
 public:
  // The text is written before anyone reads, so it must fit in the pipe's buffer or the write
  // would block.
  explicit answer_pipe(const std::string& text) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    if (::write(write_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ADD_FAILURE() << "write to the pipe failed";
    }
  }
  ~answer_pipe() {
    close_writer();
    if (read_fd_ >= 0) ::close(read_fd_);
  }
  answer_pipe(const answer_pipe&) = delete;
  answer_pipe& operator=(const answer_pipe&) = delete;
  int fd() const { return read_fd_; }
  int write_fd() const { return write_fd_; }
  // Resetting the descriptor to -1 makes a second call harmless: rest() and the destructor both
  // come here, and the number may by then belong to another file.
  void close_writer() {
    if (write_fd_ >= 0) ::close(write_fd_);
    write_fd_ = -1;
  }
  // What is left to read, up to the end (the writer is closed first).
  std::string rest() {
    // While a writing end is open, read would wait for more instead of returning 0, and the loop
    // below would not end.
    close_writer();
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::read(read_fd_, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    return text;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// The rewind also flushes what was written, which a stream needs between writing and reading.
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
    answer_pipe in(row.input);
    // With the writer closed, "yes please" ends at end of input instead of waiting for a line end.
    in.close_writer();
    std::FILE* out = std::tmpfile();
    const std::string question =
        corvane::testing::golden("question-update.txt") + "www.example.com ?\r\n";
    // The returned answer points into this string, so it must stay unchanged until the comparisons
    // are done.
    std::string held;
    const char* answer = ask_yes_no_on(out, in.fd(), question.c_str(), held);
    EXPECT_EQ(contents(out), question);
    if (row.answer) {
      ASSERT_NE(answer, nullptr) << "[" << row.input << "]";
      EXPECT_STREQ(answer, row.answer) << "[" << row.input << "]";
    } else {
      EXPECT_EQ(answer, nullptr) << "[" << row.input << "]";
    }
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
    answer_pipe in(row.input);
    in.close_writer();
    std::FILE* out = std::tmpfile();
    std::string held;
    // Unlike the yes/no question, end of input gives an empty text here, not null.
    const char* answer = ask_link_on(out, in.fd(), row.prompt, "www.example.org//a.html", held);
    EXPECT_EQ(contents(out), row.shown) << "[" << row.input << "]";
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, row.answer) << "[" << row.input << "]";
    std::fclose(out);
  }
}

// An answer takes its own line and not one byte more, while the writer
// is still there: what follows is left on the descriptor for the crawl
// (control commands sent with the answer).
TEST(ConsoleHost, AnswersTakeNothingPastTheirLine) {
  const struct {
    std::string input;
    std::vector<std::string> answers;
    std::string left;
  } rows[] = {
      {"y\nK!\n#l\n", {"y"}, "K!\n#l\n"},
      {"no\r\n\n@x", {"no", ""}, "@x"},
      {"a\nb\nc", {"a", "b"}, "c"},
  };
  for (const auto& row : rows) {
    // The writer stays open, so a read past the wanted line would show up as a missing byte in
    // rest(). In the second row the bare "\n" still counts as an answer: a byte was read, though
    // the line is empty.
    answer_pipe in(row.input);
    std::string line;
    for (const std::string& expected : row.answers) {
      ASSERT_TRUE(read_answer_line(in.fd(), line)) << "[" << row.input << "]";
      EXPECT_EQ(line, expected) << "[" << row.input << "]";
    }
    EXPECT_EQ(in.rest(), row.left) << "[" << row.input << "]";
  }
}

// A line typed in pieces is put together: the read waits for its end.
TEST(ConsoleHost, AnAnswerInPiecesWaitsForItsLineEnd) {
  answer_pipe in("ye");
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The test's own pipe; the rest of the answer arrives late.
    const std::string more = "s\nafter";
    EXPECT_EQ(::write(in.write_fd(), more.data(), more.size()),
              static_cast<ssize_t>(more.size()));
  });
  std::string line;
  EXPECT_TRUE(read_answer_line(in.fd(), line));
  // Joined before rest(), which closes the writing end the thread uses.
  typist.join();
  EXPECT_EQ(line, "yes");
  EXPECT_EQ(in.rest(), "after");
}

TEST(ConsoleHost, ProgressLineFigures) {
  char line[120];
  format_progress_line(line, sizeof line, 12, 50000, 10, 3);
  EXPECT_STREQ(line, "12 links, 50000 bytes, 5000 B/s, 3 active");
  // With zero seconds elapsed the byte total itself is the rate, which avoids a division by zero.
  format_progress_line(line, sizeof line, 1, 700, 0, 1);
  EXPECT_STREQ(line, "1 links, 700 bytes, 700 B/s, 1 active");
  // A negative active count turns the 42 into seconds left to wait.
  format_progress_line(line, sizeof line, 1, 0, 42, -1);
  EXPECT_STREQ(line, "waiting for the start time: 42 s left");
  char tiny[8];
  // Eight bytes hold seven characters and the terminator, so the cut falls just after "123456 ".
  format_progress_line(tiny, sizeof tiny, 123456, 1, 1, 1);
  EXPECT_STREQ(tiny, "123456 ");
}

TEST(ConsoleHost, ProgressAtMostFourTimesASecond) {
  // A refused call does not move the reference time: 1249 is 249 ms after 1000 and is refused,
  // 1250 passes and becomes the new reference, so 1300 is refused again. After the reset 1602
  // passes, though only 2 ms after 1601.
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
  // No session is given, so the handler sets the flag alone; raise returns only after the handler
  // has run.
  install_interrupt_handler();
  std::raise(SIGINT);
  EXPECT_TRUE(stop_requested());
  EXPECT_EQ(hooks.refresh(hooks.user, progress), 0);
  // A question asked after Ctrl-C is declined whatever the line says.
  answer_pipe in("yes\n");
  std::FILE* out = std::tmpfile();
  std::string held;
  EXPECT_STREQ(ask_yes_no_on(out, in.fd(), "go on?", held), "N");
  std::fclose(out);
}

TEST(ConsoleHostDeathTest, SecondInterruptEndsTheProcess) {
  // This style starts the test program afresh for the child, so the flag and the signal action
  // left by other tests do not reach it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Status 3 would mean the first signal was not noted, and 4 that the second was survived; either
  // fails the match on death by SIGINT.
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
