#include "tests/support/link_checker.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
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

bool starts_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Position of the first case-insensitive occurrence of `word` at or after
// `from`, or the text's size.
std::size_t find_nocase(std::string_view text, std::size_t from, std::string_view word) {
  for (std::size_t i = from; i + word.size() <= text.size(); ++i)
    if (starts_nocase(text, i, word)) return i;
  return text.size();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool is_html_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  const std::string ext = lower(path.substr(dot + 1));
  return ext == "html" || ext == "htm" || ext == "shtml";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

// The value of one attribute, or nothing; `tag` holds the text between
// "<" and ">".
struct attribute {
  std::string name;
  std::string value;
  bool has_value = false;
};

std::vector<attribute> parse_attributes(std::string_view tag, std::size_t from) {
  std::vector<attribute> out;
  std::size_t i = from;
  while (i < tag.size()) {
    while (i < tag.size() && (is_blank(tag[i]) || tag[i] == '/')) ++i;
    const std::size_t name_start = i;
    while (i < tag.size() && !is_blank(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
    if (i == name_start) {
      ++i;
      continue;
    }
    attribute a;
    a.name = lower(tag.substr(name_start, i - name_start));
    std::size_t j = i;
    while (j < tag.size() && is_blank(tag[j])) ++j;
    if (j < tag.size() && tag[j] == '=') {
      ++j;
      while (j < tag.size() && is_blank(tag[j])) ++j;
      a.has_value = true;
      if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        const char q = tag[j];
        const std::size_t end = tag.find(q, j + 1);
        const std::size_t stop = end == std::string_view::npos ? tag.size() : end;
        a.value = trim(tag.substr(j + 1, stop - j - 1));
        i = stop + 1;
      } else {
        const std::size_t vs = j;
        while (j < tag.size() && !is_blank(tag[j])) ++j;
        a.value = std::string(tag.substr(vs, j - vs));
        i = j;
      }
    }
    out.push_back(std::move(a));
  }
  return out;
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

// The server path of a saved file (relative to the mirror directory,
// below a site directory) when the server lacks that file; empty when the
// server has it or the name lies outside every site directory.
std::string lacking_server_path(const fs::path& rel, const fs::path& root) {
  auto part = rel.begin();
  if (rel.empty() || part == rel.end() || *part == ".." || ++part == rel.end()) return {};
  std::string s;
  for (; part != rel.end(); ++part) s += '/' + part->string();
  std::error_code ec;
  if (fs::is_regular_file(root / s.substr(1), ec)) return {};
  // A name without extension was saved with ".none" added.
  if (s.size() > 5 && s.compare(s.size() - 5, 5, ".none") == 0 &&
      fs::is_regular_file(root / s.substr(1, s.size() - 6), ec))
    return {};
  return s;
}

// The decoded server paths that the served original of a saved page links
// to ("/dir/" also as "/dir/index.html").
std::set<std::string> served_page_links(const fs::path& rel, const fs::path& root,
                                        const std::string& host) {
  std::set<std::string> out;
  auto part = rel.begin();
  if (rel.empty() || part == rel.end() || ++part == rel.end()) return out;
  std::string path;
  for (; part != rel.end(); ++part) path += '/' + part->string();
  const std::string page = read_file(root / path.substr(1));
  std::string base_dir = dir_of(path);
  for (const found_link& link : html_links(page)) {
    const std::string target = resolve_server_link(link.value, base_dir, host);
    if (target.empty()) continue;
    if (link.is_base) {
      base_dir = dir_of(target);
      continue;
    }
    const std::string decoded = saved_form(percent_decode(target));
    out.insert(decoded);
    if (decoded.back() == '/') out.insert(decoded + "index.html");
  }
  return out;
}

}  // namespace

std::vector<found_link> html_links(std::string_view page) {
  std::vector<found_link> links;
  std::size_t i = 0;
  while (i < page.size()) {
    if (page[i] != '<') {
      ++i;
      continue;
    }
    if (page.compare(i, 4, "<!--") == 0) {
      const std::size_t end = page.find("-->", i + 4);
      i = end == std::string_view::npos ? page.size() : end + 3;
      continue;
    }
    // The tag runs to the first ">" outside quotes.
    std::size_t j = i + 1;
    char quote = 0;
    while (j < page.size() && (quote != 0 || page[j] != '>')) {
      if (quote != 0) {
        if (page[j] == quote) quote = 0;
      } else if (page[j] == '"' || page[j] == '\'') {
        // A quote opens a value only after "=" (blanks between allowed).
        std::size_t k = j - 1;
        while (k > i && is_blank(page[k])) --k;
        if (page[k] == '=') quote = page[j];
      }
      ++j;
    }
    const std::string_view tag = page.substr(i + 1, j - i - 1);
    std::size_t name_end = 0;
    while (name_end < tag.size() && !is_blank(tag[name_end]) && tag[name_end] != '>' &&
           !(tag[name_end] == '/' && name_end > 0))
      ++name_end;
    const std::string name = lower(tag.substr(0, name_end));
    i = j + 1;
    if (name == "script" || name == "style") {
      // Script and style blocks hold no links the checker follows; the
      // src of a script tag is left out on purpose.
      const std::size_t end = find_nocase(page, i, "</" + name);
      i = end;
      continue;
    }
    if (name.empty() || name[0] == '/' || name[0] == '!' || name[0] == '?') continue;
    for (const attribute& a : parse_attributes(tag, name_end)) {
      if (!a.has_value || a.value.empty()) continue;
      if (a.name == "href" || a.name == "src" || a.name == "lowsrc" || a.name == "background" ||
          a.name == "dynsrc") {
        links.push_back({a.value, name == "base" && a.name == "href"});
      } else if (a.name == "content" && name == "meta") {
        const std::size_t u = find_nocase(a.value, 0, "url=");
        if (u < a.value.size()) links.push_back({trim(a.value.substr(u + 4)), false});
      }
    }
  }
  return links;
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
  out << reachable_files << " reachable files, " << saved_pages << " saved pages, " << local_links
      << " local links (" << excepted_links << " to files the server lacks); " << missing.size()
      << " missing, " << broken.size() << " broken\n";
  for (std::size_t i = 0; i < missing.size() && i < max_lines; ++i)
    out << "  missing: " << missing[i] << "\n";
  for (std::size_t i = 0; i < broken.size() && i < max_lines; ++i)
    out << "  broken: " << broken[i] << "\n";
  return out.str();
}

link_report check_mirror(const std::string& mirror_dir, const std::string& doc_root,
                         const site_scope& scope) {
  link_report report;
  const fs::path mirror(mirror_dir);
  const fs::path root(doc_root);

  // (a) The walk of the served tree, breadth first from the start page.
  std::vector<std::string> accept = scope.accept;
  accept.push_back(dir_of(scope.start_path) + "*");
  std::set<std::string> seen{scope.start_path};
  std::deque<std::pair<std::string, std::string>> queue{{scope.start_path, "(start)"}};
  while (!queue.empty() && seen.size() < walk_limit) {
    auto [path, from] = queue.front();
    queue.pop_front();
    std::error_code ec;
    if (const auto m = scope.moved.find(path); m != scope.moved.end()) {
      if (!fs::is_regular_file(mirror / expected_save_name(scope.host, path), ec))
        report.missing.push_back(path + " (moved page, linked from " + from + ")");
      if (!seen.insert(m->second).second) continue;
      path = m->second;
    }
    const fs::path file = served_file(root, path);
    if (file.empty()) continue;  // the server lacks it
    ++report.reachable_files;
    if (!fs::is_regular_file(mirror / expected_save_name(scope.host, path), ec))
      report.missing.push_back(path + " (linked from " + from + ")");
    if (!is_html_path(file.string())) continue;
    const std::string page = read_file(file);
    std::string base_dir = dir_of(path);
    for (const found_link& link : html_links(page)) {
      if (link.is_base) {
        const std::string b = resolve_server_link(link.value, dir_of(path), scope.host);
        if (!b.empty()) base_dir = dir_of(b);
        continue;
      }
      std::string target = resolve_server_link(link.value, base_dir, scope.host);
      // "dir/" and "dir/index.html" are one page, saved once.
      if (!target.empty() && target.back() == '/') target += "index.html";
      if (target.empty() || seen.count(target) != 0) continue;
      const bool in_scope = std::any_of(accept.begin(), accept.end(), [&](const std::string& p) {
        return glob_match(target, p);
      });
      if (!in_scope) continue;
      seen.insert(target);
      queue.emplace_back(target, path);
    }
  }

  // (b) Every saved page's local links.
  std::error_code ec;
  std::size_t visited = 0;
  for (fs::recursive_directory_iterator it(mirror, ec), end; it != end && visited < walk_limit;
       it.increment(ec)) {
    ++visited;
    if (it->is_directory() && it->path().filename().string().rfind("lkv-", 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !is_html_path(it->path().string())) continue;
    ++report.saved_pages;
    const fs::path page_dir = it->path().parent_path();
    const std::string page = read_file(it->path());
    std::set<std::string> served_links;
    bool page_links_loaded = false;
    for (const found_link& link : html_links(page)) {
      std::string v = link.value;
      std::replace(v.begin(), v.end(), '\\', '/');
      if (!scheme_of(v).empty() || v.rfind("//", 0) == 0) continue;  // not local
      v = drop_query(v);
      if (v.empty()) continue;  // the page itself
      ++report.local_links;
      const std::string decoded = percent_decode(v);
      fs::path target = (decoded[0] == '/' ? fs::path(decoded) : page_dir / decoded)
                            .lexically_normal();
      if (decoded.back() == '/') target /= "index.html";
      if (fs::is_regular_file(target, ec)) continue;
      // A link to a file the server lacks is excepted when the served page
      // holds that link too: the saved tree mirrors the served one below
      // the site directory.
      const std::string lacking = lacking_server_path(target.lexically_relative(mirror), root);
      if (!lacking.empty()) {
        if (!page_links_loaded) {
          served_links = served_page_links(it->path().lexically_relative(mirror), root, scope.host);
          page_links_loaded = true;
        }
        if (served_links.count(saved_form(lacking)) != 0) {
          ++report.excepted_links;
          continue;
        }
      }
      report.broken.push_back(it->path().lexically_relative(mirror).string() + " -> " +
                              link.value);
    }
  }
  return report;
}

}  // namespace corvane::testing
