#include "tests/support/link_checker.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/files.h"

namespace corvane::testing {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t walk_limit = 500000;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return lower(path.substr(dot + 1));
}

bool is_html_path(std::string_view path) {
  const std::string ext = extension_of(path);
  return ext == "html" || ext == "htm" || ext == "shtml";
}

bool is_css_path(std::string_view path) { return extension_of(path) == "css"; }

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A served file without extension that holds a page, as a server that
// types it text/html would have it read.
bool looks_like_html(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  const std::string head = lower(std::string_view(bytes).substr(i, 14));
  return head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0;
}


// Cuts a link value at its fragment and query.
std::string drop_query(std::string_view v) {
  const std::size_t cut = v.find_first_of("#?");
  return std::string(v.substr(0, cut));
}

// Removes "." and ".." segments of an absolute path; ".." at the root
// stays at the root, as browsers do.
std::string normalize_segments(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 1;
  const bool dir = path.size() > 1 && path.back() == '/';
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string seg = path.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (seg != "." && !seg.empty()) {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  const std::string& last = path.substr(path.rfind('/') + 1);
  if (out.empty() || dir || last == "." || last == "..") out += "/";
  return out;
}

// The scheme of a link ("http"), or empty when it has none.
std::string scheme_of(std::string_view v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == ':') return i > 0 ? lower(v.substr(0, i)) : std::string();
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') break;
  }
  return {};
}

// "127.0.0.1:80" and "127.0.0.1" name the same server.
std::string canonical_host(std::string_view h) {
  std::string out = lower(h);
  if (out.size() > 3 && out.compare(out.size() - 3, 3, ":80") == 0) out.resize(out.size() - 3);
  return out;
}

// Resolves a link of a page whose links are taken relative to `base_dir`
// (an absolute path ending in "/") on `host` to a server path without query; empty when the link is
// not one the checker follows.
std::string resolve_server_link(std::string value, const std::string& base_dir,
                                const std::string& host) {
  std::replace(value.begin(), value.end(), '\\', '/');
  const std::string scheme = scheme_of(value);
  std::string rest;
  if (!scheme.empty() || value.rfind("//", 0) == 0) {
    if (!scheme.empty() && scheme != "http") return {};
    rest = scheme.empty() ? value.substr(2) : value.substr(scheme.size() + 1);
    if (!scheme.empty()) {
      if (rest.rfind("//", 0) != 0) return {};
      rest = rest.substr(2);
    }
    const std::size_t slash = rest.find_first_of("/?#");
    const std::string link_host = rest.substr(0, slash);
    if (canonical_host(link_host) != canonical_host(host)) return {};
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
    if (rest[0] != '/') rest = "/" + rest;
  } else {
    rest = value;
  }
  rest = drop_query(rest);
  if (rest.empty()) return {};  // the page itself
  if (rest[0] != '/') rest = base_dir + rest;
  return normalize_segments(rest);
}

