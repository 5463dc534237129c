// Fuzzes the reading of a command line.
//
// The input is cut at NUL bytes into arguments after the program name; its
// first line is also split as a configuration-file line.  Besides the
// sanitizers, the results are checked against what the rest of the engine
// relies on: every text field terminated inside its buffer, the two paths
// empty or ending with "/" and free of backslashes, url_list within its
// capacity, and a failure always reported as -1.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/options/command_line.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <std::size_t N>
bool terminated(const char (&text)[N]) {
  return std::memchr(text, '\0', N) != nullptr;
}

template <std::size_t N>
bool directory_form(const char (&dir)[N]) {
  if (!terminated(dir)) return false;
  const std::size_t len = std::strlen(dir);
  return (len == 0 || dir[len - 1] == '/') && std::strchr(dir, '\\') == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  static std::FILE* empty_input = std::fopen("/dev/null", "r");
  if (!sink || !empty_input) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string_view first_line = input.substr(0, input.find('\n'));
  for (const std::string& word : corvane::split_command_words(first_line)) {
    // A space survives inside a word only between double quotes.
    check(!word.empty());
    if (word.find(' ') != std::string::npos) check(word.find('"') != std::string::npos);
  }

  corvane::command_line cl;
  cl.args.emplace_back("corvane");
  std::size_t at = 0;
  while (at <= input.size() && cl.args.size() < 200) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    cl.args.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  const corvane::parse_result r = corvane::parse_command_line(cl, nullptr, sink, empty_input);
  if (r.outcome == corvane::parse_outcome::failed) check(r.status == -1);
  if (r.outcome == corvane::parse_outcome::usage_shown) check(r.status > 0);
  if (r.outcome == corvane::parse_outcome::info_shown) check(r.status == 0);
  const corvane::mirror_options& o = cl.options;
  check(terminated(o.proxy_host) && terminated(o.user_agent));
  check(std::strlen(o.user_agent) < sizeof o.user_agent);
  check(directory_form(o.log_path) && directory_form(o.mirror_path));
  check(cl.url_list.size() < static_cast<std::size_t>(corvane::url_list_size));
  return 0;
}
