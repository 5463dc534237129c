#include "engine/naming/url.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/common/text.h"
#include "engine/naming/word_scan.h"

namespace corvane {
namespace {

// Path given to a local-file address with nothing after its "://".
constexpr std::string_view default_local_name = "default-index.html";

// Length of a terminated text, looking at no more than limit + 1 bytes, so
// that a length check on an unterminated or huge caller buffer stays cheap
// and bounded.
std::size_t bounded_length(const char* text, std::size_t limit) {
  return strnlen(text, limit + 1);
}

// Length of a final ":443" (leading zeros allowed) of a host part, 0 when
// it names another port or none.
std::size_t default_tls_port_length(std::string_view host_part) {
  const std::size_t colon = host_part.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == host_part.size()) return 0;
  unsigned value = 0;
  for (std::size_t i = colon + 1; i < host_part.size(); ++i) {
    const char c = host_part[i];
    if (c < '0' || c > '9') return 0;
    // Anything past 443 is another port; stop counting before it overflows.
    if (value <= 443) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value == 443 ? host_part.size() - colon : 0;
}

}  // namespace

bool is_secure_address(std::string_view address) {
  return address.substr(0, secure_marker.size()) == secure_marker;
}

std::string_view site_of(std::string_view address) {
  return is_secure_address(address) ? address.substr(secure_marker.size()) : address;
}

bool web_address(std::string_view address, std::string_view path, char* out, std::size_t size) {
  if (size == 0) return false;
  out[0] = '\0';
  const std::string_view scheme = is_secure_address(address) ? "" : "http://";
  const std::string_view slash = !path.empty() && path.front() == '/' ? "" : "/";
  const std::size_t length = scheme.size() + address.size() + slash.size() + path.size();
  if (length >= size) return false;
  char* at = out;
  for (const std::string_view part : {scheme, address, slash, path}) {
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  *at = '\0';
  return true;
}

int port_number(std::string_view text) {
  if (text.empty()) return 0;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Past the largest port already: stop before the number can overflow.
    if (value > 65535) return 0;
  }
  return static_cast<int>(value);
}

bool host_port_in_range(std::string_view host_part) {
  const std::size_t colon = host_part.find(':');
  if (colon == std::string_view::npos || colon + 1 == host_part.size()) return true;
  return port_number(host_part.substr(colon + 1)) != 0;
}

bool address_port_in_range(std::string_view address) {
  std::string_view rest = address;
  const std::size_t mark = address.find("://");
  if (mark != std::string_view::npos) {
    if (starts_with_nocase(address, "file") != 0) return true;
    rest = address.substr(mark + 3);
  }
  return host_port_in_range(rest.substr(0, rest.find('/')));
}

int split_url(const char* address, char* host, char* path) {
  host[0] = '\0';
  path[0] = '\0';
  const std::string_view whole(address);
  std::string_view rest = whole;
  bool local = false;
  bool secure = false;

  const std::size_t mark = whole.find("://");
  if (mark != std::string_view::npos) {
    // Plain prefix tests on the whole address: the scheme is not parsed,
    // so "newsfeed://" counts as news as it always has.
    if (starts_with_nocase(whole, "mailto") != 0 || starts_with_nocase(whole, "news") != 0 ||
        starts_with_nocase(whole, "javascript") != 0) {
      return -1;
    }
    local = starts_with_nocase(whole, "file") != 0;
    secure = mark == 5 && starts_with_nocase(whole, "https") != 0;
    rest = whole.substr(mark + 3);
  }

  if (local) {
    copy_text(host, url_text_size, "$");
    if (rest.size() > url_text_size - 1) return -1;
    copy_text(path, url_text_size, rest);
    for (char* p = path; *p != '\0'; ++p) {
      if (*p == '\\') *p = '/';
    }
    if (path[0] == '\0') copy_text(path, url_text_size, default_local_name);
    return 0;
  }

  const std::size_t slash = rest.find('/');
  std::string_view host_part = rest.substr(0, slash);
  // A port the 16 bits of a connection can not hold must not reach one cut
  // to fit: 'h:65616' would be port 80.
  if (!host_port_in_range(host_part)) return -1;
  // One server has one address: ':443' (or ':0443') is the port a TLS
  // address names when it names none.
  if (secure) host_part.remove_suffix(default_tls_port_length(host_part));
  // No server at all ('https:///x') is the empty host that an http
  // address without one gives: the marker alone would pass for a host,
  // and its site, the empty text, for a folder name.
  if (host_part.empty()) secure = false;
  // The marker counts in the host address's length, which every buffer
  // and every comparison of host addresses relies on.
  const std::size_t marker_length = secure ? secure_marker.size() : 0;
  if (host_part.size() + marker_length > max_host_length) return -1;
  // "$" marks a file on this disk.  A web address whose host text is "$"
  // ('http://$/etc/passwd' on a hostile page) must not become one.
  if (!host_part.empty() && host_part[0] == '$') return -1;
  if (secure) {
    copy_text(host, url_text_size, secure_marker);
    append_text(host, url_text_size, host_part);
  } else {
    copy_text(host, url_text_size, host_part);
  }
  if (slash == std::string_view::npos) {
    copy_text(path, url_text_size, "/");
  } else {
    const std::string_view path_part = rest.substr(slash);
    if (path_part.size() > url_text_size - 1) return -1;
    copy_text(path, url_text_size, path_part);
  }
  lower_ascii_in_place(host);
  return 0;
}

namespace {

bool is_scheme_byte(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// True when text begins with a scheme name of two or more characters and
// a colon.
bool has_scheme_name(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_scheme_byte(text[i], i == 0)) ++i;
  return i >= 2 && i < text.size() && text[i] == ':';
}

}  // namespace

namespace {

// The first parent segment of path at or after from: a "/" followed by
// ".." and then "/" or the end.  npos when there is none.
std::size_t find_parent_segment(const char* path, std::size_t length, std::size_t from) {
  std::size_t i = from;
  if constexpr (std::endian::native == std::endian::little) {
    // A word a step, six starts at a time: byte k of the mask is set when
    // bytes k, k + 1 and k + 2 are "/", "." and ".".
    for (; i + 8 <= length; i += 6) {
      std::uint64_t w;
      std::memcpy(&w, path + i, 8);
      const std::uint64_t dots = word_bytes_equal(w, '.');
      std::uint64_t starts = word_bytes_equal(w, '/') & (dots >> 8) & (dots >> 16);
      while (starts != 0) {
        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(starts) / 8);
        if (at + 3 == length || path[at + 3] == '/') return at;
        starts &= starts - 1;
      }
    }
  }
  for (; i + 2 < length; ++i) {
    if (path[i] == '/' && path[i + 1] == '.' && path[i + 2] == '.' &&
        (i + 3 == length || path[i + 3] == '/')) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Removes the parent segments of path (length characters, terminated) in
// place.  Each one found, scanning from the start, drops itself and the
// segment before it: the text up to the latest "/" before it (none of
// which begins a parent segment, or it would have been found first; the
// root "/" when there is none) is followed by what comes after its
// "/../"; at the end of the text ("/..") nothing follows.  Nothing before
// that "/" changed, and no parent segment can begin there, so the search
// goes on from it rather than from the start.  Returns the new length.
std::size_t collapse_in_place(char* path, std::size_t length) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t i = find_parent_segment(path, length, from);
    if (i == std::string_view::npos) return length;
    const std::size_t slash = last_byte_of(std::string_view(path, i), '/');
    const std::size_t kept = slash == std::string_view::npos ? 0 : slash;
    const std::size_t head = kept == 0 ? 1 : kept + 1;
    const std::size_t tail_start = i + 4 <= length ? i + 4 : length;
    // The tail lies past the head's last byte, so the root "/" may be
    // written first.
    path[head - 1] = '/';
    std::memmove(path + head, path + tail_start, length - tail_start);
    length = head + (length - tail_start);  // each step shortens the path
    path[length] = '\0';
    from = kept;
  }
}

}  // namespace

