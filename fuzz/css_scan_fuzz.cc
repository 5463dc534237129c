// Properties of the CSS scanner and of the walks for page requisites on
// any bytes, or the target aborts with the first that fails.  As a style
// sheet: every address lies inside the text after its construct, in
// increasing order, without overlapping, bounded, its raw bytes unless an
// escape stands there; the same with bytes after the text in memory, cut
// anywhere (a first part of the whole's addresses) and followed by text
// that closes every construct; walk_style_sheet reports exactly those
// addresses.  As a page walked for requisites: the walk's properties (see
// scan_walk_fuzz.cc), the two walks agreeing, whatever stands before or
// after the page.
//
// The first byte picks the walk of the page (links only or every
// position) and the call at which the events end it (none or one of the
// first 63); the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/links/scan_walk_test_support.h"

namespace {

void require(const std::string& failure) {
  if (failure.empty()) return;
  std::fprintf(stderr, "css property failed: %s\n", failure.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  require(css_check::check_css(text));

  // The style sheet's walk reports the scanner's addresses, less the
  // fragment-only ones and with fragments cut, all requisites.
  walk_check::walk_setup sheet;
  sheet.style_sheet = true;
  const walk_check::walk_record walked = walk_check::record_walk(text, sheet);
  require(walk_check::check_events(text, sheet, walked));
  const css_check::css_record scanned = css_check::record_css(text);
  std::size_t next = 0;
  for (const walk_check::walk_event& e : walked.events) {
    while (next < scanned.found.size() && scanned.found[next].start != e.value_start) ++next;
    if (next == scanned.found.size()) require("a walked address the scanner did not report");
    const css_check::css_found& f = scanned.found[next];
    if (e.value_end > f.end || f.text.find(e.text) == std::string::npos) {
      require("a walked address is not the scanner's");
    }
    ++next;
  }

  walk_check::walk_setup setup;
  setup.requisites = true;
  setup.mode = (data[0] & 1) != 0 ? walk_check::walk_mode::every_position
                                  : walk_check::walk_mode::links;
  setup.stop_at = data[0] >> 2;
  require(walk_check::check_events(text, setup, walk_check::record_walk(text, setup)));
  require(walk_check::check_trailing_bytes(text, setup));
  walk_check::walk_setup whole = setup;
  whole.stop_at = 0;
  require(walk_check::check_modes_agree(text, whole));
  require(walk_check::check_wanted(text, whole, walk_check::few_tags()));
  for (const std::size_t k : {1u, 16u, 63u, 64u}) {
    const std::string shifted = std::string(k, ' ') + std::string(text);
    const std::string d = walk_check::difference(
        walk_check::moved(walk_check::record_walk(text, whole), 0, static_cast<std::ptrdiff_t>(k)),
        walk_check::record_walk(shifted, whole));
    require(d.empty() ? d : "shifted by " + std::to_string(k) + ": " + d);
  }
  return 0;
}
