// Eight-bytes-a-step helpers for the naming hot paths.
//
// Link resolution and relative links look for the last "/" of a name and
// lower-case host addresses for every link of every page; a byte loop
// there shows in whole-crawl profiles.  These helpers give the same
// answers as the plain loops, a machine word at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvane {

namespace word_scan_detail {

inline constexpr std::uint64_t ones = 0x0101010101010101ull;
inline constexpr std::uint64_t low7 = 0x7F * ones;

}  // namespace word_scan_detail

// The high bit of every byte of the word w that equals c, and no other
// bit: the exact zero-byte test, in which no borrow runs between bytes.
inline std::uint64_t word_bytes_equal(std::uint64_t w, char c) {
  using word_scan_detail::low7;
  const std::uint64_t x = w ^ (static_cast<unsigned char>(c) * word_scan_detail::ones);
  return ~(((x & low7) + low7) | x | low7);
}

// Position of the last byte c in text, npos when there is none.
inline std::size_t last_byte_of(std::string_view text, char c) {
  std::size_t end = text.size();
  if constexpr (std::endian::native == std::endian::little) {
    while (end >= 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + end - 8, 8);
      const std::uint64_t hits = word_bytes_equal(w, c);
      // The highest marked bit is the last byte in memory.
      if (hits != 0) return end - 8 + static_cast<std::size_t>((63 - std::countl_zero(hits)) / 8);
      end -= 8;
    }
  }
  while (end > 0) {
    --end;
    if (text[end] == c) return end;
  }
  return std::string_view::npos;
}

// Copies length bytes from src to dst with "A"-"Z" turned into "a"-"z",
// as to_lower_ascii does byte by byte.  The ranges must not overlap
// unless dst == src.
inline void copy_lower_ascii(char* dst, const char* src, std::size_t length) {
  using word_scan_detail::ones;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, src + i, 8);
    // A byte gets 0x20 when its high bit is clear and it lies from "A" to
    // "Z".
    const std::uint64_t low = w & word_scan_detail::low7;
    const std::uint64_t from_a = low + (0x80 - 'A') * ones;
    const std::uint64_t past_z = low + (0x80 - 'Z' - 1) * ones;
    const std::uint64_t upper = from_a & ~past_z & ~w & (0x80 * ones);
    w |= upper >> 2;
    std::memcpy(dst + i, &w, 8);
  }
  for (; i < length; ++i) {
    const char c = src[i];
    dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

}  // namespace corvane
