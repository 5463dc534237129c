#include "engine/naming/save_name.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/common/text.h"
#include "engine/naming/mime.h"
#include "engine/naming/name_clash.h"
#include "engine/naming/url.h"

namespace corvane {
namespace {

// Longest name a 1024-byte buffer holds.
constexpr std::size_t max_name = save_name_size - 1;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // anything else counts as 0, so a stray "%" never fails
}

// A path (its query already cut) with its %-escapes decoded in one pass,
// into buf (at least as large as path).  A "%" takes the two characters
// after it (a missing one counts as 0); a decoded zero byte ends the path.
std::string_view decode_working_path(std::string_view path, char* buf) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      const int hi = i + 1 < path.size() ? hex_value(path[i + 1]) : 0;
      const int lo = i + 2 < path.size() ? hex_value(path[i + 2]) : 0;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') break;
    buf[at++] = c;
  }
  return std::string_view(buf, at);
}

// The working path: the path before its query, %-escapes decoded.
std::string working_path(std::string_view path) {
  const std::size_t query = path.find('?');
  if (query != std::string_view::npos) path = path.substr(0, query);
  std::string w(path.size(), '\0');
  w.resize(decode_working_path(path, w.data()).size());
  return w;
}

void lower_in_place(std::string& s) {
  for (char& c : s) c = to_lower_ascii(c);
}

// The site directory, without its "/".
std::string site_directory(std::string_view address, bool short_names) {
  if (!address.empty() && address[0] == '$') return short_names ? "local" : "localhost";
  if (!short_names) return std::string(address);
  // Short names drop "www." (only from an address longer than it) and keep
  // 8 characters; the component rule may cut the rest later.
  if (address.size() > 4 && starts_with_nocase(address, "www.") != 0) address.remove_prefix(4);
  return std::string(address.substr(0, 8));
}

// The last segment of the working path: after its last "/" or backslash.
std::string_view last_segment(std::string_view w) {
  const std::size_t cut = w.find_last_of("/\\");
  return cut == std::string_view::npos ? w : w.substr(cut + 1);
}

// The name of the random layout: eight characters drawn from the
// linear congruential generator seeded with the signed byte sum of the
// path and the address, so the same link always gets the same name.
std::string random_name(std::string_view w, std::string_view address) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  int seed = 0;
  for (char c : w) seed += static_cast<signed char>(c);
  for (char c : address) seed += static_cast<signed char>(c);
  std::uint32_t state = static_cast<std::uint32_t>(seed);
  std::string name;
  for (int i = 0; i < 8; ++i) {
    state = state * 214013u + 2531011u;
    name.push_back(alphabet[((state >> 16) & 0x7FFF) % 38]);
  }
  return name;
}

std::string site_layout(std::string_view address, std::string_view w, bool with_site,
                        bool short_names) {
  std::string name;
  name.reserve(address.size() + w.size() + 16);  // grown once, not per byte
  if (with_site) {
    name += site_directory(address, short_names);
    if (w.empty() || w[0] != '/') name.push_back('/');
  }
  lower_in_place(name);  // the path keeps its letter case
  if (w.size() >= 2 && w[0] == '.' && w[1] == '/') w.remove_prefix(2);
  for (char c : w) name.push_back(c == '\\' ? '/' : c);
  if (!name.empty() && name.back() == '/') name += "index.html";
  return name;
}

std::string flat_layout(std::string_view address, const std::string& w, name_structure structure,
                        bool short_names) {
  std::string name;
  switch (structure.top) {
    case name_top::web: name = "web/"; break;
    case name_top::site: name = site_directory(address, short_names) + "/"; break;
    case name_top::none: break;
  }
  const name_layout layout = structure.layout;
  const bool page = is_html_name(w.c_str()) != 0;
  if (page && layout == name_layout::html_and_images) name += "html/";
  if (!page &&
      (layout == name_layout::pages_and_images || layout == name_layout::html_and_images)) {
    name += "images/";
  }
  const std::string_view file = last_segment(w);
  const std::size_t dot = file.rfind('.');
  if (layout == name_layout::by_extension || layout == name_layout::html_and_extension) {
    if (page) {
      if (layout == name_layout::html_and_extension) name += "html/";
    } else {
      name += dot == std::string_view::npos ? std::string("other")
                                            : std::string(file.substr(dot + 1));
      name += "/";
    }
    name += file;
  } else if (layout == name_layout::random_name) {
    name += random_name(w, address);
    if (dot != std::string_view::npos) name += file.substr(dot);
  } else {
    name += file;
  }
  lower_in_place(name);
  if (!name.empty() && name.back() == '/') name += "index.html";
  return name;
}

