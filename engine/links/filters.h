// Filter patterns: the accept and refuse lists and the matcher.
//
// The user steers a crawl with patterns written among the start
// addresses: "+pattern" lets matching links in, "-pattern" keeps them
// out, "-*" refuses whatever no accept pattern lets in.  The wizard adds
// patterns of its own while the crawl runs.  A pattern is matched against
// a whole link text (host address followed by path); "*" is a joker that
// takes any run of bytes, and "*[a-z,0-9]" a joker that takes only the
// listed bytes.  Letters of the fixed parts compare without regard to
// case.  Lists have a fixed number of 1024-byte slots; a pattern that does
// not fit a slot, or finds its list full, is ignored, since a cut pattern
// would let in or keep out links the user never named.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace corvane {

// Size of one pattern slot: at most 1023 characters and the terminator.
inline constexpr std::size_t pattern_size = 1024;
// Smallest number of slots a list gets, whatever max_filters says.
inline constexpr int min_filters = 32;

// Non-zero when the whole text matches the whole pattern (both
// terminated).  An empty pattern matches only the empty text; "*" matches
// everything.  A joker followed by "[" (but not "[[") carries a class of
// single bytes and ranges 'x-y', each optionally followed by "," or ";",
// up to the next "]"; class membership compares exact bytes.  '*[['
// is a plain joker.  The time taken grows with the product of the two
// lengths, never exponentially, however many jokers the pattern holds.
[[nodiscard]] int match_pattern(const char* text, const char* pattern);

// One list of patterns in the order they were added.  Owns its slots;
// move-only.
class filter_list {
 public:
  filter_list() = default;
  filter_list(const filter_list&) = delete;
  filter_list& operator=(const filter_list&) = delete;
  filter_list(filter_list&&) = default;
  filter_list& operator=(filter_list&&) = default;

  // Makes room for max_filters patterns (fewer than min_filters count as
  // min_filters) and empties the list.  Returns false when the memory
  // cannot be had; the list then has no room and holds nothing.
  [[nodiscard]] bool allocate(int max_filters);

  // Stores pattern in the next slot.  Returns false, storing nothing,
  // when the list is full or the pattern has 1024 characters or more.
  // Callers may ignore the result: a link is decided all the same.
  bool add(std::string_view pattern);

  // Index of the first stored pattern that text matches, or -1.  An
  // https link text ("https://h/p") is matched as written and, by the
  // patterns that do not begin with "http://" or "https://", also as its
  // site's text ("h/p"): 'h/*' takes both schemes, 'https://h/*' only
  // https.
  [[nodiscard]] int find_match(const char* text) const;

  [[nodiscard]] int count() const { return count_; }
  [[nodiscard]] int capacity() const { return capacity_; }
  // Pattern i (0 <= i < count()).
  [[nodiscard]] const char* pattern(int i) const;

 private:
  // What add learnt of a pattern's shape, so that every link judged does
  // not measure each pattern again.
  struct pattern_shape {
    unsigned short lead = 0;     // bytes before the first joker (or all)
    bool has_joker = false;
    bool lead_then_any = false;  // the fixed run and one final plain joker
    bool names_scheme = false;   // begins with "http://" or "https://"
  };

  // True when text (n bytes, terminated) matches pattern i.
  [[nodiscard]] bool matches(int i, const char* text, std::size_t n) const;

  std::unique_ptr<char[]> slots_;
  std::unique_ptr<pattern_shape[]> shapes_;
  int capacity_ = 0;
  int count_ = 0;
};

// True when a token of url_list is a filter rather than a start address:
// it begins with "+" or "-", or contains "*".
[[nodiscard]] bool is_filter_token(std::string_view token);

// Applies one filter token: "+text" adds text to accept, "-text" adds it
// to refuse, "-*" sets refuse_by_default, "*" and "+*" add "*" to accept,
// and any other token with a "*" goes to accept with "*" appended unless
// it ends in one.  A sign with nothing after it stores nothing.  Returns
// false for a token that is not a filter (and changes nothing then).
bool add_filter_token(std::string_view token, filter_list& accept, filter_list& refuse,
                      bool& refuse_by_default);

// Applies every filter token of url_list (tokens separated by runs of
// spaces); start addresses are skipped.
void add_url_list_filters(const char* url_list, filter_list& accept, filter_list& refuse,
                          bool& refuse_by_default);

}  // namespace corvane