// Matches a whole text against a pattern in which "*" stands for any text.
bool glob_match(std::string_view text, std::string_view pattern) {
  std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The file the server answers a path with, or empty when it has none.
fs::path served_file(const fs::path& root, const std::string& server_path) {
  std::string decoded = percent_decode(server_path);
  if (!decoded.empty() && decoded.back() == '/') decoded += "index.html";
  const fs::path p = root / fs::path(decoded.substr(1));
  std::error_code ec;
  if (fs::is_regular_file(p, ec)) return p;  // follows symbolic links
  return {};
}

// A server path as it appears in a save name: the characters that file
// names cannot hold ("~", ":", backslash, "*", "?") become "_" and runs of
// "/" one "/", so 'ftp%3A//host/' on a page matches its saved
// 'ftp_/host/'.
std::string saved_form(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '~' || c == ':' || c == '\\' || c == '*' || c == '?') c = '_';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

// The server paths a saved name (relative to the mirror directory, below
// a site directory) may stand for when the server lacks that file: the
// name itself, and without the ".none" the crawl adds to a name without
// extension (as a browser, ".html" and ".css" as well).  Empty when the
// server has the file or the name lies outside every site directory.
std::vector<std::string> lacking_server_paths(const fs::path& rel, const fs::path& root,
                                              judged_as judged) {
  auto part = rel.begin();
  if (rel.empty() || part == rel.end() || *part == ".." || ++part == rel.end()) return {};
  std::string s;
  for (; part != rel.end(); ++part) s += '/' + part->string();
  std::error_code ec;
  if (fs::is_regular_file(root / s.substr(1), ec)) return {};
  std::vector<std::string> out{s};
  for (const std::string_view added : {".none", ".html", ".css"}) {
    if (added != ".none" && judged != judged_as::browser) break;
    if (s.size() <= added.size() + 1 || !ends_with(s, added)) continue;
    const std::string stem = s.substr(0, s.size() - added.size());
    if (fs::is_regular_file(root / stem.substr(1), ec)) return {};
    out.push_back(stem);
  }
  return out;
}

// The references of a page or style sheet as the judging counts them;
// judged by the followed links every value is a page (or the base).
std::vector<page_reference> references(const std::string& bytes, bool css, judged_as judged) {
  if (judged == judged_as::browser) return css ? css_references(bytes) : html_references(bytes);
  std::vector<page_reference> out;
  if (css) return out;
  for (found_link& l : html_links(bytes))
    out.push_back({std::move(l.value), l.is_base ? reference_kind::base : reference_kind::page, {}});
  return out;
}

// A reference whose target is itself a style sheet: its own references
// are requisites too.
bool names_style_sheet(const page_reference& r) {
  return r.source == "link stylesheet" || r.source == "css @import";
}

// The decoded server paths that the served original of a saved page or
// style sheet refers to ("/dir/" also as "/dir/index.html").
std::set<std::string> served_references(const fs::path& rel, const fs::path& root,
                                        const std::string& host, judged_as judged) {
  std::set<std::string> out;
  auto part = rel.begin();
  if (rel.empty() || part == rel.end() || ++part == rel.end()) return out;
  std::string path;
  for (; part != rel.end(); ++part) path += '/' + part->string();
  std::string bytes = read_file(root / path.substr(1));
  bool css = is_css_path(path);
  const std::size_t dash = path.rfind('-'), dot = path.rfind('.');
  if (bytes.empty() && dash != std::string::npos && dot != std::string::npos && dash < dot &&
      dot - dash > 1 && path.find('/', dash) == std::string::npos &&
      std::all_of(path.begin() + static_cast<std::ptrdiff_t>(dash) + 1,
                  path.begin() + static_cast<std::ptrdiff_t>(dot),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    // A name the crawl numbered to keep two addresses apart, such as
    // "index-2.html" for "/docs/" beside "/docs/index.html": the same
    // document as the name without the number.
    path.erase(dash, dot - dash);
    bytes = read_file(root / path.substr(1));
  }
  if (bytes.empty() && judged == judged_as::browser) {
    // Saved as "name.html" or "name.css" from the served "name".
    for (const char* added : {".html", ".css"})
      if (ends_with(path, added)) {
        path.resize(path.size() - std::char_traits<char>::length(added));
        bytes = read_file(root / path.substr(1));
        css = std::string(added) == ".css";
        break;
      }
  }
  std::string base_dir = dir_of(path);
  for (const page_reference& ref : references(bytes, css, judged)) {
    const std::string target = resolve_server_link(ref.value, base_dir, host);
    if (target.empty()) continue;
    if (ref.kind == reference_kind::base) {
      base_dir = dir_of(target);
      continue;
    }
    const std::string decoded = saved_form(percent_decode(target));
    out.insert(decoded);
    if (decoded.back() == '/') out.insert(decoded + "index.html");
  }
  return out;
}

// Whether the copy holds the saved form of the server file `path`; as a
// browser, a name that would end in ".none" may end in ".html" or ".css"
// in its place.
bool has_saved_copy(const fs::path& mirror, const site_scope& scope, const std::string& path) {
  const std::string name = expected_save_name(scope.host, path);
  std::error_code ec;
  if (fs::is_regular_file(mirror / name, ec)) return true;
  if (scope.judged != judged_as::browser || !ends_with(name, ".none")) return false;
  const std::string stem = name.substr(0, name.size() - 5);
  return fs::is_regular_file(mirror / (stem + ".html"), ec) ||
         fs::is_regular_file(mirror / (stem + ".css"), ec);
}

struct walk_item {
  std::string path;
  std::string from;
  bool requisite = false;
  bool style_sheet = false;  // named as a style sheet: read for its references
};

// (a) The walk of the served tree, breadth first from the start page.
void check_completeness(const fs::path& mirror, const fs::path& root, const site_scope& scope,
                        link_report& report) {
  const bool browser = scope.judged == judged_as::browser;
  std::vector<std::string> accept = scope.accept;
  accept.push_back(dir_of(scope.start_path) + "*");
  std::set<std::string> seen{scope.start_path};
  std::deque<walk_item> queue{{scope.start_path, "(start)"}};
  while (!queue.empty() && seen.size() < walk_limit) {
    walk_item item = queue.front();
    queue.pop_front();
    std::string& path = item.path;
    std::vector<std::string>& missing = item.requisite ? report.missing_requisites : report.missing;
    std::error_code ec;
    if (const auto m = scope.moved.find(path); m != scope.moved.end()) {
      if (!fs::is_regular_file(mirror / expected_save_name(scope.host, path), ec))
        missing.push_back(path + " (moved page, linked from " + item.from + ")");
      if (!seen.insert(m->second).second) continue;
      path = m->second;
    }
    if (browser && path.back() != '/' &&
        fs::is_directory(root / percent_decode(path).substr(1), ec)) {
      // nginx answers with a redirection to the directory.
      if (!seen.insert(path + "/index.html").second) continue;
      path += "/index.html";
    }
    const fs::path file = served_file(root, path);
    if (file.empty()) continue;  // the server lacks it
    ++report.reachable_files;
    if (!has_saved_copy(mirror, scope, path))
      missing.push_back(path + " (linked from " + item.from + ")");
    const bool css = browser && (item.style_sheet || is_css_path(path));
    if (item.requisite && !css) continue;  // a requisite's links are not followed
    std::string bytes;
    if (!css) {
      if (is_html_path(path)) {
        bytes = read_file(file);
      } else if (browser && extension_of(path).empty()) {
        bytes = read_file(file);
        if (!looks_like_html(bytes)) continue;
      } else {
        continue;
      }
    } else {
      bytes = read_file(file);
    }
    std::string base_dir = dir_of(path);
    for (const page_reference& ref : references(bytes, css, scope.judged)) {
      if (ref.kind == reference_kind::base) {
        const std::string b = resolve_server_link(ref.value, dir_of(path), scope.host);
        if (!b.empty()) base_dir = dir_of(b);
        continue;
      }
      std::string target = resolve_server_link(ref.value, base_dir, scope.host);
      // "dir/" and "dir/index.html" are one page, saved once.
      if (!target.empty() && target.back() == '/') target += "index.html";
      if (target.empty() || seen.count(target) != 0) continue;
      const bool requisite = ref.kind == reference_kind::requisite;
      // Requisites are taken wherever they live on the host.
      const bool in_scope =
          requisite || std::any_of(accept.begin(), accept.end(), [&](const std::string& p) {
            return glob_match(target, p);
          });
      if (!in_scope) continue;
      seen.insert(target);
      queue.push_back({target, path, requisite, names_style_sheet(ref)});
    }
  }
}

// One saved file's references, (b).
void check_saved_file(const fs::path& mirror, const fs::path& root, const site_scope& scope,
                      const fs::path& saved, bool css, link_report& report) {
  const bool browser = scope.judged == judged_as::browser;
  const fs::path rel = saved.lexically_relative(mirror);
  fs::path page_dir = saved.parent_path();
  const std::string bytes = read_file(saved);
  std::set<std::string> served_links;
  bool served_links_loaded = false;
  std::error_code ec;
  for (const page_reference& ref : references(bytes, css, scope.judged)) {
    const bool requisite = ref.kind == reference_kind::requisite;
    std::vector<std::string>& broken = requisite ? report.broken_requisites : report.broken;
    const std::string note = browser ? " (" + ref.source + ")" : std::string();
    std::string v = ref.value;
    std::replace(v.begin(), v.end(), '\\', '/');
    if (!scheme_of(v).empty() || v.rfind("//", 0) == 0) {
      // A requisite left naming the mirrored host cannot load offline.
      if (!browser || !requisite) continue;
      const std::string target = resolve_server_link(v, "/", scope.host);
      if (!target.empty() && !served_file(root, target).empty())
        broken.push_back(rel.string() + " -> " + ref.value + note + " names the server");
      continue;
    }
    v = drop_query(v);
    if (v.empty()) continue;  // the page itself
    ++report.local_links;
    const std::string decoded = percent_decode(v);
    fs::path target =
        (decoded[0] == '/' ? fs::path(decoded) : page_dir / decoded).lexically_normal();
    if (browser && ref.kind == reference_kind::base) {
      page_dir = target.has_filename() ? target.parent_path() : target;
      continue;
    }
    if (browser) {
      if (fs::is_directory(target, ec)) {
        broken.push_back(rel.string() + " -> " + ref.value + note + " is a directory");
        continue;
      }
    } else if (decoded.back() == '/') {
      target /= "index.html";
    }
    if (fs::is_regular_file(target, ec)) continue;
    // A link to a file the server lacks is excepted when the served
    // original holds that link too: the saved tree mirrors the served one
    // below the site directory.
    const std::vector<std::string> lacking =
        lacking_server_paths(target.lexically_relative(mirror), root, scope.judged);
    if (!lacking.empty()) {
      if (!served_links_loaded) {
        served_links = served_references(rel, root, scope.host, scope.judged);
        served_links_loaded = true;
      }
      const auto held = std::find_if(lacking.begin(), lacking.end(), [&](const std::string& path) {
        return served_links.count(saved_form(path)) != 0;
      });
      if (held != lacking.end()) {
        ++report.excepted_links;
        report.lacking.insert(*held);
        continue;
      }
    }
    broken.push_back(rel.string() + " -> " + ref.value + note);
  }
}

}  // namespace

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string expected_save_name(const std::string& host, const std::string& path) {
  std::string name = lower(host) + percent_decode(drop_query(path));
  if (name.back() == '/') name += "index.html";
  const std::size_t mark = name.find_last_of("./");
  if (mark == std::string::npos || name[mark] != '.') name += ".none";
  for (char& c : name)
    if (c == '~' || c == ':' || c == '\\' || c == '*' || c == '?') c = '_';
  return name;
}

std::string link_report::summary(std::size_t max_lines) const {
  std::ostringstream out;
  out << reachable_files << " reachable files, " << saved_pages << " saved pages, "
      << saved_style_sheets << " saved style sheets, " << local_links << " local links ("
      << excepted_links << " to files the server lacks); " << missing.size() << " missing, "
      << broken.size() << " broken, " << missing_requisites.size() << " requisites missing, "
      << broken_requisites.size() << " requisites broken\n";
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"missing", &missing},
      {"broken", &broken},
      {"missing requisite", &missing_requisites},
      {"broken requisite", &broken_requisites}};
  for (const auto& [label, lines] : lists)
    for (std::size_t i = 0; i < lines->size() && i < max_lines; ++i)
      out << "  " << label << ": " << (*lines)[i] << "\n";
  return out.str();
}

link_report check_mirror(const std::string& mirror_dir, const std::string& doc_root,
                         const site_scope& scope) {
  link_report report;
  const fs::path mirror(mirror_dir);
  const fs::path root(doc_root);
  check_completeness(mirror, root, scope, report);

  // (b) Every saved page's local links, and as a browser every saved
  // style sheet's.
  std::error_code ec;
  std::size_t visited = 0;
  for (fs::recursive_directory_iterator it(mirror, ec), end; it != end && visited < walk_limit;
       it.increment(ec)) {
    ++visited;
    if (it->is_directory() && it->path().filename().string().rfind("lkv-", 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    const std::string name = it->path().string();
    if (is_html_path(name)) {
      ++report.saved_pages;
      check_saved_file(mirror, root, scope, it->path(), false, report);
    } else if (scope.judged == judged_as::browser && is_css_path(name)) {
      ++report.saved_style_sheets;
      check_saved_file(mirror, root, scope, it->path(), true, report);
    }
  }
  return report;
}

}  // namespace corvane::testing