void add_missing_extension(std::string& name) {
  const std::size_t at = name.find_last_of("./");
  if (at == std::string::npos || name[at] != '.') name += ".none";
}

// With adjusted extensions, a page is named so that a browser opening the
// copy from disk shows it as one: a name without extension, or with a
// page extension other than "html" and "htm" ('run.cgi', 'list.asp'),
// takes ".html".  The type is guessed from the address because the name
// is given when the link is recorded, long before a Content-type is seen,
// and the page holding the link is saved with it first.
bool takes_html_suffix(std::string_view name) {
  const std::size_t at = name.find_last_of("./");
  if (at == std::string_view::npos || name[at] != '.') return true;
  const std::string_view extension = name.substr(at + 1);
  if (equal_nocase(extension, "html") != 0 || equal_nocase(extension, "htm") != 0) return false;
  return classify_extension(extension) != 0;
}

// The suffix an adjusted name takes: a style sheet's ".css" when the link
// says it names one, else a page's.
std::string_view adjusted_suffix(bool style_sheet) { return style_sheet ? ".css" : ".html"; }

void add_extension(std::string& name, bool adjust, bool style_sheet) {
  if (adjust && takes_html_suffix(name)) {
    name += adjusted_suffix(style_sheet);
  } else {
    add_missing_extension(name);
  }
}

// A "." segment names the directory it stands in: with adjusted names the
// link '.' and the link './' share the name of the directory's page.
void drop_dot_segments_in_place(std::string& w) {
  char out[url_text_size];
  const std::size_t length = drop_dot_segments(w, out);
  w.assign(out, length);
}

void replace_unsafe_characters(std::string& name) {
  for (char& c : name) {
    if (c == '~' || c == ':' || c == '\\' || c == '*' || c == '?') c = '_';
  }
}

// A byte below 0x20 or 0x7F: a file name holding one breaks listings and
// terminals (an escape sequence, a line feed in the middle of a name).
constexpr bool is_control_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

bool has_control_byte(std::string_view text) {
  for (const char c : text) {
    if (is_control_byte(c)) return true;
  }
  return false;
}

