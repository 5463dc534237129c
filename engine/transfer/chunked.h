// The chunked transfer coding of an HTTP/1.1 response body, decoded as the
// bytes arrive.
//
// A chunked_decoder is fed the received bytes in pieces of any size, one
// byte at a time included, and hands out the body bytes as spans into the
// input it was given: it copies nothing and allocates nothing, and its own
// state is a few counters whatever the input.  It stops right after the
// line end that closes the trailer section, so the bytes after it (the
// next response on a kept connection) stay with the caller.
//
// What it accepts: a chunk size of hex digits (leading zeros allowed,
// letter case ignored) up to chunk_size_limit, optional spaces or tabs
// after it, chunk extensions after ";" (read past and dropped, their
// syntax unchecked), and trailer lines (dropped).  A lone line feed is
// taken as a line end wherever CR LF belongs, as many clients do; a
// carriage return not followed by a line feed is refused.  Each chunk
// header line and each trailer line holds at most chunked_line_limit bytes
// before its line end, and at most chunked_trailer_limit trailer lines are
// read, so hostile input fails in bounded time and memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

// The largest chunk size taken: whatever fits in 63 bits.
inline constexpr std::uint64_t chunk_size_limit = 0x7fffffffffffffffULL;
// Bytes of a chunk header line (size and extensions) or of a trailer line,
// not counting its line end.
inline constexpr std::size_t chunked_line_limit = 4096;
// Trailer lines read before the empty line that ends the body.
inline constexpr int chunked_trailer_limit = 64;

enum class chunked_state : int {
  size_line,  // hex digits of the chunk size, then spaces, ";" or the line end
  extension,  // after ";": skipped up to the line end
  data,       // the chunk's bytes
  data_end,   // the CR LF after the chunk's bytes
  trailer,    // after the zero chunk: trailer lines up to an empty one
  done,       // the body is complete
  failed,     // hostile or broken input; reason() tells
};
// The name of a state, for logs and test messages.
const char* chunked_state_name(chunked_state s);

enum class chunked_status : int {
  need_more,  // every byte given was used; the body goes on
  body,       // data and data_size hold body bytes; feed the rest again
  complete,   // the body is complete; input after consumed is the caller's
  failed,     // the body cannot be decoded; reason() tells
};

// What one feed call did.  consumed counts the input bytes it used, from
// the first one given; data (inside those bytes) and data_size are set for
// the body status only.
struct chunked_piece {
  chunked_status status = chunked_status::need_more;
  std::size_t consumed = 0;
  const char* data = nullptr;
  std::size_t data_size = 0;
};

class chunked_decoder {
 public:
  // Decodes from size bytes at input (null allowed when size is 0).  A call
  // stops after the first run of body bytes it finds and hands it out with
  // status body, at least one byte of it; the caller feeds the bytes after
  // consumed again, until need_more (all used), complete or failed.  Once
  // complete or failed, every call returns the same status and consumes
  // nothing.  On failure consumed includes the offending byte.
  [[nodiscard]] chunked_piece feed(const char* input, std::size_t size);

  [[nodiscard]] chunked_state state() const { return state_; }
  [[nodiscard]] bool is_complete() const { return state_ == chunked_state::done; }
  // A short text such as "Bad chunk size" once failed, else "".
  [[nodiscard]] const char* reason() const { return reason_; }

 private:
  void step_size_line(char c);
  void step_extension(char c);
  std::size_t step_data(std::size_t available);
  void step_data_end(char c);
  void step_trailer(char c);
  // Counts a byte of the current line; false (and failed) past the limit.
  bool count_line_byte(const char* too_long);
  // Takes a CR or LF of a line; true when c was one (or a byte refused
  // after a CR).  Sets line_ended_ when the line is over.
  bool take_line_end(char c);
  void set_state(chunked_state next);  // the only writer of state_
  void fail(const char* reason);

  chunked_state state_ = chunked_state::size_line;
  std::uint64_t remaining_ = 0;  // chunk size being read, then bytes left of it
  std::size_t line_length_ = 0;  // bytes of the current line, line end left out
  int trailer_lines_ = 0;
  bool has_digit_ = false;   // the size line has a digit
  bool after_size_ = false;  // spaces after the digits: no digit may follow
  bool saw_cr_ = false;      // the last byte was a CR; a LF must come
  bool line_ended_ = false;
  const char* reason_ = "";
};

}  // namespace corvane
