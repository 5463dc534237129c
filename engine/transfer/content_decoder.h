// Decoding of compressed response bodies ("Content-Encoding: gzip" or
// "deflate"), on zlib.
//
// A body arrives in pieces of any size, as the sockets give them; the
// decoder takes each piece as it comes and appends what it decodes to the
// caller's string, so no piece has to be held back or joined to the next.
// Bodies come from servers and are untrusted: the decoded size is bounded
// by a limit the caller gives, and the expansion is done in fixed output
// steps of decode_step bytes, so a small body that expands without end (a
// "zip bomb") costs no more than the limit plus one step before it fails.
//
// Codings:
// - "gzip" and "x-gzip": the gzip format.  Members written one after the
//   other are decoded one after the other into one body, as browsers do
//   (gzip(1) writes such files when files are joined); after a member's end
//   a new member is recognised by the two gzip magic bytes, and anything
//   else there ends the stream and is reported as trailing bytes.
// - "deflate": the zlib format, or the bare deflate data that some servers
//   send under this name.  The first two bytes decide: a valid zlib header
//   (method 8, window at most 32 KiB, check bits right) is read as zlib,
//   anything else as bare deflate.
// Names are matched without regard to case.  A zlib stream asking for a
// preset dictionary is corrupt here, since HTTP gives no way to name one.
//
// A body of no bytes at all decodes to an empty body: servers send it for
// answers that have no content although they name a coding.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The output step: the most one step of the decoding adds to the output.
inline constexpr std::size_t decode_step = 64 * 1024;

enum class decode_state {
  need_more,  // all input so far is taken; the stream has not ended
  complete,   // the stream has ended (more input is counted as trailing)
  failed,     // see reason(); nothing more is decoded
};

class content_decoder {
 public:
  // A decoder for the coding named, which appends at most max_decoded bytes
  // in all to its output.  Returns no decoder for a coding it does not know
  // ("identity", "br", "compress", anything else).  When zlib cannot get
  // its memory, the decoder returned has failed from the start.
  [[nodiscard]] static std::optional<content_decoder> make(std::string_view coding,
                                                           std::size_t max_decoded);

  content_decoder(content_decoder&&) noexcept;
  content_decoder& operator=(content_decoder&&) noexcept;
  content_decoder(const content_decoder&) = delete;
  content_decoder& operator=(const content_decoder&) = delete;
  ~content_decoder();  // releases zlib's state (inflateEnd)
  // A moved-from decoder may only be assigned to or destroyed.

  // Decodes the next piece of the body and appends the decoded bytes to
  // out; the piece need not be kept afterwards.  Returns the state after
  // the piece.  Once complete, further pieces only add to trailing(); once
  // failed, they are ignored.  On a failure out keeps what was decoded
  // before it (for "Decoded body too large", exactly max_decoded bytes of
  // this decoder's output); the caller drops it.
  [[nodiscard]] decode_state feed(std::string_view piece, std::string& out);

  // Says that the body has ended: a stream that has not reached its end
  // fails with "Truncated compressed body", except a body of no bytes.
  // Returns the final state; pieces fed after it count as trailing bytes
  // or, after a failure, are ignored.
  [[nodiscard]] decode_state finish();

  [[nodiscard]] decode_state state() const { return state_; }
  // Why it failed, from outcomes.h ("Corrupt compressed body", "Truncated
  // compressed body", "Decoded body too large", "Not enough memory to
  // decode body"); empty unless failed.
  [[nodiscard]] const char* reason() const { return reason_; }
  // Input bytes taken as part of the stream (all members), and input bytes
  // that came after its end.  After a failure consumed() only tells how far
  // zlib had read, which depends on how the body was cut into pieces.
  [[nodiscard]] std::size_t consumed() const { return consumed_; }
  [[nodiscard]] std::size_t trailing() const { return trailing_; }
  // Bytes appended to the output in all.
  [[nodiscard]] std::size_t decoded() const { return decoded_; }

 private:
  struct inflater;
  enum class phase {
    sniffing,         // deflate: waiting for the two bytes that tell the wrapper
    inflating,        // inside a stream or gzip member
    between_members,  // gzip: a member ended; waiting for the next magic
    ended,            // the stream is over; the rest is trailing
    stopped,          // failed
  };

  content_decoder(bool gzip, std::size_t max_decoded);
  // Each returns the state it leaves; a failure is recorded by fail().
  decode_state fail(const char* reason);
  decode_state inflate_piece(std::string_view data, std::string& out);
  decode_state start_inflater(int window_bits);

  std::unique_ptr<inflater> z_;
  bool gzip_ = false;
  phase phase_ = phase::stopped;
  decode_state state_ = decode_state::need_more;
  const char* reason_ = "";
  std::size_t max_decoded_ = 0;
  std::size_t consumed_ = 0;
  std::size_t trailing_ = 0;
  std::size_t decoded_ = 0;
  std::size_t fed_ = 0;
  unsigned char held_[2] = {};
  std::size_t held_count_ = 0;
};

}  // namespace corvane
