// Model tests for the naming hot paths.
//
// derive_save_name (with its collision search), resolve_link,
// collapse_parent_segments and make_relative_link take short cuts for the
// usual shapes of their inputs.  The plain versions below are the
// straightforward implementations the short cuts must agree with, byte
// for byte; the tests feed both many generated inputs, ordinary and
// hostile, and compare the results.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/text.h"
#include "engine/naming/mime.h"
#include "engine/naming/relative_link.h"
#include "engine/naming/save_name.h"
#include "engine/naming/url.h"
#include "engine/naming/word_scan.h"
#include "engine/options/command_line.h"
#include "engine/table/link_table.h"

namespace corvane {
namespace {
namespace plain {

struct plain_clash_query {
  std::string_view address;
  std::string_view working;
  std::string_view raw_path;
  std::string_view mirror;
  bool short_names;
  std::size_t room;
};

bool same_nocase(const char* a, std::string_view b) {
  if (a == nullptr) return false;
  const std::string_view av(a);
  // Exact equality, the usual case, is settled without folding.
  return av.size() == b.size() && (av == b || equal_nocase(av, b) != 0);
}

// A candidate split for renaming: the base without a "-n" suffix, the
// extension, and the number the next name gets.
struct split_candidate {
  std::string stem;
  std::string ext;
  long long next = 2;
  bool had_number = false;  // the base ended in "-" and digits
};

split_candidate split_for_rename(const std::string& x) {
  std::size_t ext_at = x.size();
  for (std::size_t i = x.size(); i > 0; --i) {
    const char c = x[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      ext_at = i - 1;
      break;
    }
  }
  split_candidate s;
  s.stem = x.substr(0, ext_at);
  s.ext = x.substr(ext_at);
  std::size_t j = s.stem.size();
  while (j > 0 && s.stem[j - 1] >= '0' && s.stem[j - 1] <= '9') --j;
  if (j == 0 || s.stem[j - 1] != '-') return s;
  long long value = 2;  // a bare "-" continues as if it had been "-2"
  if (j < s.stem.size()) {
    value = 0;
    for (std::size_t k = j; k < s.stem.size(); ++k) {
      value = value * 10 + (s.stem[k] - '0');
      // A number too large for the next suffix is part of the name: the
      // suffix starts again at 2 behind it, so the search still ends.
      if (value > INT_MAX - 1) return s;
    }
    s.had_number = true;
  }
  s.next = value + 1;
  s.stem.erase(j - 1);
  return s;
}

// stem + "-n" + ext.  With short names the stem's last component is cut to
// 7 - (digits of n) characters; a name longer than room loses characters
// from that component too.  Both cuts only grow with n, so the name for n
// is the same whether reached step by step or directly.  False when the
// name cannot be made to fit.
bool numbered_name(const split_candidate& s, long long n, bool short_names, std::size_t room,
                   std::string& out) {
  const std::string suffix = "-" + std::to_string(n);
  std::string stem = s.stem;
  const std::size_t slash = stem.rfind('/');
  const std::size_t comp = slash == std::string::npos ? 0 : slash + 1;
  if (short_names) {
    const std::size_t digits = suffix.size() - 1;
    const std::size_t keep = digits >= 7 ? 0 : 7 - digits;
    if (stem.size() - comp > keep) stem.resize(comp + keep);
  }
  const std::size_t total = stem.size() + suffix.size() + s.ext.size();
  if (total > room) {
    const std::size_t excess = total - room;
    if (stem.size() - comp < excess) return false;
    stem.resize(stem.size() - excess);
  }
  out = stem + suffix + s.ext;
  return true;
}

std::string folded(std::string_view a, std::string_view b) {
  std::string k;
  k.reserve(a.size() + b.size());
  for (char c : a) k.push_back(to_lower_ascii(c));
  for (char c : b) k.push_back(to_lower_ascii(c));
  return k;
}

class clash_search {
 public:
  clash_search(const link_table& table, int count, const plain_clash_query& q)
      : table_(table), count_(count < table.count ? count : table.count), q_(q) {}

