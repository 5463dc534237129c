// Properties of the page walk on any bytes, or the target aborts with the
// first that fails: every event stands where the rules put it (a tag at a
// "<", a value made of the page's own bytes), and the events do not change
// when text stands in front of the page, when bytes follow it in memory,
// when only links are looked for instead of every position, when the
// events want only some tags, or when they end the walk early.  The page
// is walked in a buffer of exactly its size, so the sanitizer catches any
// read past it.
//
// The first byte picks the mode (links only, every position examined, the
// start page), whether the events want only the tags whose "<" is followed
// by "/", "h", "H" or "!", and the call at which the events end the walk
// (none or one of the first 31); the rest is the page.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/links/scan_walk_test_support.h"

namespace {

void require(const std::string& failure) {
  if (failure.empty()) return;
  std::fprintf(stderr, "walk property failed: %s\n", failure.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::walk_check;
  if (size == 0) return 0;
  static constexpr walk_mode modes[] = {walk_mode::links, walk_mode::every_position,
                                        walk_mode::start_page};
  walk_setup setup;
  setup.mode = modes[(data[0] & 3) % 3];
  setup.wanted = (data[0] & 4) != 0 ? &few_tags() : nullptr;
  setup.stop_at = data[0] >> 3;
  const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);

  require(check_events(page, setup, record_walk(page, setup)));
  require(check_trailing_bytes(page, setup));
  walk_setup whole = setup;
  whole.stop_at = 0;
  require(check_modes_agree(page, whole));
  require(check_wanted(page, whole, few_tags()));
  // A few shifts, so that the walk's steps fall elsewhere in the page.
  for (const std::size_t k : {1u, 15u, 16u, 17u, 63u, 64u, 65u}) {
    const std::string shifted = std::string(k, 'x') + std::string(page);
    const std::string d =
        difference(moved(record_walk(page, setup), 0, static_cast<std::ptrdiff_t>(k)),
                   record_walk(shifted, setup));
    require(d.empty() ? d : "shifted by " + std::to_string(k) + ": " + d);
  }
  if (setup.stop_at != 0) {
    // What an early end leaves is the start of the whole walk.
    const walk_record all = record_walk(page, whole);
    const walk_record cut = record_walk(page, setup);
    if (all.events.size() >= setup.stop_at) {
      const bool prefix = cut.events.size() == setup.stop_at && !cut.finished &&
                          std::equal(cut.events.begin(), cut.events.end(), all.events.begin());
      require(prefix ? std::string() : "an early end is not the start of the whole walk");
    } else {
      require(cut == all ? std::string() : "a stop after the last call changed the walk");
    }
  }
  return 0;
}
