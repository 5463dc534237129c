#include "engine/naming/relative_link.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/common/text.h"
#include "engine/naming/word_scan.h"

namespace corvane {

int make_relative_link(char (&out)[relative_link_size], const char* target, const char* origin) {
  out[0] = '\0';
  const std::string_view to = target != nullptr ? target : "";
  const std::string_view from = origin != nullptr ? origin : "";

  // The origin's directory: the origin itself when it ends in "/", else
  // the origin up to its last "/"; an origin without "/" counts whole.
  std::string_view dir = from;
  if (!from.empty() && from.back() != '/') {
    const std::size_t slash = last_byte_of(from, '/');
    if (slash != std::string_view::npos) dir = from.substr(0, slash + 1);
  }

  const std::size_t t0 = !to.empty() && to[0] == '/' ? 1 : 0;
  const std::size_t d0 = !dir.empty() && dir[0] == '/' ? 1 : 0;
  std::size_t t = t0;
  std::size_t d = d0;
  // Eight bytes a step while the names agree exactly, as saved names of
  // one site mostly do; case is looked at only where bytes differ.
  while (t + 8 <= to.size() && d + 8 <= dir.size()) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, to.data() + t, 8);
    std::memcpy(&b, dir.data() + d, 8);
    if (a != b) break;
    t += 8;
    d += 8;
  }
  while (t < to.size() && d < dir.size() &&
         (to[t] == dir[d] || to_lower_ascii(to[t]) == to_lower_ascii(dir[d]))) {
    ++t;
    ++d;
  }
  // The common part must end on a component boundary of both names: a
  // target directory 'c/' must not count as shared with an origin
  // directory 'cpp/' just because one name begins the other.
  const auto on_boundary = [&] {
    return t < to.size() && to[t] == '/' && d < dir.size() && dir[d] == '/';
  };
  while (!on_boundary() && t > t0) {
    --t;
    --d;
  }

  // Written straight into out; a link longer than 1023 characters is cut.
  constexpr std::size_t room = relative_link_size - 1;
  std::size_t at = 0;
  std::size_t rest = d;
  if (rest < dir.size() && dir[rest] == '/') ++rest;
  while (at < room) {
    const void* slash = std::memchr(dir.data() + rest, '/', dir.size() - rest);
    if (slash == nullptr) break;
    rest = static_cast<std::size_t>(static_cast<const char*>(slash) - dir.data()) + 1;
    if (room - at >= 3) {
      std::memcpy(out + at, "../", 3);
      at += 3;
    } else {
      for (const char c : {'.', '.', '/'}) {
        if (at < room) out[at++] = c;
      }
    }
  }
  if (t < to.size() && to[t] == '/') ++t;
  const std::string_view tail = to.substr(t < to.size() ? t : to.size());
  (void)copy_text(out + at, relative_link_size - at, tail);  // cut at 1023 characters
  return 0;
}

}  // namespace corvane
