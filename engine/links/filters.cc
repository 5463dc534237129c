#include "engine/links/filters.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/common/text.h"
#include "engine/naming/url.h"

namespace corvane {
namespace {

// Texts up to this length are matched with buffers on the stack; link
// texts (host and path) stay far below it.
constexpr std::size_t stack_text_limit = 2047;

// The bytes a class joker accepts.
struct byte_class {
  std::uint64_t bits[4] = {0, 0, 0, 0};
  void add(unsigned char c) { bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
  bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
};

// Reads a class that starts at pattern[p] (just after "*[") and returns
// the position after its "]", or the end of the pattern when it has none.
std::size_t read_class(const char* pattern, std::size_t p, byte_class& accepted) {
  while (pattern[p] != '\0' && pattern[p] != ']') {
    const auto first = static_cast<unsigned char>(pattern[p]);
    if (pattern[p + 1] == '-' && pattern[p + 2] != '\0' && pattern[p + 2] != ']') {
      const auto last = static_cast<unsigned char>(pattern[p + 2]);
      // A range whose last byte is not above its first adds nothing.
      if (last > first) {
        for (unsigned c = first; c <= last; ++c) accepted.add(static_cast<unsigned char>(c));
      }
      p += 3;
    } else {
      accepted.add(first);
      p += 1;
    }
    if (pattern[p] == ',' || pattern[p] == ';') ++p;
  }
  return pattern[p] == ']' ? p + 1 : p;
}

bool equal_run_nocase(const char* a, const char* b, std::size_t n) {
  // Links are mostly written in the letter case of the pattern.
  if (std::memcmp(a, b, n) == 0) return true;
  for (std::size_t i = 0; i < n; ++i) {
    if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
  }
  return true;
}

// The pattern is read left to right as a sequence of fixed runs and
// jokers.  Instead of trying every split of the text recursively, the
// matcher keeps the set of text positions that the pattern read so far
// can end at (reach[i] != 0) and advances the whole set one piece at a
// time.  The result is the same as the recursive search, which accepts a
// split when some choice of joker lengths lines up, but the work is at
// most pieces x text length, so a pattern with many jokers (a wizard
// answer can store a link that a page wrote) cannot stall the crawl.
int match_with(const char* text, std::size_t n, const char* pattern, unsigned char* reach,
               unsigned char* next) {
  std::memset(reach, 0, n + 1);
  reach[0] = 1;
  std::size_t p = 0;
  while (pattern[p] != '\0') {
    std::size_t first_reached = n + 1;
    if (pattern[p] == '*') {
      bool plain = true;
      byte_class accepted;
      if (pattern[p + 1] == '[' && pattern[p + 2] != '[') {
        plain = false;
        p = read_class(pattern, p + 2, accepted);
      } else if (pattern[p + 1] == '[') {
        p += 3;  // '*[[' is a plain joker
      } else {
        p += 1;
      }
      // A plain joker that ends the pattern takes the rest of the text from
      // any position reached, and some position always is.
      if (plain && pattern[p] == '\0') return 1;
      next[0] = reach[0];
      for (std::size_t i = 1; i <= n; ++i) {
        const auto c = static_cast<unsigned char>(text[i - 1]);
        next[i] = reach[i] | (next[i - 1] & static_cast<unsigned char>(plain || accepted.has(c)));
      }
    } else {
      std::size_t q = p;
      while (pattern[q] != '\0' && pattern[q] != '*') ++q;
      const std::size_t run = q - p;
      std::memset(next, 0, n + 1);
      for (std::size_t i = 0; i + run <= n; ++i) {
        if (reach[i] != 0 && equal_run_nocase(text + i, pattern + p, run)) next[i + run] = 1;
      }
      p = q;
    }
    for (std::size_t i = 0; i <= n; ++i) {
      if (next[i] != 0) {
        first_reached = i;
        break;
      }
    }
    if (first_reached > n) return 0;
    std::swap(reach, next);
  }
  return reach[n] != 0 ? 1 : 0;
}

}  // namespace

int match_pattern(const char* text, const char* pattern) {
  if (pattern[0] == '*' && pattern[1] == '\0') return 1;
  const std::size_t n = std::strlen(text);
  if (std::strchr(pattern, '*') == nullptr) {
    return std::strlen(pattern) == n && equal_run_nocase(text, pattern, n) ? 1 : 0;
  }
  // The fixed run a pattern begins with can only match at the start of the
  // text: most texts fail there, before any position set is built.
  std::size_t lead = 0;
  while (pattern[lead] != '*') ++lead;
  if (lead > n || !equal_run_nocase(text, pattern, lead)) return 0;
  // The usual "host/directory/*": the joker takes whatever follows.
  if (pattern[lead + 1] == '\0') return 1;
  if (n <= stack_text_limit) {
    unsigned char reach[stack_text_limit + 1];
    unsigned char next[stack_text_limit + 1];
    return match_with(text, n, pattern, reach, next);
  }
  // A text this long is no link the engine builds; it is matched all the
  // same, and counted as no match when the memory cannot be had.
  try {
    std::vector<unsigned char> reach(n + 1);
    std::vector<unsigned char> next(n + 1);
    return match_with(text, n, pattern, reach.data(), next.data());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

bool filter_list::allocate(int max_filters) {
  slots_.reset();
  shapes_.reset();
  capacity_ = 0;
  count_ = 0;
  const int wanted = max_filters < min_filters ? min_filters : max_filters;
  try {
    slots_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(wanted) * pattern_size);
    shapes_ = std::make_unique<pattern_shape[]>(static_cast<std::size_t>(wanted));
  } catch (const std::bad_alloc&) {
    return false;
  }
  capacity_ = wanted;
  return true;
}

bool filter_list::add(std::string_view pattern) {
  // A cut pattern would match links the user never named, so a pattern
  // that does not fit its slot is dropped whole, as is one for a full list.
  if (count_ >= capacity_ || pattern.size() >= pattern_size) return false;
  char* slot = slots_.get() + static_cast<std::size_t>(count_) * pattern_size;
  copy_text(slot, pattern_size, pattern);
  // Measured as stored: the matcher reads the slot as a terminated text.
  const std::string_view stored(slot);
  pattern_shape& shape = shapes_[static_cast<std::size_t>(count_)];
  const std::size_t joker = stored.find('*');
  shape.has_joker = joker != std::string_view::npos;
  shape.lead = static_cast<unsigned short>(shape.has_joker ? joker : stored.size());
  shape.lead_then_any = shape.has_joker && joker + 1 == stored.size();
  shape.names_scheme = starts_with_nocase(stored, "http://") != 0 ||
                       starts_with_nocase(stored, "https://") != 0;
  ++count_;
  return true;
}

const char* filter_list::pattern(int i) const {
  return slots_.get() + static_cast<std::size_t>(i) * pattern_size;
}

bool filter_list::matches(int i, const char* text, std::size_t n) const {
  // The same answer as match_pattern; the shape settles the usual
  // patterns (a fixed text, or "host/directory/*") without measuring them
  // again.
  const pattern_shape& shape = shapes_[static_cast<std::size_t>(i)];
  const char* p = pattern(i);
  if (!shape.has_joker) return shape.lead == n && equal_run_nocase(text, p, n);
  if (shape.lead > n || !equal_run_nocase(text, p, shape.lead)) return false;
  return shape.lead_then_any || match_pattern(text, p) != 0;
}

int filter_list::find_match(const char* text) const {
  const std::size_t n = std::strlen(text);
  // A pattern that names no scheme names the site, which an https link
  // shares with its http twin: such a pattern is also tried on the link
  // without its marker.
  const bool secure = is_secure_address(std::string_view(text, n));
  const std::size_t marker = secure_marker.size();
  for (int i = 0; i < count_; ++i) {
    if (matches(i, text, n)) return i;
    if (secure && !shapes_[static_cast<std::size_t>(i)].names_scheme &&
        matches(i, text + marker, n - marker)) {
      return i;
    }
  }
  return -1;
}

bool is_filter_token(std::string_view token) {
  if (token.empty()) return false;
  return token[0] == '+' || token[0] == '-' || token.find('*') != std::string_view::npos;
}

bool add_filter_token(std::string_view token, filter_list& accept, filter_list& refuse,
                      bool& refuse_by_default) {
  if (!is_filter_token(token)) return false;
  const std::string_view rest = token.substr(1);
  if (token[0] == '+') {
    if (!rest.empty()) accept.add(rest);
  } else if (token[0] == '-') {
    if (rest == "*") {
      refuse_by_default = true;
    } else if (!rest.empty()) {
      refuse.add(rest);
    }
  } else if (token.back() == '*') {
    accept.add(token);
  } else {
    // A bare pattern such as 'host/*.gif' also takes what follows its
    // last fixed part ('host/*.gif?v=2').  The joker is appended on the
    // stack so that a token at the slot limit is dropped, not cut.
    char widened[pattern_size + 1];
    if (token.size() + 1 >= pattern_size) return true;
    std::memcpy(widened, token.data(), token.size());
    widened[token.size()] = '*';
    accept.add(std::string_view(widened, token.size() + 1));
  }
  return true;
}

void add_url_list_filters(const char* url_list, filter_list& accept, filter_list& refuse,
                          bool& refuse_by_default) {
  const std::string_view list(url_list);
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    std::size_t end = i;
    while (end < list.size() && list[end] != ' ') ++end;
    if (end > i) add_filter_token(list.substr(i, end - i), accept, refuse, refuse_by_default);
    i = end;
  }
}

}  // namespace corvane