// Every control byte written as "%XX" (upper-case hexadecimal), the other
// bytes kept, so that "new\nline.html" is saved as "new%0Aline.html".
void escape_control_bytes(std::string& name) {
  if (!has_control_byte(name)) return;  // the usual name: nothing to mend
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size() + 16);
  for (const char c : name) {
    if (is_control_byte(c)) {
      const auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  name.swap(out);
}

std::string short_component(std::string_view c) {
  const std::size_t first_dot = c.find('.');
  std::string base;
  for (char ch : c.substr(0, first_dot)) {
    if (ch != ' ' && base.size() < 8) base.push_back(ch);
  }
  std::string ext;
  if (first_dot != std::string_view::npos) {
    for (char ch : c.substr(c.rfind('.') + 1)) {
      if (ch != ' ' && ext.size() < 3) ext.push_back(ch);
    }
  }
  return ext.empty() ? base : base + "." + ext;
}

std::string short_path(std::string_view name) {
  std::string out;
  for (;;) {
    const std::size_t slash = name.find('/');
    out += short_component(name.substr(0, slash));
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    name.remove_prefix(slash + 1);
  }
  return out;
}

bool is_dot_component(std::string_view c) { return c == "." || c == ".."; }

// A "." or ".." component anywhere in name.
bool has_dot_component(std::string_view name) {
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
    if (is_dot_component(name.substr(start, end - start))) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// Keeps the name inside the mirror directory: "." and ".." components get
// a "_" in front, and with an empty mirror path a leading "/" (the site
// tree without its site directory, an empty address) would name the
// file-system root, so it is dropped.
void confine_name(std::string& name, bool mirror_empty) {
  if (mirror_empty) {
    const std::size_t first = name.find_first_not_of('/');
    name.erase(0, first == std::string::npos ? name.size() : first);
  }
  if (!has_dot_component(name)) return;  // the usual name: nothing to mend
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view c =
        std::string_view(name).substr(start, slash == std::string::npos ? slash : slash - start);
    if (is_dot_component(c)) out.push_back('_');
    out += c;
    if (slash == std::string::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  name.swap(out);
}

// Cuts a name longer than room: first the last component's text before
// its extension, so the extension survives; when that is not enough, the
// name's end.  A cut that leaves "." or ".." as the last component turns
// its first character into "_".
void fit_name(std::string& name, std::size_t room) {
  if (name.size() <= room) return;
  const std::size_t excess = name.size() - room;
  const std::size_t slash = name.rfind('/');
  const std::size_t comp = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  const std::size_t stem_end = dot != std::string::npos && dot >= comp ? dot : name.size();
  if (stem_end - comp >= excess) {
    name.erase(stem_end - excess, excess);
  } else {
    name.resize(room);
  }
  const std::size_t last_slash = name.rfind('/');
  const std::size_t last = last_slash == std::string::npos ? 0 : last_slash + 1;
  if (is_dot_component(std::string_view(name).substr(last))) name[last] = '_';
}

// Byte maps of the usual name, applied while it is copied: the site
// directory is lowered, a backslash in the path is a separator, and the
// characters no file name may hold become "_" (a backslash in the
// directory among them).
struct name_maps {
  char directory[256];
  char path[256];
};

constexpr name_maps make_name_maps() {
  name_maps m{};
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    const bool unsafe = c == '~' || c == ':' || c == '\\' || c == '*' || c == '?';
    m.directory[i] = unsafe ? '_' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    m.path[i] = c == '\\' ? '/' : unsafe ? '_' : c;
  }
  return m;
}

constexpr name_maps maps = make_name_maps();

char* copy_mapped(char* to, std::string_view from, const char (&map)[256]) {
  for (const char c : from) *to++ = map[static_cast<unsigned char>(c)];
  return to;
}

// A "." or ".." component in the text: a dot at its start or after a
// "/", followed by at most one more dot and then "/" or the end.
bool has_dot_component(const char* text, std::size_t length) {
  const char* end = text + length;
  for (const char* d = static_cast<const char*>(std::memchr(text, '.', length)); d != nullptr;
       d = static_cast<const char*>(std::memchr(d + 1, '.', static_cast<std::size_t>(end - d - 1)))) {
    if (d != text && d[-1] != '/') continue;
    const char* after = d + 1;
    if (after < end && *after == '.') ++after;
    if (after == end || *after == '/') return true;
  }
  return false;
}


// The usual name, built in one pass straight into out behind the mirror
// path: the site layout without short names, short enough that no cut
// can apply, with no "." or ".." component, no leading "/" to drop and no
// control byte to escape.
// It equals what the general steps below give for such a name.  Returns
// the length written to out (terminated), 0 when the name is not of this
// kind; working receives the decoded path, kept in working_buf when
// decoding changed it.
std::size_t build_usual_name(std::string_view addr, std::string_view raw_path, bool with_site,
                             bool adjust, bool style_sheet, std::string_view mirror,
                             char (&out)[save_name_size], char (&working_buf)[save_name_size],
                             std::string_view& working) {
  std::string_view w = raw_path;
  if (const void* q = std::memchr(w.data(), '?', w.size())) {
    w = w.substr(0, static_cast<std::size_t>(static_cast<const char*>(q) - w.data()));
  }
  if (w.size() > max_name) return 0;
  if (std::memchr(w.data(), '%', w.size()) != nullptr) w = decode_working_path(w, working_buf);
  working = w;

  const bool local = !addr.empty() && addr[0] == '$';
  const std::string_view directory = !with_site ? std::string_view() : local ? "localhost" : addr;
  if (has_control_byte(w) || has_control_byte(directory)) return 0;
  // The bound: directory, "/", the path, then at most "index.html" or
  // ".none".  Within it fit_name has nothing to cut.
  if (mirror.size() + directory.size() + w.size() + 16 > max_name) return 0;

  char* at = out;
  std::memcpy(at, mirror.data(), mirror.size());
  at += mirror.size();
  char* const name = at;
  if (with_site) {
    at = copy_mapped(at, directory, maps.directory);
    if (w.empty() || w[0] != '/') *at++ = '/';
  }
  if (w.size() >= 2 && w[0] == '.' && w[1] == '/') w.remove_prefix(2);
  at = copy_mapped(at, w, maps.path);
  if (at != name && at[-1] == '/') {
    std::memcpy(at, "index.html", 10);
    at += 10;
  }
  // The extension test of add_extension: the last "." or "/".
  if (adjust) {
    if (takes_html_suffix(std::string_view(name, static_cast<std::size_t>(at - name)))) {
      const std::string_view suffix = adjusted_suffix(style_sheet);
      std::memcpy(at, suffix.data(), suffix.size());
      at += suffix.size();
    }
  } else {
    const char* back = at;
    while (back != name && back[-1] != '.' && back[-1] != '/') --back;
    if (back == name || back[-1] != '.') {
      std::memcpy(at, ".none", 5);
      at += 5;
    }
  }
  const std::size_t name_length = static_cast<std::size_t>(at - name);
  if (mirror.empty() && name[0] == '/') return 0;  // confine_name drops it
  if (has_dot_component(name, name_length)) return 0;
  *at = '\0';
  return static_cast<std::size_t>(at - out);
}

}  // namespace

void short_component_name(char (&out)[save_name_size], std::string_view component) {
  out[0] = '\0';
  // A cut name is still a name; the component form is never longer than
  // 12 characters anyway.
  (void)copy_text(out, short_component(component));
}

void short_path_name(char (&out)[save_name_size], std::string_view name) {
  out[0] = '\0';
  (void)copy_text(out, short_path(name));  // cut at 1023 characters
}

int derive_save_name(const char* address, const char* path, char (&out)[save_name_size],
                     const mirror_options& options, const link_table* table, int count,
                     bool style_sheet) {
  out[0] = '\0';
  const std::string_view addr = address != nullptr ? address : "";
  // The name comes from the site alone: a document over https is saved
  // where the same site's http document would be, and the clash rules
  // part the two when both are taken.
  const std::string_view site = site_of(addr);
  const std::string_view raw_path = path != nullptr ? path : "";
  if (addr.empty() && raw_path == "primary") {
    (void)copy_text(out, "primary.html");  // fits
    return 0;
  }
  const name_structure structure = options.structure;
  const bool site_tree = structure.layout == name_layout::site_tree;
  // The site tree has the site directory or nothing in front of the path.
  const bool with_site = structure.top == name_top::site;
  const bool short_names = options.short_names;
  const bool adjust = options.adjust_extension;
  const std::string_view mirror(options.mirror_path,
                                strnlen(options.mirror_path, sizeof options.mirror_path - 1));
  const std::size_t room = max_name - mirror.size();

  if (site_tree && !short_names) {
    char working_buf[save_name_size];
    std::string_view working;
    const std::size_t length = build_usual_name(site, raw_path, with_site, adjust, style_sheet,
                                                mirror, out, working_buf, working);
    if (length != 0) {
      if (table == nullptr) return 0;
      const clash_query q{addr, working, raw_path, mirror, short_names, room, adjust};
      if (keeps_candidate(*table, count, q, std::string_view(out, length))) return 0;
      std::string name = resolve_name_clash(
          *table, count, q, std::string(out + mirror.size(), length - mirror.size()));
      // Behind the mirror path already in out; cut at 1023 characters as
      // below, which a name kept within room never is.
      (void)copy_text(out + mirror.size(), save_name_size - mirror.size(), name);
      return 0;
    }
    out[0] = '\0';
  }

  std::string w = working_path(raw_path);
  if (adjust) drop_dot_segments_in_place(w);
  std::string name = site_tree ? site_layout(site, w, with_site, short_names)
                               : flat_layout(site, w, structure, short_names);
  add_extension(name, adjust, style_sheet);
  replace_unsafe_characters(name);
  // Before the 8.3 form, so that it counts the escapes' characters.
  escape_control_bytes(name);
  if (short_names) name = short_path(name);

  confine_name(name, mirror.empty());
  fit_name(name, room);

  if (table != nullptr) {
    const clash_query q{addr, w, raw_path, mirror, short_names, room, adjust};
    name = resolve_name_clash(*table, count, q, std::move(name));
  }
  // Fits: the name was kept within room.
  if (mirror.size() + name.size() <= max_name) {
    std::memcpy(out, mirror.data(), mirror.size());
    std::memcpy(out + mirror.size(), name.data(), name.size());
    out[mirror.size() + name.size()] = '\0';
    return 0;
  }
  std::string full(mirror);
  full += name;
  (void)copy_text(out, full);
  return 0;
}

}  // namespace corvane
