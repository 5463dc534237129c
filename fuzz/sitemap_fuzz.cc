// Fuzzes the streaming reader of sitemap files.
//
// The input's first byte gives the size of the pieces (1 to 256) the rest
// is fed in.  Besides the sanitizers, the result is checked against what
// the crawl builds on: whole and in pieces the same addresses of the same
// kinds, each one non-empty, without blanks at either end and within the
// length limit, and never more of them than the address limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/links/sitemap_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  corvane::sitemap_reader whole;
  std::vector<corvane::sitemap_loc> all;
  whole.feed(text, all);
  corvane::sitemap_reader pieces;
  std::vector<corvane::sitemap_loc> cut;
  for (std::size_t at = 0; at < text.size(); at += piece) pieces.feed(text.substr(at, piece), cut);

  check(all.size() == cut.size());
  check(all.size() == whole.address_count());
  check(all.size() <= corvane::sitemap_address_limit);
  check(whole.too_long_count() == pieces.too_long_count());
  for (std::size_t i = 0; i < all.size(); ++i) {
    check(all[i].kind == cut[i].kind && all[i].address == cut[i].address);
    const std::string_view a = all[i].address;
    check(!a.empty() && a.size() <= corvane::sitemap_loc_limit);
    check(!is_blank(a.front()) && !is_blank(a.back()));
  }
  return 0;
}
