#include "engine/links/rewrite.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/common/text.h"
#include "engine/naming/url.h"

namespace corvane {
namespace {

// Removes the default port from the host part, which starts after the
// first "://" or at the beginning: ":443" (or ":0443" and so on) from an
// "https://" address, ":80" from any other.  Any other port stays.
void drop_default_port(char* text) {
  const std::string_view whole(text);
  const unsigned default_port = starts_with_nocase(whole, "https://") != 0 ? 443 : 80;
  const std::size_t mark = whole.find("://");
  const std::size_t host_start = mark == std::string_view::npos ? 0 : mark + 3;
  const std::size_t stop = whole.find_first_of("/:", host_start);
  if (stop == std::string_view::npos || whole[stop] != ':') return;
  std::size_t end = stop + 1;
  unsigned value = 0;
  while (end < whole.size() && whole[end] >= '0' && whole[end] <= '9') {
    // Anything past the default is another port; stop counting before it
    // overflows.
    if (value <= default_port) value = value * 10 + static_cast<unsigned>(whole[end] - '0');
    ++end;
  }
  if (end == stop + 1 || value != default_port) return;
  std::memmove(text + stop, text + end, whole.size() - end + 1);
}

}  // namespace

void normalize_link_text(char* text, bool& not_followable) {
  for (char* p = text; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  const std::size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] != '/') {
    const char* last = std::strpbrk(text, "/~");
    const char* mark = nullptr;
    for (; last; last = std::strpbrk(last + 1, "/~")) mark = last;
    // '/~name' is a user's directory; '~vector.html' (a destructor's page,
    // say) is a file, so a name with an extension after the "~" is kept.
    // The room of link_text leaves space for this one "/".
    if (mark && *mark == '~' && std::strchr(mark, '.') == nullptr) {
      text[length] = '/';
      text[length + 1] = '\0';
    }
  }
  drop_default_port(text);
  if (starts_with_nocase(text, "mailto:") != 0 || starts_with_nocase(text, "news:") != 0) {
    not_followable = true;
  }
}

void end_codebase_with_slash(char* text) {
  const std::size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] == '/') return;
  const char* slash = std::strrchr(text, '/');
  const std::string_view last(slash ? slash + 1 : text);
  // "." and ".." already name a directory, which the cut finds.
  if (last == "." || last == "..") return;
  // The room of link_text leaves space for this one "/": a text that does
  // not end in "/" got none from the user-directory rule.
  text[length] = '/';
  text[length + 1] = '\0';
}

bool make_link_directory(const char* text, const char* page_address, const char* page_path,
                         char* dir, bool& not_followable) {
  dir[0] = '\0';
  if (const char* mark = std::strstr(text, "://")) {
    if (!copy_text(dir, scan_text_size, text)) return false;
    // 'http://host' names the host's root: without its "/" the cut below
    // would leave "http://" and send every later link to a host named
    // after the link itself.  The scheme stays as written, so an https
    // base keeps later links on https.
    if (std::strchr(mark + 3, '/') == nullptr &&
        !append_text(dir, scan_text_size, "/")) {
      dir[0] = '\0';
      return false;
    }
  } else {
    char host[url_text_size] = {};
    char path[url_text_size] = {};
    if (resolve_link(text, page_address, page_path, host, path) != 0) return false;
    if (!web_address(host, path, dir, scan_text_size)) return false;
  }
  char* last = std::strrchr(dir, '/');
  if (!last) {
    dir[0] = '\0';
    not_followable = true;
    return true;
  }
  last[1] = '\0';
  return true;
}

bool apply_link_directory(char* text, const char* dir) {
  if (dir[0] == '\0' || std::strstr(text, "://") != nullptr) return true;
  // A script link is no path below the base: prefixed, it would become a
  // web address to fetch and the page's script would be lost.
  if (starts_with_nocase(text, "javascript:") != 0) return true;
  const char* rest = text[0] == '/' ? text + 1 : text;
  char joined[scan_text_size];
  const int written = std::snprintf(joined, sizeof joined, "%s%s", dir, rest);
  if (written < 0 || static_cast<std::size_t>(written) >= sizeof joined) return false;
  copy_text(text, link_text_size, joined);
  return true;
}

}  // namespace corvane
