// Where the page walk stops: the byte classes it asks about, and the marks
// of the "<", the ">" and the places where an attribute name may begin,
// 64 bytes at a time, that let the walk for links go from one stop to the
// next.  Internal to scanner.cc, its only includer: the helpers live in an
// unnamed namespace so that the compiler treats them as that file's own
// (and may inline them into the walk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::scan_stops {
namespace {

// What bytes mean to the walk, one table for all questions it asks per
// byte (a table look-up instead of a chain of comparisons).
enum : unsigned char {
  byte_opener = 1,      // "<" or a separator: a name may begin after it
  // Ends a value: a byte of 32 or less or of 128 or more (a signed byte
  // test, as pages were always scanned), a separator, "#", "<", ">", and
  // inside a script "\\".
  byte_ends_value = 2,
  byte_ends_script_value = 4,
};
// The initials of the attribute names and of "script", one bit each.
enum : unsigned char {
  initial_h = 1,
  initial_s = 2,
  initial_l = 4,
  initial_b = 8,
  initial_u = 16,
  initial_c = 32,
  initial_d = 64,
};
struct byte_tables {
  unsigned char kind[256] = {};
  // The initial a byte is (either case), 0 for any other byte.
  unsigned char initial[256] = {};
  // The initials a byte may follow as the second letter of a name
  // ("script" included): "hr", "sr", "sc", "lo", "ba", "ur", "co", "dy".
  unsigned char second_of[256] = {};
  constexpr byte_tables() {
    for (int c = 0; c < 256; ++c) {
      // A byte of 32 or less or of 128 or more ends a value (a signed
      // byte test, as pages were always scanned).
      if (c <= 32 || c >= 128) kind[c] |= byte_ends_value | byte_ends_script_value;
    }
    for (char c : {' ', '\t', '\r', '\n', '"', '\'', '`'}) {
      kind[static_cast<unsigned char>(c)] |= byte_opener | byte_ends_value | byte_ends_script_value;
    }
    kind[static_cast<unsigned char>('<')] |= byte_opener | byte_ends_value | byte_ends_script_value;
    for (char c : {'#', '>'}) {
      kind[static_cast<unsigned char>(c)] |= byte_ends_value | byte_ends_script_value;
    }
    kind[static_cast<unsigned char>('\\')] |= byte_ends_script_value;
    const struct {
      char letter;
      unsigned char bit;
    } initials[] = {{'h', initial_h}, {'s', initial_s}, {'l', initial_l}, {'b', initial_b},
                    {'u', initial_u}, {'c', initial_c}, {'d', initial_d}};
    for (const auto& i : initials) {
      initial[static_cast<unsigned char>(i.letter)] = i.bit;
      initial[static_cast<unsigned char>(i.letter - 'a' + 'A')] = i.bit;
    }
    const struct {
      char letter;
      unsigned char initials;
    } seconds[] = {{'r', initial_h | initial_s | initial_u},
                   {'c', initial_s},
                   {'o', initial_l | initial_c},
                   {'a', initial_b},
                   {'y', initial_d}};
    for (const auto& s : seconds) {
      second_of[static_cast<unsigned char>(s.letter)] = s.initials;
      second_of[static_cast<unsigned char>(s.letter - 'a' + 'A')] = s.initials;
    }
  }
};
constexpr byte_tables byte_table;

// Whether the letter after an initial is the second letter of a name that
// begins with that initial ("script" included); a word that fails here
// ("class", "span") matches nothing, so the walk need not stop at it.
bool second_letter_fits(unsigned char initial, unsigned char next) {
  return (byte_table.initial[initial] & byte_table.second_of[next]) != 0;
}

// A position where an attribute name (or "script") may begin: an initial
// right after "<" or a separator and followed by a fitting second letter.
// Every other letter is passed over by the walk without effect.
bool is_name_stop(const unsigned char* bytes, std::size_t pos, std::size_t size) {
  return pos > 0 && pos + 1 < size && second_letter_fits(bytes[pos], bytes[pos + 1]) &&
         (byte_table.kind[bytes[pos - 1]] & byte_opener);
}

// The marks of a stretch of up to 64 bytes of the page, one bit per byte.
struct stretch_marks {
  std::uint64_t opens = 0;  // the "<"
  std::uint64_t stops = 0;  // the "<", the ">" and the name stops
};

// Longest stretch marked at once.
constexpr std::size_t stretch_size = 64;

// One byte at a time, by the tables: bytes at to end (at most 64).
stretch_marks mark_bytes(const unsigned char* bytes, std::size_t size, std::size_t at,
                         std::size_t end) {
  stretch_marks marks;
  for (std::size_t i = at; i < end; ++i) {
    const unsigned char c = bytes[i];
    const std::uint64_t bit = std::uint64_t{1} << (i - at);
    if (c == '<') marks.opens |= bit;
    if (c == '<' || c == '>' || is_name_stop(bytes, i, size)) marks.stops |= bit;
  }
  return marks;
}

#if defined(__SSE2__)
// Sixteen bytes at p, with the byte before and the byte after them: the
// "<" in the low half of the result, the brackets and the name stops in
// the high half.  A name stop is an initial with a fitting second letter
// (the pairs compared in full) after an opener; for the openers any byte
// of 32 or less and any of '"', '#', '&', '\'' count (two comparisons
// instead of six), so a few stops more come out.
inline std::uint32_t quarter_marks(const unsigned char* p) {
  const auto same = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const __m128i v = load(p);
  const __m128i before = load(p - 1);
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i lt = same(v, '<');
  const __m128i brackets = _mm_or_si128(lt, same(v, '>'));
  // before <= 32, before | 5 == '\'' ('"', '#', '&', '\''), '`', '<'.
  __m128i openers = _mm_cmpeq_epi8(_mm_min_epu8(before, space), before);
  openers = _mm_or_si128(openers, same(_mm_or_si128(before, _mm_set1_epi8(5)), '\''));
  openers = _mm_or_si128(openers, _mm_or_si128(same(before, '`'), same(before, '<')));
  // Letters folded to small ones: a byte ORed with 0x20 equals a small
  // letter only when it is that letter in either case.
  const __m128i first = _mm_or_si128(v, space);
  const __m128i second = _mm_or_si128(load(p + 1), space);
  const __m128i s = same(first, 's');
  const __m128i c = same(first, 'c');
  __m128i names = _mm_and_si128(same(second, 'r'),
                                _mm_or_si128(_mm_or_si128(same(first, 'h'), s), same(first, 'u')));
  names = _mm_or_si128(names, _mm_and_si128(same(second, 'o'), _mm_or_si128(same(first, 'l'), c)));
  names = _mm_or_si128(names, _mm_and_si128(same(second, 'c'), s));
  names = _mm_or_si128(names, _mm_and_si128(same(second, 'a'), same(first, 'b')));
  names = _mm_or_si128(names, _mm_and_si128(same(second, 'y'), same(first, 'd')));
  const std::uint32_t opens = static_cast<std::uint32_t>(_mm_movemask_epi8(lt));
  const std::uint32_t stops = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(brackets, _mm_and_si128(names, openers))));
  return opens | (stops << 16);
}
#endif