  // The newest holder of the candidate, -1 when it is free.
  int holder(const std::string& candidate) {
    full_.assign(q_.mirror);
    full_ += candidate;
    return newest_name_holder(table_, full_, count_);
  }

  // The same document: same address, and the path equal to the decoded
  // path or to the path as given (so a link with a query or an escape that
  // is met again keeps its name instead of taking a new one each time).
  bool same_document(int i) const {
    const link_entry* e = table_.entries[static_cast<std::size_t>(i)];
    return same_nocase(e->address, q_.address) &&
           (same_nocase(e->path, q_.working) || same_nocase(e->path, q_.raw_path));
  }

  // The first number in [first, limit) whose name is held, newest holder
  // first, by this same document; limit when there is none.  Only entries
  // of this document can end the search early, so only they are looked at.
  long long first_own_name(const split_candidate& s, long long first, long long limit) {
    std::vector<int> docs;
    find_documents(table_, q_.address, q_.working, count_, docs);
    if (q_.raw_path != q_.working) find_documents(table_, q_.address, q_.raw_path, count_, docs);
    long long best = limit;
    std::string name;
    for (int i : docs) {
      const link_entry* e = table_.entries[static_cast<std::size_t>(i)];
      if (e->save_name_length < 0 || e->save_name == nullptr) continue;
      const std::string_view held(e->save_name);
      if (held.size() < q_.mirror.size() ||
          (!q_.mirror.empty() && equal_nocase(held.substr(0, q_.mirror.size()), q_.mirror) == 0)) {
        continue;
      }
      const std::string own(held.substr(q_.mirror.size()));
      const split_candidate parts = split_for_rename(own);
      if (!parts.had_number) continue;
      const long long number = parts.next - 1;
      if (number < first || number >= best) continue;
      if (!numbered_name(s, number, q_.short_names, q_.room, name)) continue;
      if (equal_nocase(name, own) == 0) continue;
      const int h = holder(name);
      if (h >= 0 && same_document(h)) best = number;
    }
    return best;
  }

  std::string run(std::string candidate) {
    int h = holder(candidate);
    if (h < 0 || same_document(h)) return candidate;
    const split_candidate s = split_for_rename(candidate);
    const long long first = s.next;
    // Short and long names build different chains from one candidate.
    const std::string key = (q_.short_names ? "s" : "l") + folded(q_.mirror, candidate);
    suffix_memo& memo = table_.index.suffixes[key];
    const bool memo_holds = memo.next_number > first &&
                            memo.hide_generation == table_.index.hide_generation &&
                            memo.max_entry < count_;
    long long number = first;
    int max_entry = h;
    if (memo_holds) {
      number = first_own_name(s, first, memo.next_number);
      max_entry = memo.max_entry > h ? memo.max_entry : h;
    }
    std::string current;
    if (!numbered_name(s, number, q_.short_names, q_.room, current)) {
      // No room for a suffix: the only case in which a name stays shared.
      if (number == first || !numbered_name(s, number - 1, q_.short_names, q_.room, current)) {
        return candidate;
      }
      return current;
    }
    // Each pass past a held name uses a different entry, so the walk ends
    // within count + 1 names; the bound only guards against a fault.
    bool in_chain = true;
    for (int guard = 0; guard <= count_ + 1; ++guard) {
      h = holder(current);
      if (h < 0 || same_document(h)) break;
      if (h > max_entry) max_entry = h;
      const split_candidate next = split_for_rename(current);
      std::string renamed;
      if (!numbered_name(next, next.next, q_.short_names, q_.room, renamed)) break;
      if (next.next != number + 1) in_chain = false;
      number = next.next;
      current = std::move(renamed);
    }
    if (in_chain) {
      // Every name from first up to number is held by an entry no newer
      // than max_entry.
      if (!memo_holds || number > memo.next_number) memo.next_number = number;
      memo.max_entry = max_entry;
      memo.hide_generation = table_.index.hide_generation;
    }
    return current;
  }

