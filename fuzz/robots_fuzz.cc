// Fuzzes the robots.txt parser and the judging of paths.
//
// The input's first line is a user-agent text, whose product token picks
// the group; the rest is the robots.txt.  Every line of the file, up to
// 64 of them, is also judged as a path, so that patterns meet paths that
// resemble them.  Besides the sanitizers, each result is checked against
// the promises the crawl builds on: "/robots.txt" is always allowed, the
// token's letter case changes nothing, a second parse decides the same, and
// the normal form of comparisons holds only printable ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/text.h"
#include "engine/links/robots_rules.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\n');
  const std::string_view agent = input.substr(0, first == std::string_view::npos ? 0 : first);
  const std::string_view text =
      first == std::string_view::npos ? input : input.substr(first + 1);
  const std::string_view token = corvane::product_token(agent);
  std::string upper(token);
  for (char& c : upper) c = corvane::to_upper_ascii(c);

  const corvane::robots_rules rules = corvane::robots_rules::parse(text, token);
  const corvane::robots_rules again = corvane::robots_rules::parse(text, upper);
  check(rules.rule_count() == again.rule_count());
  check(rules.allows("/robots.txt"));

  std::vector<std::string_view> paths = {"/", "/a", "/a/b.html?q=1", ""};
  std::size_t begin = 0;
  while (begin < text.size() && paths.size() < 68) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(begin, end - begin);
    const std::size_t colon = line.find(':');
    paths.push_back(line.substr(colon == std::string_view::npos ? 0 : colon + 1, 2048));
    begin = end + 1;
  }
  std::string normal;
  for (const std::string_view path : paths) {
    check(rules.allows(path) == again.allows(path));
    corvane::robots_normal_form(path, normal);
    for (const char c : normal) check(c > 0x20 && c < 0x7f);
  }
  return 0;
}
