// Compressed bodies for tests, made with zlib itself.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace corvane::testing {

inline constexpr int gzip_window = 15 + 16;  // the gzip wrapper
inline constexpr int zlib_window = 15;       // the zlib wrapper
inline constexpr int raw_window = -15;       // bare deflate data

// data compressed into the wrapper the window bits name; empty when zlib
// fails.
inline std::string compressed(std::string_view data, int window_bits,
                              int level = Z_BEST_COMPRESSION) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const bool ended = deflate(&s, Z_FINISH) == Z_STREAM_END;
  out.resize(ended ? s.total_out : 0);
  deflateEnd(&s);
  return out;
}

}  // namespace corvane::testing
