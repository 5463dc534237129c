// Putting control command lines together from the bytes of many reads.
#include "engine/crawl/console_input.h"

#include <cstring>

namespace corvane {

bool command_line_buffer::take(char c) {
  if (c == '\n' && after_cr_) {
    // Second half of a "\r\n" pair: the line already ended at the "\r".
    after_cr_ = false;
    return false;
  }
  after_cr_ = false;
  if (c == '\r' || c == '\n') {
    after_cr_ = (c == '\r');
    complete();
    return true;
  }
  pending_started_ = true;
  if (c == '\t' || c == '\f' || c == '\0') return false;
  // Keep the first 255 characters; the rest of a long line is dropped so
  // that the next line starts clean.
  if (pending_length_ + 1 < sizeof pending_) pending_[pending_length_++] = c;
  return false;
}

bool command_line_buffer::finish() {
  after_cr_ = false;
  if (!pending_started_) return false;
  complete();
  return true;
}

void command_line_buffer::complete() {
  std::memcpy(line_, pending_, pending_length_);
  line_length_ = pending_length_;
  line_[line_length_] = '\0';
  pending_length_ = 0;
  pending_started_ = false;
}

}  // namespace corvane
