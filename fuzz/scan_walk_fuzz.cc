// The page walk in use against the frozen reference walk: the same calls
// to the events, in the same order, with the same state and values, or
// the target aborts with the first difference.
//
// The first byte picks the mode (links only, every position examined, the
// start page), whether the events want only the tags whose "<" is followed
// by "/", "h", "H" or "!", and the call at which the events end the walk
// (none or one of the first 31); the rest is the page.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/links/scanner_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mode = (data[0] & 3) % 3;
  const std::size_t stop_at = data[0] >> 3;
  static const corvane::tag_open_filter few_tags = [] {
    corvane::tag_open_filter t;
    for (char c : {'/', 'h', 'H', '!'}) t.second[static_cast<unsigned char>(c)] = true;
    for (char c : {'h', 'H'}) t.after_slash[static_cast<unsigned char>(c)] = true;
    t.narrow_closing = true;
    return t;
  }();
  const corvane::tag_open_filter* const wanted = (data[0] & 4) != 0 ? &few_tags : nullptr;
  const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string difference = corvane::reference_scan::compare_walks(page, mode, stop_at, wanted);
  if (!difference.empty()) {
    std::fprintf(stderr, "walks differ: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