int resolve_link(const char* link, const char* base_host, const char* base_path, char* host,
                 char* path) {
  const std::string_view text(link);
  if (starts_with_nocase(text, "mailto:") != 0 || starts_with_nocase(text, "news:") != 0 ||
      starts_with_nocase(text, "javascript:") != 0) {
    return -1;
  }
  // Any ":/" makes the link absolute, even inside a query: a script
  // address carrying another address as a parameter is not followed.
  // A network-path reference ('//cdn.example.com/x.js') names another host
  // reached the way the page was: over TLS from an https page, plain from
  // any other web page.  Read as a path it would ask the page's own host
  // for a file it never had.
  if (text.size() > 2 && text[0] == '/' && text[1] == '/' && text[2] != '/' &&
      std::string_view(base_host) != "$") {
    const std::string_view scheme = is_secure_address(base_host) ? "https:" : "http:";
    char absolute[url_text_size + 8];
    if (text.size() < sizeof absolute - scheme.size()) {
      std::memcpy(absolute, scheme.data(), scheme.size());
      std::memcpy(absolute + scheme.size(), text.data(), text.size());
      absolute[scheme.size() + text.size()] = '\0';
      return split_url(absolute, host, path);
    }
    std::string longer(scheme);
    longer += text;
    return split_url(longer.c_str(), host, path);
  }

  if (text.find(":/") != std::string_view::npos) {
    if (starts_with_nocase(text, "http:") != 0 || starts_with_nocase(text, "https:") != 0 ||
        starts_with_nocase(text, "file:") != 0) {
      return split_url(link, host, path);
    }
    return -1;
  }

  // The base host comes from the link table, where it is at most 512
  // characters; a longer one is refused so the result keeps that limit.
  const std::size_t host_length = bounded_length(base_host, max_host_length);
  if (host_length > max_host_length) return -1;
  copy_lower_ascii(host, base_host, host_length);
  host[host_length] = '\0';

  if (!text.empty() && text[0] == '/') {
    if (text.size() > url_text_size - 1) return -1;
    std::memmove(path, text.data(), text.size() + 1);
    return 0;
  }

  // A scheme name before the first ":" ('data:image/png;...', 'tel:+33...',
  // 'about:blank') makes the link an absolute address of a kind we never
  // fetch, even without ":/"; read as a relative path it would be fetched
  // from the page's host and break the link in the copy.  One letter is a
  // drive letter, not a scheme.
  if (has_scheme_name(text)) return -1;

  const std::string_view base(base_path);
  const std::size_t last_slash = last_byte_of(base, '/');
  if (last_slash == std::string_view::npos) return -1;
  const std::size_t directory = last_slash + 1;
  // A concatenation that would pass 1023 characters names no document we
  // could hold; the link is abandoned rather than cut.
  if (directory > url_text_size - 1 || text.size() > url_text_size - 1 - directory) {
    return -1;
  }
  std::memmove(path, base.data(), directory);
  std::memmove(path + directory, text.data(), text.size());
  path[directory + text.size()] = '\0';
  (void)collapse_in_place(path, directory + text.size());
  return 0;
}

void collapse_parent_segments(char* path) {
  const std::size_t length = bounded_length(path, url_text_size - 1);
  if (length > url_text_size - 1) return;  // not a path this engine built
  (void)collapse_in_place(path, length);
}

std::size_t drop_dot_segments(std::string_view path, char (&out)[url_text_size]) {
  const std::size_t query = path.find('?');
  const std::string_view segments = path.substr(0, query);
  const std::string_view rest =
      query == std::string_view::npos ? std::string_view() : path.substr(query);
  std::size_t at = 0;
  const auto put = [&](std::string_view text) {
    const std::size_t n = std::min(text.size(), url_text_size - 1 - at);
    if (n == 0) return;  // an empty text may have no bytes to point at
    std::memcpy(out + at, text.data(), n);
    at += n;
  };
  for (std::size_t start = 0;;) {
    const std::size_t slash = segments.find('/', start);
    const std::string_view segment = segments.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment != ".") {
      put(segment);
      if (slash != std::string_view::npos) put("/");
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  put(rest);
  out[at] = '\0';
  return at;
}

}  // namespace corvane