 private:
  const link_table& table_;
  int count_;
  const plain_clash_query& q_;
  std::string full_;
};

std::string plain_resolve_name_clash(const link_table& table, int count, const plain_clash_query& q,
                                     std::string candidate) {
  if (count <= 0) return candidate;
  clash_search search(table, count, q);
  return search.run(std::move(candidate));
}

// Longest name a 1024-byte buffer holds.
constexpr std::size_t max_name = save_name_size - 1;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // anything else counts as 0, so a stray "%" never fails
}

// The working path: the path before its query, %-escapes decoded in one
// pass.  A "%" takes the two characters after it (a missing one counts as
// 0); a decoded zero byte ends the path.
std::string working_path(std::string_view path) {
  const std::size_t query = path.find('?');
  if (query != std::string_view::npos) path = path.substr(0, query);
  std::string w;
  w.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      const int hi = i + 1 < path.size() ? hex_value(path[i + 1]) : 0;
      const int lo = i + 2 < path.size() ? hex_value(path[i + 2]) : 0;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') break;
    w.push_back(c);
  }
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

// The random name of layout 99: eight characters drawn from the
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
  if (structure.top == name_top::web) name = "web/";
  if (structure.top == name_top::site) name = site_directory(address, short_names) + "/";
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
      name +=
          dot == std::string_view::npos ? std::string("other") : std::string(file.substr(dot + 1));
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

void replace_unsafe_characters(std::string& name) {
  for (char& c : name) {
    if (c == '~' || c == ':' || c == '\\' || c == '*' || c == '?') c = '_';
  }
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
// a "_" in front, and with an empty mirror path a leading "/" (layout 100,
// an empty address) would name the file-system root, so it is dropped.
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

int plain_derive_save_name(const char* address, const char* path, char (&out)[save_name_size],
                           const mirror_options& options, const link_table* table, int count) {
  out[0] = '\0';
  const std::string_view addr = address != nullptr ? address : "";
  const std::string_view raw_path = path != nullptr ? path : "";
  if (addr.empty() && raw_path == "primary") {
    (void)copy_text(out, "primary.html");  // fits
    return 0;
  }
  const std::string w = working_path(raw_path);
  const name_structure structure = options.structure;
  const bool short_names = options.short_names;
  std::string name = structure.layout == name_layout::site_tree
                         ? site_layout(addr, w, structure.top == name_top::site, short_names)
                         : flat_layout(addr, w, structure, short_names);
  add_missing_extension(name);
  replace_unsafe_characters(name);
  if (short_names) name = short_path(name);

  const std::string_view mirror(options.mirror_path,
                                strnlen(options.mirror_path, sizeof options.mirror_path - 1));
  confine_name(name, mirror.empty());
  const std::size_t room = max_name - mirror.size();
  fit_name(name, room);

  if (table != nullptr) {
    const plain_clash_query q{addr, w, raw_path, mirror, short_names, room};
    name = plain_resolve_name_clash(*table, count, q, std::move(name));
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

// Path given to a local-file address with nothing after its "://".
constexpr std::string_view default_local_name = "default-index.html";

// Length of a terminated text, looking at no more than limit + 1 bytes, so
// that a length check on an unterminated or huge caller buffer stays cheap
// and bounded.
std::size_t bounded_length(const char* text, std::size_t limit) { return strnlen(text, limit + 1); }

int plain_split_url(const char* address, char* host, char* path) {
  host[0] = '\0';
  path[0] = '\0';
  const std::string_view whole(address);
  std::string_view rest = whole;
  bool local = false;

  const std::size_t mark = whole.find("://");
  if (mark != std::string_view::npos) {
    // Plain prefix tests on the whole address: the scheme is not parsed,
    // so "newsfeed://" counts as news as it always has.
    if (starts_with_nocase(whole, "mailto") != 0 || starts_with_nocase(whole, "news") != 0 ||
        starts_with_nocase(whole, "javascript") != 0) {
      return -1;
    }
    local = starts_with_nocase(whole, "file") != 0;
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
  const std::string_view host_part = rest.substr(0, slash);
  if (host_part.size() > max_host_length) return -1;
  // "$" marks a file on this disk.  A web address whose host text is "$"
  // ('http://$/etc/passwd' on a hostile page) must not become one.
  if (!host_part.empty() && host_part[0] == '$') return -1;
  copy_text(host, url_text_size, host_part);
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

void plain_collapse_parent_segments(char* path);

int plain_resolve_link(const char* link, const char* base_host, const char* base_path, char* host,
                       char* path) {
  const std::string_view text(link);
  if (starts_with_nocase(text, "mailto:") != 0 || starts_with_nocase(text, "news:") != 0 ||
      starts_with_nocase(text, "javascript:") != 0) {
    return -1;
  }
  // Any ":/" makes the link absolute, even inside a query: a script
  // address carrying another address as a parameter is not followed.
  // A network-path reference ('//cdn.example.com/x.js') names another host
  // reached the way the page was, which from a web page is always http.
  // Read as a path it would ask the page's own host for a file it never
  // had.
  if (text.size() > 2 && text[0] == '/' && text[1] == '/' && text[2] != '/' &&
      std::string_view(base_host) != "$") {
    std::string absolute = "http:";
    absolute += text;
    return plain_split_url(absolute.c_str(), host, path);
  }

  if (text.find(":/") != std::string_view::npos) {
    if (starts_with_nocase(text, "http:") != 0 || starts_with_nocase(text, "file:") != 0) {
      return plain_split_url(link, host, path);
    }
    return -1;
  }

  // The base host comes from the link table, where it is at most 512
  // characters; a longer one is refused so the result keeps that limit.
  if (bounded_length(base_host, max_host_length) > max_host_length) return -1;
  copy_text(host, url_text_size, base_host);
  lower_ascii_in_place(host);

  if (!text.empty() && text[0] == '/') {
    if (text.size() > url_text_size - 1) return -1;
    copy_text(path, url_text_size, text);
    return 0;
  }

  // A scheme name before the first ":" ('data:image/png;...', 'tel:+33...',
  // 'about:blank') makes the link an absolute address of a kind we never
  // fetch, even without ":/"; read as a relative path it would be fetched
  // from the page's host and break the link in the copy.  One letter is a
  // drive letter, not a scheme.
  if (has_scheme_name(text)) return -1;

  const std::string_view base(base_path);
  const std::size_t last_slash = base.rfind('/');
  if (last_slash == std::string_view::npos) return -1;
  const std::string_view directory = base.substr(0, last_slash + 1);
  // A concatenation that would pass 1023 characters names no document we
  // could hold; the link is abandoned rather than cut.
  if (directory.size() > url_text_size - 1 || text.size() > url_text_size - 1 - directory.size()) {
    return -1;
  }
  copy_text(path, url_text_size, directory);
  append_text(path, url_text_size, text);
  plain_collapse_parent_segments(path);
  return 0;
}

void plain_collapse_parent_segments(char* path) {
  char work[url_text_size];
  std::size_t length = bounded_length(path, url_text_size - 1);
  if (length > url_text_size - 1) return;  // not a path this engine built

  std::size_t kept = 0;  // latest "/" that did not begin a parent segment
  std::size_t i = 0;
  while (i < length) {
    if (path[i] != '/') {
      ++i;
      continue;
    }
    const bool parent = i + 2 < length && path[i + 1] == '.' && path[i + 2] == '.' &&
                        (i + 3 == length || path[i + 3] == '/');
    if (!parent) {
      kept = i;
      ++i;
      continue;
    }
    // Keep the text up to the remembered "/" (the root "/" when none was
    // remembered), then what follows "/../"; at the end of the text
    // ("/..") there is nothing after it.
    const std::string_view head =
        kept == 0 ? std::string_view("/") : std::string_view(path, kept + 1);
    const std::size_t tail_start = i + 4 <= length ? i + 4 : length;
    copy_text(work, head);
    append_text(work, std::string_view(path + tail_start, length - tail_start));
    // Each step shortens the path, so the restarts end.
    length = std::strlen(work);
    std::memcpy(path, work, length + 1);
    kept = 0;
    i = 0;
  }
}

int plain_make_relative_link(char (&out)[relative_link_size], const char* target,
                             const char* origin) {
  out[0] = '\0';
  const std::string_view to = target != nullptr ? target : "";
  const std::string_view from = origin != nullptr ? origin : "";

  // The origin's directory: the origin itself when it ends in "/", else
  // the origin up to its last "/"; an origin without "/" counts whole.
  std::string_view dir = from;
  if (!from.empty() && from.back() != '/') {
    const std::size_t slash = from.rfind('/');
    if (slash != std::string_view::npos) dir = from.substr(0, slash + 1);
  }

  const std::size_t t0 = !to.empty() && to[0] == '/' ? 1 : 0;
  const std::size_t d0 = !dir.empty() && dir[0] == '/' ? 1 : 0;
  std::size_t t = t0;
  std::size_t d = d0;
  while (t < to.size() && d < dir.size() && to_lower_ascii(to[t]) == to_lower_ascii(dir[d])) {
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
  for (; rest < dir.size() && at < room; ++rest) {
    if (dir[rest] != '/') continue;
    for (const char c : {'.', '.', '/'}) {
      if (at < room) out[at++] = c;
    }
  }
  if (t < to.size() && to[t] == '/') ++t;
  const std::string_view tail = to.substr(t < to.size() ? t : to.size());
  const std::size_t take = tail.size() < room - at ? tail.size() : room - at;
  std::memcpy(out + at, tail.data(), take);
  out[at + take] = '\0';
  return 0;
}

}  // namespace plain

// Pieces that generated texts are made of: ordinary names, every
// character the naming rules treat specially, escapes (complete, cut
// short, of a zero byte, of "/" and "\"), and dot components.
const char* const path_pieces[] = {
    "/",    "//",  "/",   ".",    "..",    "./",      "../",     "/..",
    "/.",   "\\",  "a",   "B",    "index", "Index",   ".html",   ".HTM",
    ".gif", ".",   "doc", "x-2",  "-",     "-7",      "-12",     "-2147483647",
    "9",    "%",   "%2",  "%20",  "%2F",   "%2e",     "%2E%2E",  "%00",
    "%5C",  "%3F", "%zz", "?",    "?q=1",  "?a=../b", "#top",    "~",
    ":",    "*",   " ",   "www.", "WWW.",  "$",       "primary", "LongFileName",
    "e.x.t"};

std::string random_text(std::mt19937& rng, int max_pieces) {
  std::string s;
  const int n = static_cast<int>(rng() % static_cast<unsigned>(max_pieces + 1));
  for (int i = 0; i < n; ++i) {
    const unsigned pick = rng() % 40;
    if (pick == 0) {
      // A long run, so that names reach and pass the buffer limits.
      s.append(100 + rng() % 700, static_cast<char>('a' + rng() % 26));
    } else {
      s += path_pieces[rng() % (sizeof path_pieces / sizeof path_pieces[0])];
    }
  }
  return s;
}

std::string random_path(std::mt19937& rng) {
  std::string p = random_text(rng, 10);
  if (rng() % 4 != 0) p.insert(0, "/");
  return p;
}

std::string random_address(std::mt19937& rng) {
  static const char* const addresses[] = {"www.example.com",
                                          "Example.COM:8080",
                                          "$",
                                          "",
                                          "127.0.0.1:8080",
                                          "..",
                                          ".",
                                          "a\\b",
                                          "www.x",
                                          "www.",
                                          "host/sub",
                                          "h~o*s?t"};
  const unsigned pick = rng() % 14;
  if (pick == 12) return std::string(200 + rng() % 500, 'h');
  if (pick == 13) return random_text(rng, 3);
  return addresses[pick];
}

std::string random_mirror(std::mt19937& rng) {
  switch (rng() % 6) {
    case 0:
    case 1:
      return "";
    case 2:
      return "m/";
    case 3:
      return "Mirror Dir/";
    case 4:
      return std::string(700 + rng() % 330, 'm') + "/";
    default:
      return std::string(1 + rng() % 40, 'M') + "/";
  }
}

int random_structure(std::mt19937& rng) {
  static const int structures[] = {0,    0,    0,    1,    2,    3,    4,    5,    99,
                                   100,  101,  102,  103,  104,  105,  199,  200,  1000,
                                   1001, 1003, 1004, 1099, 1100, 1105, 1199, 2000, 300};
  return structures[rng() % (sizeof structures / sizeof structures[0])];
}

std::string structure_text(name_structure s) {
  return "layout " + std::to_string(static_cast<int>(s.layout)) + " top " +
         std::to_string(static_cast<int>(s.top));
}

std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 32) {
      out += "\\x";
      out += "0123456789abcdef"[(c >> 4) & 15];
      out += "0123456789abcdef"[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}

mirror_options random_options(std::mt19937& rng) {
  mirror_options o;
  o.structure = structure_of_number(random_structure(rng));
  o.short_names = rng() % 5 == 0;
  (void)copy_text(o.mirror_path, random_mirror(rng));
  return o;
}

TEST(NamingModel, SaveNamesWithoutTableMatchPlainVersion) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 40000; ++round) {
    const mirror_options o = random_options(rng);
    const std::string address = random_address(rng);
    const std::string path = round % 50 == 0 ? "primary" : random_path(rng);
    char expected[save_name_size];
    char got[save_name_size];
    std::memset(expected, 'E', sizeof expected);
    std::memset(got, 'G', sizeof got);
    ASSERT_EQ(plain::plain_derive_save_name(address.c_str(), path.c_str(), expected, o, nullptr, 0),
              0);
    ASSERT_EQ(derive_save_name(address.c_str(), path.c_str(), got, o, nullptr, 0), 0);
    ASSERT_STREQ(got, expected) << "address '" << printable(address) << "' path '"
                                << printable(path) << "' " << structure_text(o.structure)
                                << " short=" << o.short_names << " mirror '" << o.mirror_path
                                << "'";
  }
}

// Two tables fed the same crawl: one named by the plain version, one by
// derive_save_name.  Links come from a small pool with letter-case
// variants, queries and escapes, so names clash, repeat and take "-n"
// suffixes; some entries get cancelled or hidden on the way.
void run_table_scenario(std::mt19937& rng, const mirror_options& o, int steps) {
  auto plain_table = create_table(steps + 40);
  auto table = create_table(steps + 40);
  ASSERT_TRUE(plain_table && table);
  std::vector<std::pair<std::string, std::string>> pool;
  const int pool_size = 4 + static_cast<int>(rng() % 30);
  for (int i = 0; i < pool_size; ++i) {
    const unsigned shape = rng() % 6;
    std::string path;
    if (shape == 0) {
      path = "/d/index.html";
    } else if (shape == 1) {
      path = "/d/Index.HTML?v=" + std::to_string(rng() % 5);
    } else if (shape == 2) {
      path = "/d/page-" + std::to_string(rng() % 4) + ".html";
    } else if (shape == 3) {
      path = "/d/Page%20" + std::to_string(rng() % 3) + ".html";
    } else {
      path = random_path(rng);
    }
    pool.emplace_back(rng() % 4 == 0 ? random_address(rng) : "www.example.com", path);
  }
  for (int step = 0; step < steps; ++step) {
    auto [address, path] = pool[rng() % pool.size()];
    if (rng() % 5 == 0) {
      for (char& c : path) {
        if (rng() % 3 == 0) c = to_upper_ascii(c);
      }
    }
    const int count = rng() % 8 == 0 ? static_cast<int>(rng() % (table->count + 2)) : table->count;
    char expected[save_name_size];
    char got[save_name_size];
    ASSERT_EQ(plain::plain_derive_save_name(address.c_str(), path.c_str(), expected, o,
                                            plain_table.get(), count),
              0);
    ASSERT_EQ(derive_save_name(address.c_str(), path.c_str(), got, o, table.get(), count), 0);
    ASSERT_STREQ(got, expected) << "step " << step << " address '" << printable(address)
                                << "' path '" << printable(path) << "' "
                                << structure_text(o.structure)
                                << " short=" << o.short_names << " mirror '" << o.mirror_path
                                << "' count " << count;
    const unsigned action = rng() % 10;
    if (action < 7 && find_by_save_name(*table, got) == nullptr) {
      for (link_table* t : {plain_table.get(), table.get()}) {
        link_entry* e = append_entry(*t, address.c_str(), path.c_str(), got, nullptr);
        ASSERT_NE(e, nullptr);
        ++t->count;
      }
    } else if (action == 7 && table->count > 0) {
      const int victim = static_cast<int>(rng() % static_cast<unsigned>(table->count));
      cancel_entry(*plain_table, victim);
      cancel_entry(*table, victim);
    } else if (action == 8 && table->count > 0) {
      // Hidden by writing the field, as some callers do.
      const int victim = static_cast<int>(rng() % static_cast<unsigned>(table->count));
      plain_table->entries[static_cast<std::size_t>(victim)]->save_name_length = -1;
      table->entries[static_cast<std::size_t>(victim)]->save_name_length = -1;
    }
  }
}

TEST(NamingModel, SaveNamesWithTableMatchPlainVersion) {
  std::mt19937 rng(7);
  for (int scenario = 0; scenario < 300; ++scenario) {
    mirror_options o = random_options(rng);
    // The usual layout, most often; one directory: many clashes.
    if (scenario % 3 == 0) o.structure = {name_layout::site_tree, name_top::site};
    if (scenario % 3 == 1) o.structure = {name_layout::pages_and_images, name_top::web};
    run_table_scenario(rng, o, 200);
    if (HasFatalFailure()) return;
  }
}

TEST(NamingModel, ResolvedLinksMatchPlainVersion) {
  static const char* const starts[] = {"",        "http://", "HTTP://",     "file://", "file:///",
                                       "mailto:", "News:",   "javascript:", "//",      "///",
                                       "data:",   "a:",      "tel:+3",      "ftp://",  "/",
                                       "../",     "./",      "?",           "#",       "x:/y"};
  static const char* const hosts[] = {"www.Example.com", "$", "", "127.0.0.1:8080", "h"};
  std::mt19937 rng(99);
  for (int round = 0; round < 60000; ++round) {
    std::string link = starts[rng() % (sizeof starts / sizeof starts[0])];
    link += random_text(rng, 8);
    std::string base_host = hosts[rng() % 5];
    if (rng() % 30 == 0) base_host = std::string(500 + rng() % 30, 'b');
    std::string base_path = rng() % 10 == 0 ? random_text(rng, 4) : random_path(rng);
    char host[url_text_size];
    char path[url_text_size];
    char plain_host[url_text_size];
    char plain_path[url_text_size];
    const int expected = plain::plain_resolve_link(link.c_str(), base_host.c_str(),
                                                   base_path.c_str(), plain_host, plain_path);
    const int got = resolve_link(link.c_str(), base_host.c_str(), base_path.c_str(), host, path);
    ASSERT_EQ(got, expected) << "link '" << printable(link) << "' base '" << base_host << "' '"
                             << printable(base_path) << "'";
    if (got != 0) continue;
    ASSERT_STREQ(host, plain_host) << "link '" << printable(link) << "'";
    ASSERT_STREQ(path, plain_path)
        << "link '" << printable(link) << "' base '" << printable(base_path) << "'";
  }
}

TEST(NamingModel, CollapsedPathsMatchPlainVersion) {
  static const char* const pieces[] = {"/", "..", ".", "a", "bc", "/..", "/../", "...", "x.."};
  std::mt19937 rng(5);
  for (int round = 0; round < 60000; ++round) {
    std::string p;
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) p += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    if (rng() % 50 == 0) p += std::string(900 + rng() % 200, 'z');  // up to and past the limit
    if (p.size() > url_text_size - 1 && rng() % 2 == 0) p.resize(url_text_size - 1);
    std::vector<char> expected(p.begin(), p.end());
    expected.push_back('\0');
    std::vector<char> got = expected;
    plain::plain_collapse_parent_segments(expected.data());
    collapse_parent_segments(got.data());
    ASSERT_STREQ(got.data(), expected.data()) << "path '" << p << "'";
  }
}

TEST(NamingModel, RelativeLinksMatchPlainVersion) {
  static const char* const pieces[] = {"/",  "a",    "A",      "b",  "c",          "cpp", "Cpp",
                                       "c/", "cpp/", "x.html", "//", "index.html", "-"};
  std::mt19937 rng(11);
  auto name = [&rng] {
    std::string s;
    const int n = static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    if (rng() % 40 == 0) {
      for (int i = 0; i < 300; ++i) s += "d/";  // deep, so the link is cut
    }
    if (rng() % 40 == 0) s += std::string(1100, 'q');
    return s;
  };
  for (int round = 0; round < 60000; ++round) {
    std::string origin = name();
    std::string target = rng() % 3 == 0 ? origin.substr(0, origin.size() / 2) + name() : name();
    if (rng() % 4 == 0) {
      for (char& c : target) {
        if (rng() % 2 == 0) c = to_upper_ascii(c);
      }
    }
    const bool null_target = rng() % 100 == 0;
    const bool null_origin = rng() % 100 == 0;
    char expected[relative_link_size];
    char got[relative_link_size];
    std::memset(expected, 'E', sizeof expected);
    std::memset(got, 'G', sizeof got);
    ASSERT_EQ(plain::plain_make_relative_link(expected, null_target ? nullptr : target.c_str(),
                                              null_origin ? nullptr : origin.c_str()),
              0);
    ASSERT_EQ(make_relative_link(got, null_target ? nullptr : target.c_str(),
                                 null_origin ? nullptr : origin.c_str()),
              0);
    ASSERT_STREQ(got, expected) << "target '" << target << "' origin '" << origin << "'";
  }
}

TEST(NamingModel, WordStepsMatchByteLoops) {
  std::mt19937 rng(3);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 40, 'x');
    for (char& c : text) {
      // Every byte value, with "/", "." and letters near the case limits
      // most often.
      static const char near[] = {'/', '.', '@', 'A', 'Z', '[', '`', 'a', 'z', '{', '\x80',
                                  '\xC1', '\xDA', '\xFF', '/', '\xAF'};
      c = rng() % 2 == 0 ? near[rng() % sizeof near] : static_cast<char>(rng() % 256);
    }
    const char wanted = rng() % 3 == 0 ? static_cast<char>(rng() % 256) : '/';
    EXPECT_EQ(last_byte_of(text, wanted), text.rfind(wanted))
        << "text '" << printable(text) << "' byte " << static_cast<int>(wanted);
    std::string lowered(text.size(), '?');
    copy_lower_ascii(lowered.data(), text.data(), text.size());
    std::string expected = text;
    for (char& c : expected) c = to_lower_ascii(c);
    ASSERT_EQ(lowered, expected) << "text '" << printable(text) << "'";
  }
}

}  // namespace
}  // namespace corvane