// The marks of the bytes at to end (at most 64 of them).
stretch_marks mark_stretch(const unsigned char* bytes, std::size_t size, std::size_t at,
                           std::size_t end) {
#if defined(__SSE2__)
  // Reads the byte before the stretch and the byte after it too.
  if (at > 0 && at + stretch_size < size) {
    const std::uint64_t q0 = quarter_marks(bytes + at);
    const std::uint64_t q1 = quarter_marks(bytes + at + 16);
    const std::uint64_t q2 = quarter_marks(bytes + at + 32);
    const std::uint64_t q3 = quarter_marks(bytes + at + 48);
    const std::uint64_t low = 0xffff;
    stretch_marks marks;
    marks.opens = (q0 & low) | ((q1 & low) << 16) | ((q2 & low) << 32) | ((q3 & low) << 48);
    marks.stops = (q0 >> 16) | ((q1 >> 16) << 16) | ((q2 >> 16) << 32) | ((q3 >> 16) << 48);
    return marks;
  }
#endif
  return mark_bytes(bytes, size, at, end);
}

// The stops of the walk, found through the marks of the stretch that holds
// them.  A stretch depends only on the bytes, so one stretch serves every
// tag and text run that falls into it, whatever the walk's state.  The
// name stops may include a few more positions than is_name_stop gives
// (see quarter_marks): at such a position no name matches, so the walk
// finds nothing there, as it would not have had it passed over the
// position.
class stop_finder {
 public:
  explicit stop_finder(std::string_view body)
      : bytes_(reinterpret_cast<const unsigned char*>(body.data())), size_(body.size()) {}

