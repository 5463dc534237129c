// The console host's call-backs.
//
// corvane runs the engine in a terminal or a pipe.  Its call-backs: refresh
// keeps the crawl going until the user presses Ctrl-C once (a second Ctrl-C
// ends the process at once) and, when standard error is a terminal, draws
// one progress line there at most four times a second; check_page accepts
// every page; the two questions are written to standard output and
// answered by one line read from the descriptor of standard input.  The pieces that decide
// something are separate functions over streams and numbers, so that tests
// can drive them without a terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "corvane/corvane.h"

namespace corvane {

// Catches SIGINT: the first one asks engine's crawl to stop (its waits end
// at once; it ends with the summary and status 130), and puts the default
// action back so that a second one ends the process.  engine may be null
// (the flag of stop_requested alone is set) and must outlive the handler.
void install_interrupt_handler(session* engine = nullptr);

// True once a SIGINT arrived.
[[nodiscard]] bool stop_requested();

// Lets a progress line through at most every 250 milliseconds.
class progress_throttle {
 public:
  // True when a line may be drawn at now_ms (milliseconds on any steady
  // clock); remembers now_ms when it says yes.  The first call says yes.
  [[nodiscard]] bool due(long long now_ms);
  void reset() { drawn_ = false; }

 private:
  bool drawn_ = false;
  long long last_ms_ = 0;
};

// The progress line for refresh's figures (no line end): links, bytes,
// rate in bytes per second and active transfers, or, while the crawl waits
// for its start time (active < 0), the seconds still to wait.  Cut to fit
// buf (capacity n >= 1).
void format_progress_line(char* buf, std::size_t n, int link_count, long long byte_total,
                          int elapsed_seconds, int active);

// Reads one line from the descriptor in into line, without its line end
// ("\n" or "\r\n"), waiting for it as long as it takes.  The bytes are
// read one at a time, so that nothing after the line end is taken from
// the descriptor (no stream buffer holds them back from a later reader).
// A Ctrl-C ends the line with what was typed so far.  False at end of
// input (or after a Ctrl-C) with nothing read.
[[nodiscard]] bool read_answer_line(int in, std::string& line);

// ask_yes_no on a stream and a descriptor: writes question to out, reads
// one line of the descriptor in (read_answer_line) into answer and returns it (valid while answer is unchanged); null at
// end of input, which the engine takes as yes.  After a Ctrl-C it answers
// "N": the user wants out, not on.
const char* ask_yes_no_on(std::FILE* out, int in, const char* question,
                          std::string& answer);

// ask_link on a stream and a descriptor: writes the question the engine
// assembled (or, when that is empty, the link itself) to out and answers
// one line of the descriptor in, held in answer; the empty text (ignore the link) at end of input.
const char* ask_link_on(std::FILE* out, int in, const char* question, const char* link,
                        std::string& answer);

// What the console's call-backs keep from one call to the next: the
// progress line's throttle and whether a line is on the screen, and the
// last answer read.  One per run of the program.
struct console_state {
  progress_throttle throttle;
  bool line_drawn = false;
  std::string answer;
};

// The table main binds, with state as its user pointer (state must
// outlive every run that uses the table).
shell_hooks console_hooks(console_state& state);

}  // namespace corvane
