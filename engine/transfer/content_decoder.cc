#include "engine/transfer/content_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <new>

#include "engine/transfer/outcomes.h"

namespace corvane {

// zlib's stream and the fixed output step, allocated once per decoder.
struct content_decoder::inflater {
  z_stream stream{};
  bool live = false;  // inflateInit2 succeeded, so inflateEnd is owed
  unsigned char step[decode_step];

  inflater() = default;
  inflater(const inflater&) = delete;
  inflater& operator=(const inflater&) = delete;
  ~inflater() {
    if (live) inflateEnd(&stream);
  }
};

namespace {

// zlib counts its input in unsigned int; longer pieces go in slices.
constexpr std::size_t max_slice = std::size_t{1} << 30;

constexpr int gzip_window = 15 + 16;  // 32 KiB window, gzip wrapper only
constexpr int zlib_window = 15;
constexpr int raw_window = -15;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A zlib header: method 8 (deflate), a window of at most 32 KiB and the
// two bytes, read as a big-endian number, a multiple of 31.
bool is_zlib_header(unsigned char cmf, unsigned char flg) {
  return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

}  // namespace

std::optional<content_decoder> content_decoder::make(std::string_view coding,
                                                     std::size_t max_decoded) {
  bool gzip = false;
  if (same_name(coding, "gzip") || same_name(coding, "x-gzip")) {
    gzip = true;
  } else if (!same_name(coding, "deflate")) {
    return std::nullopt;
  }
  content_decoder decoder(gzip, max_decoded);
  try {
    decoder.z_ = std::make_unique<inflater>();
  } catch (const std::bad_alloc&) {
    decoder.fail(msg_decode_memory);
    return decoder;
  }
  if (gzip) {
    decoder.phase_ = phase::inflating;
    (void)decoder.start_inflater(gzip_window);
  } else {
    decoder.phase_ = phase::sniffing;
  }
  return decoder;
}

content_decoder::content_decoder(bool gzip, std::size_t max_decoded)
    : gzip_(gzip), max_decoded_(max_decoded) {}

content_decoder::content_decoder(content_decoder&&) noexcept = default;
content_decoder& content_decoder::operator=(content_decoder&&) noexcept = default;
content_decoder::~content_decoder() = default;

decode_state content_decoder::fail(const char* reason) {
  phase_ = phase::stopped;
  state_ = decode_state::failed;
  reason_ = reason;
  z_.reset();  // nothing more is decoded; give zlib's memory back now
  return state_;
}

decode_state content_decoder::start_inflater(int window_bits) {
  const int rc = inflateInit2(&z_->stream, window_bits);
  if (rc != Z_OK) return fail(rc == Z_MEM_ERROR ? msg_decode_memory : msg_corrupt_body);
  z_->live = true;
  return state_;
}

decode_state content_decoder::feed(std::string_view piece, std::string& out) {
  fed_ += piece.size();
  // Each pass takes bytes of the piece or returns; a pass that takes none
  // (held bytes only) moves to a phase that takes the piece's own bytes.
  for (;;) {
    switch (phase_) {
    case phase::stopped:
      return state_;
    case phase::ended:
      trailing_ += piece.size();
      return state_;
    case phase::sniffing: {
      while (held_count_ < 2 && !piece.empty()) {
        held_[held_count_++] = static_cast<unsigned char>(piece.front());
        piece.remove_prefix(1);
      }
      if (held_count_ < 2) return state_;
      const bool zlib = is_zlib_header(held_[0], held_[1]);
      if (start_inflater(zlib ? zlib_window : raw_window) == decode_state::failed) return state_;
      phase_ = phase::inflating;
      held_count_ = 0;
      const std::string_view held(reinterpret_cast<const char*>(held_), 2);
      if (inflate_piece(held, out) == decode_state::failed) return state_;
      break;
    }
    case phase::inflating: {
      if (piece.empty()) return state_;
      const std::size_t before = consumed_;
      if (inflate_piece(piece, out) == decode_state::failed) return state_;
      piece.remove_prefix(consumed_ - before);
      break;
    }
    case phase::between_members: {
      while (held_count_ < 2 && !piece.empty()) {
        held_[held_count_++] = static_cast<unsigned char>(piece.front());
        piece.remove_prefix(1);
      }
      const bool magic = (held_count_ < 1 || held_[0] == 0x1f) && (held_count_ < 2 || held_[1] == 0x8b);
      if (!magic) {
        phase_ = phase::ended;
        trailing_ += held_count_ + piece.size();
        held_count_ = 0;
        return state_;
      }
      if (held_count_ < 2) return state_;  // the end, or a member's first byte
      if (inflateReset(&z_->stream) != Z_OK) return fail(msg_corrupt_body);
      phase_ = phase::inflating;
      state_ = decode_state::need_more;
      held_count_ = 0;
      const std::string_view held(reinterpret_cast<const char*>(held_), 2);
      if (inflate_piece(held, out) == decode_state::failed) return state_;
      break;
    }
    }
  }
}

// Runs zlib over data until it is all taken or the stream ends, one output
// step at a time.  Counts what zlib takes in consumed_; the bytes after a
// stream's end stay untaken.
decode_state content_decoder::inflate_piece(std::string_view data, std::string& out) {
  z_stream& s = z_->stream;
  while (!data.empty()) {
    const std::size_t slice = std::min(data.size(), max_slice);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(slice);
    // Each step's output is bounded; the steps stop when the input is all
    // taken, the stream ends, the limit is passed or zlib fails.
    for (;;) {
      const std::size_t room = max_decoded_ - decoded_;
      // One byte beyond the room tells a body over the limit from one
      // that ends exactly at it.
      const std::size_t step = room < decode_step ? room + 1 : decode_step;
      s.next_out = z_->step;
      s.avail_out = static_cast<uInt>(step);
      const uInt in_before = s.avail_in;
      const int rc = inflate(&s, Z_NO_FLUSH);
      const std::size_t produced = step - s.avail_out;
      const std::size_t taken = in_before - s.avail_in;
      consumed_ += taken;
      data.remove_prefix(taken);
      const std::size_t kept = std::min(produced, room);
      try {
        out.append(reinterpret_cast<const char*>(z_->step), kept);
      } catch (const std::bad_alloc&) {
        return fail(msg_decode_memory);
      }
      decoded_ += kept;
      if (produced > room) return fail(msg_decoded_too_large);
      switch (rc) {
      case Z_STREAM_END:
        phase_ = gzip_ ? phase::between_members : phase::ended;
        state_ = decode_state::complete;
        return state_;
      case Z_OK:
        if (s.avail_in == 0 && s.avail_out != 0) break;  // all taken, all given out
        continue;
      case Z_BUF_ERROR:
        // No progress was possible: the slice is all taken and zlib waits
        // for more.  With input left it cannot happen on a sound stream.
        if (s.avail_in == 0) break;
        return fail(msg_corrupt_body);
      case Z_MEM_ERROR:
        return fail(msg_decode_memory);
      default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
        return fail(msg_corrupt_body);
      }
      break;
    }
  }
  state_ = decode_state::need_more;
  return state_;
}

decode_state content_decoder::finish() {
  switch (phase_) {
  case phase::stopped:
  case phase::ended:
    return state_;
  case phase::sniffing:
  case phase::inflating:
    if (fed_ != 0) return fail(msg_truncated_body);
    phase_ = phase::ended;
    state_ = decode_state::complete;
    return state_;
  case phase::between_members:
    trailing_ += held_count_;
    held_count_ = 0;
    phase_ = phase::ended;
    return state_;
  }
  return state_;
}

}  // namespace corvane