  // The first "<" at pos or after it; the page size when none.
  std::size_t next_open(std::size_t pos) {
    if (pos - base_ < end_ - base_) {
      const std::uint64_t m = marks_.opens >> (pos - base_);
      if (m != 0) return pos + static_cast<std::size_t>(__builtin_ctzll(m));
      pos = end_;
    }
    if (pos >= size_) return size_;
    // The next stretch is marked in full: in dense markup the tag after
    // the "<" and the text after it fall into it too.
    mark(pos);
    if (marks_.opens != 0) return base_ + static_cast<std::size_t>(__builtin_ctzll(marks_.opens));
    // A long text: only "<" matters until the next tag.
    pos = end_;
    if (pos >= size_) return size_;
    const void* next = std::memchr(bytes_ + pos, '<', size_ - pos);
    return next ? static_cast<std::size_t>(static_cast<const unsigned char*>(next) - bytes_)
                : size_;
  }

  // The first "<", ">" or name stop at pos or after it; the page size
  // when none.
  std::size_t next_tag_stop(std::size_t pos) {
    for (;;) {
      if (pos - base_ < end_ - base_) {
        const std::uint64_t m = marks_.stops >> (pos - base_);
        if (m != 0) return pos + static_cast<std::size_t>(__builtin_ctzll(m));
        pos = end_;
      }
      if (pos >= size_) return size_;
      mark(pos);
    }
  }

 private:
  void mark(std::size_t at) {
    base_ = at;
    end_ = at + stretch_size < size_ ? at + stretch_size : size_;
    marks_ = mark_stretch(bytes_, size_, at, end_);
  }

  const unsigned char* bytes_;
  std::size_t size_;
  std::size_t base_ = 0;  // the stretch marked last: bytes base_ to end_
  std::size_t end_ = 0;
  stretch_marks marks_;
};

// The first "." or "/" at pos or after it; the page size when none.
std::size_t next_dot_or_slash(const unsigned char* bytes, std::size_t size, std::size_t pos) {
#if defined(__SSE2__)
  for (; pos + 16 <= size; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('/')))));
    if (m != 0) return pos + static_cast<std::size_t>(__builtin_ctz(m));
  }
#endif
  while (pos < size && bytes[pos] != '.' && bytes[pos] != '/') ++pos;
  return pos;
}

// The first position at pos or after it, inside a script and outside its
// strings, where ".write", ".href", ".src" or "/script" may stand: a "."
// before "w", "h" or "s", or a "/" before "s" (either case); the page size
// when none.  Nothing else there means anything.
std::size_t next_script_stop(std::string_view body, std::size_t pos) {
  const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t size = body.size();
  for (;; ++pos) {
    pos = next_dot_or_slash(bytes, size, pos);
    if (pos + 1 >= size) return size;
    const unsigned char next = bytes[pos + 1] | 0x20;
    if (next == 's' || (bytes[pos] == '.' && (next == 'w' || next == 'h'))) return pos;
  }
}

// The first byte at pos or after it, inside the string of a write call,
// that may end the string (its quote) or begin an attribute name.
std::size_t next_string_stop(std::string_view body, std::size_t pos, char quote) {
  const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(body.data());
  const std::size_t size = body.size();
  while (pos < size && body[pos] != quote && !is_name_stop(bytes, pos, size)) ++pos;
  return pos;
}

}  // namespace
}  // namespace corvane::scan_stops
