/*
 * Decodes a chunked body with a state machine whose position survives between calls, so input may
 * be split at any byte. feed() passes framing bytes singly to the step function of the current
 * state, but takes body bytes as one run and returns at once with a pointer into the input. Steps
 * change state only through set_state() and fail(), and feed() reads the outcome from state_ on
 * its next turn or after its loop.
 */
#include "engine/transfer/chunked.h"

#include <algorithm>

namespace corvane {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* chunked_state_name(chunked_state s) {
  switch (s) {
    case chunked_state::size_line:
      return "size_line";
    case chunked_state::extension:
      return "extension";
    case chunked_state::data:
      return "data";
    case chunked_state::data_end:
      return "data_end";
    case chunked_state::trailer:
      return "trailer";
    case chunked_state::done:
      return "done";
    case chunked_state::failed:
      return "failed";
  }
  return "unknown";
}

chunked_piece chunked_decoder::feed(const char* input, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    switch (state_) {
      case chunked_state::size_line:
        step_size_line(input[at++]);
        break;
      case chunked_state::extension:
        step_extension(input[at++]);
        break;
      case chunked_state::data: {
        const std::size_t taken = step_data(size - at);
        // A chunk split across inputs comes out as several pieces, since the run ends at whichever
        // is shorter, the chunk or the input.
        return {chunked_status::body, at + taken, input + at, taken};
      }
      case chunked_state::data_end:
        step_data_end(input[at++]);
        break;
      case chunked_state::trailer:
        step_trailer(input[at++]);
        break;
      case chunked_state::done:
        return {chunked_status::complete, at};
      case chunked_state::failed:
        return {chunked_status::failed, at};
    }
  }
  // Needed when the last input byte itself finished or broke the body: the loop ends before its
  // switch can see the new state.
  if (state_ == chunked_state::done) return {chunked_status::complete, at};
  if (state_ == chunked_state::failed) return {chunked_status::failed, at};
  return {chunked_status::need_more, at};
}

void chunked_decoder::step_size_line(char c) {
  if (take_line_end(c)) {
    if (!line_ended_) return;  // a CR waiting for its LF, or a bad line end
    if (!has_digit_) return fail("Bad chunk size");
    // A size of zero, however many zeros spell it, marks the last chunk, so no data follows it.
    return set_state(remaining_ == 0 ? chunked_state::trailer : chunked_state::data);
  }
  if (!count_line_byte("Chunk header too long")) return;
  if (c == ' ' || c == '\t' || c == ';') {
    if (!has_digit_) return fail("Bad chunk size");
    if (c == ';') return set_state(chunked_state::extension);
    // Blanks may still be followed by more blanks, ";" or the line end, but "1 2" is refused at
    // the 2.
    after_size_ = true;
    return;
  }
  const int digit = hex_value(c);
  if (digit < 0 || after_size_) return fail("Bad chunk size");
  // Checked before the shift, so the size never wraps around.
  if (remaining_ > (chunk_size_limit - static_cast<std::uint64_t>(digit)) / 16) {
    return fail("Chunk size too large");
  }
  // For "1a" this goes 0, 1, then 1 * 16 + 10 = 26.
  remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(digit);
  has_digit_ = true;
}

void chunked_decoder::step_extension(char c) {
  if (take_line_end(c)) {
    if (!line_ended_) return;
    // remaining_ still holds the size read before the ";", because entering the extension state
    // leaves it alone.
    return set_state(remaining_ == 0 ? chunked_state::trailer : chunked_state::data);
  }
  count_line_byte("Chunk header too long");
}

std::size_t chunked_decoder::step_data(std::size_t available) {
  const std::uint64_t taken = std::min<std::uint64_t>(remaining_, available);
  remaining_ -= taken;
  // With 10 bytes left and 4 available, 6 remain and the state stays data for the next call.
  if (remaining_ == 0) set_state(chunked_state::data_end);
  return static_cast<std::size_t>(taken);
}

void chunked_decoder::step_data_end(char c) {
  if (c == '\r' && !saw_cr_) {
    saw_cr_ = true;
  } else if (c == '\n') {
    set_state(chunked_state::size_line);
  } else {
    fail("Missing CRLF after chunk data");
  }
}

void chunked_decoder::step_trailer(char c) {
  if (take_line_end(c)) {
    if (!line_ended_) return;
    // No bytes counted before the line end means an empty line, which closes the body.
    if (line_length_ == 0) return set_state(chunked_state::done);
    if (++trailer_lines_ > chunked_trailer_limit) return fail("Too many trailer lines");
    line_length_ = 0;
    line_ended_ = false;
    return;
  }
  count_line_byte("Trailer line too long");
}

bool chunked_decoder::count_line_byte(const char* too_long) {
  if (++line_length_ <= chunked_line_limit) return true;
  fail(too_long);
  return false;
}

bool chunked_decoder::take_line_end(char c) {
  if (saw_cr_) {
    saw_cr_ = false;
    if (c == '\n') {
      line_ended_ = true;
    } else {
      // fail() clears line_ended_, so callers that test it return early and don't overwrite the
      // failed state.
      fail("Bad line end");
    }
    return true;
  }
  if (c == '\r') {
    saw_cr_ = true;
    return true;
  }
  if (c == '\n') {
    line_ended_ = true;
    return true;
  }
  return false;
}

void chunked_decoder::set_state(chunked_state next) {
  // An extension goes on with the size line and counts towards its length;
  // every other state starts afresh.
  if (next != chunked_state::extension) {
    line_length_ = 0;
    saw_cr_ = false;
    line_ended_ = false;
  }
  if (next == chunked_state::size_line) {
    remaining_ = 0;
    has_digit_ = false;
    after_size_ = false;
  }
  state_ = next;
}

void chunked_decoder::fail(const char* reason) {
  reason_ = reason;
  set_state(chunked_state::failed);
}

}  // namespace corvane
