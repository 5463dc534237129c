// Fuzzes address splitting, link resolution and parent-segment collapsing.
//
// The input is cut at its first two newlines into a link, a base host and
// a base path.  The whole input is also split as an address, and the link
// collapsed as a path.  Besides the sanitizers, every result is checked
// against the promises the rest of the engine builds on: outputs
// terminated inside their buffers, host addresses in lower case and at
// most 512 characters, web paths beginning with "/", no parent segment
// left after collapsing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/common/text.h"
#include "engine/naming/url.h"

namespace {

using corvane::max_host_length;
using corvane::url_text_size;

void check(bool ok) {
  if (!ok) std::abort();
}

bool terminated(const char* buffer) { return std::memchr(buffer, '\0', url_text_size) != nullptr; }

void check_pair(const char* host, const char* path) {
  check(terminated(host));
  check(terminated(path));
  const std::size_t host_length = std::strlen(host);
  check(host_length <= max_host_length);
  for (std::size_t i = 0; i < host_length; ++i) check(!(host[i] >= 'A' && host[i] <= 'Z'));
}

bool has_parent_segment(std::string_view path) {
  for (std::size_t i = path.find("/.."); i != std::string_view::npos; i = path.find("/..", i + 1)) {
    if (i + 3 == path.size() || path[i + 3] == '/') return true;
  }
  return false;
}

void fuzz_split(const std::string& address) {
  char host[url_text_size];
  char path[url_text_size];
  std::memset(host, 'Q', sizeof host);
  std::memset(path, 'Q', sizeof path);
  if (corvane::split_url(address.c_str(), host, path) != 0) return;
  check_pair(host, path);
  if (std::strcmp(host, "$") == 0) {
    check(path[0] != '\0');
    check(std::strchr(path, '\\') == nullptr);
  } else {
    check(path[0] == '/');
  }
}

void fuzz_resolve(const std::string& link, const std::string& base_host,
                  const std::string& base_path) {
  char host[url_text_size];
  char path[url_text_size];
  std::memset(host, 'Q', sizeof host);
  std::memset(path, 'Q', sizeof path);
  host[0] = '\0';
  path[0] = '\0';
  if (corvane::resolve_link(link.c_str(), base_host.c_str(), base_path.c_str(), host, path) != 0) {
    return;
  }
  check_pair(host, path);
  const bool web = std::strcmp(host, "$") != 0;
  const bool rooted_base = !base_path.empty() && base_path[0] == '/';
  if (web && (rooted_base || link.find(":/") != std::string::npos || (!link.empty() && link[0] == '/'))) {
    check(path[0] == '/');
  }
}

void fuzz_collapse(const std::string& text) {
  char path[url_text_size];
  std::memset(path, 'Q', sizeof path);
  if (!corvane::copy_text(path, text)) return;  // longer than a path can be
  corvane::collapse_parent_segments(path);
  check(terminated(path));
  const std::size_t length = std::strlen(path);
  check(length <= text.size() || text.empty());
  check(!has_parent_segment(path));
  if (!text.empty() && text[0] == '/') check(path[0] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Texts stop at a zero byte, as they do in the engine's buffers.
  const std::string input(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  const std::size_t first = input.find('\n');
  const std::string link = input.substr(0, first);
  std::string base_host = "www.example.com";
  std::string base_path = "/dir/page.html";
  if (first != std::string::npos) {
    const std::size_t second = input.find('\n', first + 1);
    base_host = input.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) base_path = input.substr(second + 1);
  }
  fuzz_split(input);
  fuzz_split(link);
  fuzz_resolve(link, base_host, base_path);
  fuzz_collapse(link);
  fuzz_collapse(base_path + link);
  return 0;
}
