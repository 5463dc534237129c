// Command lines put together from pieces, and the reads that never wait.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/crawl/console_input.h"
#include "engine/crawl/report_test_support.h"

namespace corvane {
namespace {

using testing::input_pipe;

// Brackets each piece so that a failure message shows where the reads were split: {"a\r", "\nb\n"}
// prints as [a\r][\nb\n].
std::string show(const std::vector<std::string>& pieces) {
  std::string s;
  for (const auto& p : pieces) {
    s += "[";
    for (char c : p) {
      if (c == '\r') s += "\\r"; else if (c == '\n') s += "\\n"; else if (c == '\t') s += "\\t";
      else s += c;
    }
    s += "]";
  }
  return s;
}

TEST(CommandLineBuffer, LinesFromPieces) {
  // Of the 300 characters 255 are kept, as pending_ needs its last byte for the terminator; the
  // "?" after them must still come out as its own line.
  const std::string long_line(300, 'x');
  const struct {
    std::vector<std::string> pieces;  // bytes fed, one take per byte
    bool finish;                      // end of input after the pieces
    std::vector<std::string> lines;
  } rows[] = {
      {{"?\n"}, false, {"?"}},
      {{"a\r\nb\n"}, false, {"a", "b"}},
      {{"a\r", "\nb\n"}, false, {"a", "b"}},  // the pair split between two reads
      {{"a\rb\r"}, false, {"a", "b"}},
      {{"#", "l", "\n"}, false, {"#l"}},
      {{"x\ty\fz\n"}, false, {"xyz"}},
      {{"\n\n"}, false, {"", ""}},
      {{"\r\n\r\n"}, false, {"", ""}},
      {{"ab"}, false, {}},
      {{"ab"}, true, {"ab"}},
      {{"ab\n"}, true, {"ab"}},
      {{long_line + "\n?\n"}, false, {std::string(255, 'x'), "?"}},
  };
  for (const auto& r : rows) {
    // A new buffer for each row, so that neither pending text nor a remembered "\r" leaks into the
    // next.
    command_line_buffer buffer;
    std::vector<std::string> lines;
    for (const auto& piece : r.pieces) {
      for (char c : piece) {
        // line() is a view into the buffer that the next completed line overwrites, so it is
        // copied here at once.
        if (buffer.take(c)) lines.emplace_back(buffer.line());
      }
    }
    // After "ab\n" nothing is pending, so finish returns false and adds no empty line.
    if (r.finish && buffer.finish()) lines.emplace_back(buffer.line());
    EXPECT_EQ(lines, r.lines) << "pieces " << show(r.pieces) << " gave " << show(lines);
  }
}

TEST(CommandLineBuffer, KeepsPartialLineUntilItsEnd) {
  command_line_buffer buffer;
  EXPECT_FALSE(buffer.take('#'));
  EXPECT_EQ(buffer.pending(), 1u);
  EXPECT_TRUE(buffer.take('\n'));
  EXPECT_EQ(buffer.line(), "#");
  EXPECT_EQ(buffer.pending(), 0u);
  EXPECT_FALSE(buffer.finish());
}

TEST(ReadReadyBytes, NeverWaitsAndSeesTheEnd) {
  input_pipe in;
  ASSERT_NE(in.stream(), nullptr);
  char buf[64];
  const auto before = std::chrono::steady_clock::now();
  // The pipe is open but empty, which must give 0; -1 would make the control step stop reading for
  // good.
  EXPECT_EQ(read_ready_bytes(in.stream(), buf, sizeof buf), 0);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_LT(waited, std::chrono::milliseconds(500));

  ASSERT_TRUE(in.send("#l"));
  EXPECT_EQ(read_ready_bytes(in.stream(), buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "#l");
  EXPECT_EQ(read_ready_bytes(in.stream(), buf, sizeof buf), 0);

  ASSERT_TRUE(in.send("abcdef"));
  // The remaining "ef" stays in the pipe, not in a stream buffer, so the next call finds it.
  EXPECT_EQ(read_ready_bytes(in.stream(), buf, 4), 4);  // never more than asked
  EXPECT_EQ(read_ready_bytes(in.stream(), buf, sizeof buf), 2);

  // With the pipe drained and its writer closed, read returns 0, which is reported as -1.
  in.close_writer();
  EXPECT_EQ(read_ready_bytes(in.stream(), buf, sizeof buf), -1);
  EXPECT_EQ(read_ready_bytes(nullptr, buf, sizeof buf), -1);
}

}  // namespace
}  // namespace corvane
