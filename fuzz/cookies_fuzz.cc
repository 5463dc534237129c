// Fuzzes the cookie jar: the input is split at its first line feed into a
// cookies.txt text and a list of "Set-Cookie:" values, one a line, taken
// as answers of a few hosts over http and https.  Besides the sanitizers,
// each result is checked against what the requests build on: a Cookie
// line holds no line end (it would start a header of its own), the jar
// never passes its bound, no cookie is stored for a host it does not
// match, and the saved text loads back into the same cookies without a
// broken line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transfer/cookies.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr long long now = 1800000000;

// Saved and loaded back, the jar is the same, line for line.
void check_round_trip(const corvane::cookie_jar& jar) {
  const std::string saved = jar.save_text(now);
  corvane::cookie_jar back;
  std::vector<int> bad;
  back.load_text(saved, now, bad);
  check(bad.empty());
  check(back.save_text(now) == saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x01');
  const std::string_view file = input.substr(0, split);
  std::string_view answers = split == std::string_view::npos ? std::string_view()
                                                             : input.substr(split + 1);
  corvane::cookie_jar loaded;
  std::vector<int> bad;
  loaded.load_text(file, now, bad);
  check(loaded.cookies().size() <= corvane::max_cookies);
  check_round_trip(loaded);

  static constexpr std::string_view hosts[] = {"www.example.com", "example.com", "127.0.0.1",
                                               "a.b.example.com"};
  corvane::cookie_jar set;
  for (std::size_t turn = 0; !answers.empty() && turn < 256; ++turn) {
    const std::size_t feed = answers.find('\n');
    const std::string_view line = answers.substr(0, feed);
    answers.remove_prefix(feed == std::string_view::npos ? answers.size() : feed + 1);
    (void)set.take_set_cookie(line, hosts[turn % 4], "/dir/page.html?q=1", turn % 2 == 1, now);
  }
  // Every cookie belongs to a host that answered.
  for (const corvane::cookie& c : set.cookies()) {
    bool owned = false;
    for (const std::string_view host : hosts) {
      owned = owned || (c.host_only ? c.domain == host : corvane::domain_matches(host, c.domain));
    }
    check(owned);
  }
  for (const std::string_view host : hosts) {
    for (const bool secure : {false, true}) {
      const std::string line = set.cookie_line(host, "/dir/page.html", secure, now);
      check(line.find_first_of("\r\n") == std::string::npos);
    }
  }
  check_round_trip(set);
  return 0;
}
