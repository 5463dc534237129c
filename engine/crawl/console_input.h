// Reading control commands from an input stream without ever waiting.
//
// In control mode another program drives the crawl by writing line
// commands to its standard input, while the crawl must keep its transfers
// moving.  So the input is never read through the stream's own buffer
// (a buffered read would wait for a whole buffer or a whole line): each
// look asks the operating system whether bytes are ready, with a zero
// time-out, and then takes only the bytes that are there.  Lines are put
// together here from those bytes, so that a command typed in pieces is
// handled once its line end arrives and a partial line never holds up the
// crawl.  Each platform has its own source file for read_ready_bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace corvane {

// Reads at most n bytes that are ready on stream's descriptor, without
// waiting.  Returns the number of bytes read (above 0), 0 when nothing is
// ready, -1 at the end of the input or when it cannot be read (also for a
// null stream).  The stream's own buffer is never looked at: whoever reads
// the same input before the crawl (the answers to the start-up questions)
// reads it from the descriptor too, a byte at a time, so that the
// commands sent after an answer are still there.
[[nodiscard]] long read_ready_bytes(std::FILE* stream, char* buf, std::size_t n);

// Longest command line kept: 255 characters (and a terminator).
inline constexpr std::size_t command_line_size = 256;

// Puts lines together from the bytes of any number of reads.  A line ends
// at a carriage return or a line feed; a "\r\n" pair counts as one line
// end, even when the two bytes arrive in different reads.  Tab, form feed
// and zero bytes are dropped; characters past the 255th of a line are
// dropped.  Empty lines are handed out too (the caller skips them).
class command_line_buffer {
 public:
  // Takes one byte.  Returns true when it ended a line; line() then holds
  // that line until the next call.
  bool take(char c);
  // Ends the pending text as a line, as at the end of the input.  Returns
  // true when there was pending text (line() then holds it).
  bool finish();
  // The line completed by the last take or finish that returned true.
  [[nodiscard]] std::string_view line() const { return {line_, line_length_}; }
  // Characters of the line still being put together.
  [[nodiscard]] std::size_t pending() const { return pending_length_; }

 private:
  void complete();

  char pending_[command_line_size] = {};
  std::size_t pending_length_ = 0;
  bool pending_started_ = false;  // some byte of the line arrived (even dropped ones)
  char line_[command_line_size] = {};
  std::size_t line_length_ = 0;
  bool after_cr_ = false;
};

}  // namespace corvane
