// Writes a deterministic web site of many small pages, for the whole-site
// benchmarks and the interruption tests:
//
//   generate_site --pages N --seed S --out DIR [--change-percent P]
//                 [--list FILE] [--jobs J]
//
// Page i lies at /sSSS/dDDDD/pNNNNNN.html, 250 pages to a directory and ten
// directories to a section.  Each page holds about 3 KB of text, about 15
// relative links to other pages (the same directory, a sibling directory,
// another section, the root index), the shared style sheet /style.css
// (whose url() names a picture) and one of a few small pictures under
// /img/.  /index.html links every section index, each section index its
// directory indexes, each directory index its pages: a crawl from / of
// depth 4 or more reaches every page.
//
// --change-percent P makes the changed version of the same site (same
// pages and seed): P% of the pages get new text, P% are removed and P% are
// added (as /sSSS/dDDDD/aNNNNNN.html, spread over the directories).  A
// removed page is no longer linked anywhere: each link to it now leads to
// an added page, so the pages that linked it change too and every added
// page is reachable from its directory index and from those links.
//
// Written over an earlier version in the same directory, files whose bytes
// stay the same are not rewritten (their dates stay, as on a real server)
// and the removed pages are deleted.  --list writes every address path of
// the site, one a line, for load generators.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

namespace {

constexpr int pages_per_dir = 250;
constexpr int dirs_per_section = 10;
constexpr int links_per_page = 15;
constexpr int paragraphs_per_page = 6;
constexpr int words_per_paragraph = 80;

// splitmix64: every value is a function of its inputs alone, so any page
// can be written by any thread in any order.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

struct random_stream {
  std::uint64_t state;
  random_stream(std::uint64_t seed, std::uint64_t a, std::uint64_t b)
      : state(mix(mix(seed ^ 0x5bd1e995) ^ mix(a)) ^ mix(b * 0x2545f4914f6cdd1dULL + 7)) {}
  std::uint64_t next() { return state = mix(state); }
  // A value in [0, n); n > 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

const char* const words[] = {
    "mirror",  "harbour", "lantern", "copper",  "meadow",  "signal",  "thistle", "granite",
    "window",  "orchard", "ribbon",  "compass", "saddle",  "willow",  "furnace", "pepper",
    "quarry",  "beacon",  "anchor",  "velvet",  "cinder",  "marble",  "falcon",  "garnet",
    "harvest", "island",  "juniper", "kettle",  "ladder",  "magnet",  "nectar",  "oyster",
    "pebble",  "quiver",  "raven",   "silver",  "timber",  "umbrella", "valley", "walnut",
    "yonder",  "zephyr",  "a",       "the",     "of",      "and",     "to",      "in",
    "is",      "that",    "for",     "it",      "with",    "as",      "on",      "by"};
constexpr std::uint64_t word_count = sizeof words / sizeof words[0];

// The role of each page of the changed version, drawn once for all.
enum class fate : unsigned char { kept, changed, removed };

struct site {
  std::uint64_t seed = 1;
  int pages = 1000;
  int percent = 0;   // 0: the original version
  int dirs = 1;      // directories of the original pages
  std::vector<fate> fates;            // per original page
  std::vector<int> added_dir;         // directory of each added page
  std::vector<std::vector<int>> added_in_dir;  // added pages of each directory
  std::vector<int> removed;           // original ids removed, ascending
};

int dir_of(int page) { return page / pages_per_dir; }

// "/sSSS/dDDDD/" of a directory.
std::string dir_path(int dir) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "/s%03d/d%04d/", dir / dirs_per_section, dir);
  return buf;
}

// Page ids: original pages are 0..pages-1, added pages pages.. on.
std::string page_path(const site& s, int page) {
  char buf[96];
  if (page < s.pages)
    std::snprintf(buf, sizeof buf, "%sp%06d.html", dir_path(dir_of(page)).c_str(), page);
  else
    std::snprintf(buf, sizeof buf, "%sa%06d.html",
                  dir_path(s.added_dir[static_cast<std::size_t>(page - s.pages)]).c_str(),
                  page - s.pages);
  return buf;
}

// The link from one page's directory (depth 2 below the root) to a path.
std::string relative_from_dir(int from_dir, const std::string& target) {
  const std::string here = dir_path(from_dir);
  if (target.compare(0, here.size(), here) == 0) return target.substr(here.size());
  const std::string section = here.substr(0, here.find('/', 1) + 1);  // "/sSSS/"
  if (target.compare(0, section.size(), section) == 0)
    return ".." + target.substr(section.size() - 1);
  return "../.." + target;
}

// Chooses the removed and changed pages and places the added ones.
void draw_changes(site& s) {
  s.fates.assign(static_cast<std::size_t>(s.pages), fate::kept);
  s.added_in_dir.assign(static_cast<std::size_t>(s.dirs), {});
  if (s.percent == 0) return;
  const int count = static_cast<int>(static_cast<long long>(s.pages) * s.percent / 100);
  std::vector<int> order(static_cast<std::size_t>(s.pages));
  for (int i = 0; i < s.pages; ++i) order[static_cast<std::size_t>(i)] = i;
  random_stream r(s.seed, 0xc4a17e, 1);
  // A partial Fisher-Yates shuffle: the first 2 * count are the drawn ones.
  const int drawn = std::min(s.pages, 2 * count);
  for (int i = 0; i < drawn; ++i) {
    const int j = i + static_cast<int>(r.below(static_cast<std::uint64_t>(s.pages - i)));
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
  }
  for (int i = 0; i < drawn; ++i) {
    const int page = order[static_cast<std::size_t>(i)];
    s.fates[static_cast<std::size_t>(page)] = i < count ? fate::removed : fate::changed;
    if (i < count) s.removed.push_back(page);
  }
  std::sort(s.removed.begin(), s.removed.end());
  for (int k = 0; k < count; ++k) {
    const int dir = static_cast<int>(r.below(static_cast<std::uint64_t>(s.dirs)));
    s.added_dir.push_back(dir);
    s.added_in_dir[static_cast<std::size_t>(dir)].push_back(s.pages + k);
  }
}

bool is_removed(const site& s, int page) {
  return page < s.pages && s.fates[static_cast<std::size_t>(page)] == fate::removed;
}

// Where a link drawn to `page` leads in this version: a removed page's
// links lead to an added page instead.
int link_target(const site& s, int page) {
  if (!is_removed(s, page)) return page;
  const auto at = std::lower_bound(s.removed.begin(), s.removed.end(), page);
  return s.pages + static_cast<int>(at - s.removed.begin());
}

// A page drawn near `from`: its own directory, a sibling in its section,
// or anywhere.
int draw_target(const site& s, random_stream& r, int from) {
  const int dir = dir_of(from);
  const std::uint64_t kind = r.below(10);
  int target_dir = dir;
  if (kind >= 5 && kind < 8) {
    const int first = dir / dirs_per_section * dirs_per_section;
    const int span = std::min(dirs_per_section, s.dirs - first);
    target_dir = first + static_cast<int>(r.below(static_cast<std::uint64_t>(span)));
  } else if (kind >= 8) {
    target_dir = static_cast<int>(r.below(static_cast<std::uint64_t>(s.dirs)));
  }
  const int first = target_dir * pages_per_dir;
  const int span = std::min(pages_per_dir, s.pages - first);
  return first + static_cast<int>(r.below(static_cast<std::uint64_t>(span)));
}

void append_text(std::string& out, random_stream& r, int paragraphs) {
  for (int p = 0; p < paragraphs; ++p) {
    out += "<p>";
    for (int w = 0; w < words_per_paragraph; ++w) {
      if (w > 0) out += ' ';
      out += words[r.below(word_count)];
    }
    out += ".</p>\n";
  }
}

void append_head(std::string& out, const std::string& title, const std::string& up) {
  out += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
  out += title;
  out += "</title>\n<link rel=\"stylesheet\" href=\"";
  out += up;
  out += "style.css\"></head>\n<body>\n";
}

const char* const pictures[] = {"img/logo.png", "img/dot.gif", "img/mark.png", "img/star.gif"};

// The page of a given id (original or added) in this version.
std::string page_text(const site& s, int page) {
  const int dir = page < s.pages ? dir_of(page) : s.added_dir[static_cast<std::size_t>(page - s.pages)];
  const bool changed = page < s.pages && s.fates[static_cast<std::size_t>(page)] == fate::changed;
  std::string out;
  out.reserve(4096);
  char title[64];
  std::snprintf(title, sizeof title, "Page %d%s", page, changed ? " (revised)" : "");
  append_head(out, title, "../../");
  out += "<h1>";
  out += title;
  out += "</h1>\n<img src=\"../../";
  out += pictures[mix(s.seed ^ static_cast<std::uint64_t>(page)) % 4];
  out += "\" alt=\"\">\n";
  // The text of a changed page comes from a stream of its own; its links
  // from the same stream as before, so that only the words differ.
  random_stream text(s.seed, static_cast<std::uint64_t>(page), changed ? 3 : 2);
  random_stream links(s.seed, static_cast<std::uint64_t>(page) + (page < s.pages ? 0 : 1ULL << 40), 4);
  const int origin = page < s.pages ? page : dir * pages_per_dir;
  append_text(out, text, paragraphs_per_page / 2);
  out += "<ul>\n";
  for (int l = 0; l < links_per_page; ++l) {
    const std::string target =
        l == 0 ? std::string("/index.html")
               : page_path(s, link_target(s, draw_target(s, links, origin)));
    out += "<li><a href=\"";
    out += relative_from_dir(dir, target);
    out += "\">";
    out += words[links.below(word_count)];
    out += "</a></li>\n";
  }
  out += "</ul>\n";
  append_text(out, text, paragraphs_per_page - paragraphs_per_page / 2);
  out += "</body></html>\n";
  return out;
}

std::string directory_index(const site& s, int dir) {
  std::string out;
  append_head(out, "Directory " + std::to_string(dir), "../../");
  out += "<p><a href=\"../index.html\">section</a></p>\n<ul>\n";
  const int first = dir * pages_per_dir, last = std::min(s.pages, first + pages_per_dir);
  auto item = [&](int page) {
    out += "<li><a href=\"";
    out += relative_from_dir(dir, page_path(s, page));
    out += "\">page ";
    out += std::to_string(page);
    out += "</a></li>\n";
  };
  for (int page = first; page < last; ++page)
    if (!is_removed(s, page)) item(page);
  for (int page : s.added_in_dir[static_cast<std::size_t>(dir)]) item(page);
  out += "</ul>\n</body></html>\n";
  return out;
}

std::string section_index(const site& s, int section) {
  std::string out;
  append_head(out, "Section " + std::to_string(section), "../");
  out += "<p><a href=\"../index.html\">home</a></p>\n<ul>\n";
  const int first = section * dirs_per_section, last = std::min(s.dirs, first + dirs_per_section);
  for (int dir = first; dir < last; ++dir) {
    const std::string path = dir_path(dir);
    out += "<li><a href=\"" + path.substr(path.find('/', 1) + 1) + "index.html\">directory " +
           std::to_string(dir) + "</a></li>\n";
  }
  out += "</ul>\n</body></html>\n";
  return out;
}

int section_count(const site& s) { return (s.dirs + dirs_per_section - 1) / dirs_per_section; }

std::string root_index(const site& s) {
  std::string out;
  append_head(out, "Generated site", "");
  out += "<h1>Generated site</h1>\n<img src=\"img/logo.png\" alt=\"\">\n<ul>\n";
  for (int section = 0; section < section_count(s); ++section) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<li><a href=\"s%03d/index.html\">section %d</a></li>\n",
                  section, section);
    out += buf;
  }
  out += "</ul>\n</body></html>\n";
  return out;
}

const char style_sheet[] =
    "body { font-family: sans-serif; margin: 2em; background: #fff url(img/back.png) repeat-x; }\n"
    "h1 { color: #234; }\n"
    "li { list-style-image: url(\"img/dot.gif\"); }\n";

// A GIF of one pixel of the given grey.
std::string gif(unsigned char grey) {
  const unsigned char bytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                                 grey, grey, grey, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0,
                                 0, 2, 2, 'D', 1, 0, ';'};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG of size x size pixels of one colour (RGB, 8 bits).
std::string png(int size, unsigned char red, unsigned char green, unsigned char blue) {
  std::string raw;
  for (int y = 0; y < size; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < size; ++x) raw += {static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue)};
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
           reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  packed.resize(packed_size);
  std::string header;
  put_be32(header, static_cast<std::uint32_t>(size));
  put_be32(header, static_cast<std::uint32_t>(size));
  header += {8, 2, 0, 0, 0};
  std::string out("\x89PNG\r\n\x1a\n", 8);
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

// Writes `bytes` to `path` unless the file already holds exactly them;
// false (with a message) on a failure.
bool write_if_changed(const std::string& path, const std::string& bytes) {
  const int old = open(path.c_str(), O_RDONLY);
  if (old >= 0) {
    struct stat st {};
    bool same = fstat(old, &st) == 0 && static_cast<std::size_t>(st.st_size) == bytes.size();
    if (same) {
      std::string held(bytes.size(), '\0');
      same = read(old, held.data(), held.size()) == static_cast<ssize_t>(held.size()) && held == bytes;
    }
    close(old);
    if (same) return true;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "generate_site: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "generate_site: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "generate_site: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// Writes the pages and the index of every directory from `next` on, one
// directory at a time, until none is left.
bool write_directories(const site& s, const std::string& out, std::atomic<int>& next) {
  for (int dir = next++; dir < s.dirs; dir = next++) {
    const std::string base = out + dir_path(dir);
    if (!make_dir(base)) return false;
    if (!write_if_changed(base + "index.html", directory_index(s, dir))) return false;
    const int first = dir * pages_per_dir, last = std::min(s.pages, first + pages_per_dir);
    for (int page = first; page < last; ++page) {
      const std::string path = out + page_path(s, page);
      if (is_removed(s, page)) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
        continue;
      }
      if (!write_if_changed(path, page_text(s, page))) return false;
    }
    for (int page : s.added_in_dir[static_cast<std::size_t>(dir)])
      if (!write_if_changed(out + page_path(s, page), page_text(s, page))) return false;
  }
  return true;
}

bool write_site(const site& s, const std::string& out, int jobs) {
  std::error_code error;
  std::filesystem::create_directories(out, error);
  if (error) {
    std::fprintf(stderr, "generate_site: cannot create %s: %s\n", out.c_str(), error.message().c_str());
    return false;
  }
  if (!make_dir(out + "/img")) return false;
  for (int section = 0; section < section_count(s); ++section) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "/s%03d", section);
    if (!make_dir(out + buf)) return false;
    if (!write_if_changed(out + buf + "/index.html", section_index(s, section))) return false;
  }
  bool ok = write_if_changed(out + "/index.html", root_index(s)) &&
            write_if_changed(out + "/style.css", style_sheet) &&
            write_if_changed(out + "/img/back.png", png(8, 0xee, 0xee, 0xf4)) &&
            write_if_changed(out + "/img/logo.png", png(16, 0x23, 0x45, 0x67)) &&
            write_if_changed(out + "/img/mark.png", png(4, 0xc0, 0x30, 0x30)) &&
            write_if_changed(out + "/img/dot.gif", gif(0x40)) &&
            write_if_changed(out + "/img/star.gif", gif(0xa0));
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  std::vector<char> results(static_cast<std::size_t>(jobs), 1);
  for (int j = 0; j < jobs; ++j)
    workers.emplace_back([&, j] { results[static_cast<std::size_t>(j)] = write_directories(s, out, next); });
  for (std::thread& t : workers) t.join();
  for (char r : results) ok = ok && r != 0;
  return ok;
}

bool write_list(const site& s, const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "generate_site: cannot create %s\n", file.c_str());
    return false;
  }
  std::fputs("/index.html\n/style.css\n/img/back.png\n/img/logo.png\n/img/mark.png\n/img/dot.gif\n/img/star.gif\n", f);
  for (int section = 0; section < section_count(s); ++section) std::fprintf(f, "/s%03d/index.html\n", section);
  for (int dir = 0; dir < s.dirs; ++dir) {
    std::fprintf(f, "%sindex.html\n", dir_path(dir).c_str());
    const int first = dir * pages_per_dir, last = std::min(s.pages, first + pages_per_dir);
    for (int page = first; page < last; ++page)
      if (!is_removed(s, page)) std::fprintf(f, "%s\n", page_path(s, page).c_str());
    for (int page : s.added_in_dir[static_cast<std::size_t>(dir)])
      std::fprintf(f, "%s\n", page_path(s, page).c_str());
  }
  return std::fclose(f) == 0;
}

// A whole decimal number in [low, high], or false.
bool read_number(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

int usage() {
  std::fputs(
      "usage: generate_site --out DIR [--pages N] [--seed S] [--change-percent P]\n"
      "                     [--list FILE] [--jobs J]\n"
      "  --pages N           original pages, 1 to 10000000 (default 1000)\n"
      "  --seed S            seed of every choice (default 1)\n"
      "  --change-percent P  the changed version: P% of the pages changed, P% removed,\n"
      "                      P% added, 0 to 33 (default 0, the original)\n"
      "  --list FILE         write every address path of the site to FILE\n"
      "  --jobs J            writing threads, 1 to 64 (default 4)\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  site s;
  std::string out, list;
  long long jobs = 4;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    long long n = 0;
    if (arg == "--out") {
      out = value;
    } else if (arg == "--list") {
      list = value;
    } else if (arg == "--pages" && read_number(value, 1, 10000000, n)) {
      s.pages = static_cast<int>(n);
    } else if (arg == "--seed" && read_number(value, 0, INT64_MAX, n)) {
      s.seed = static_cast<std::uint64_t>(n);
    } else if (arg == "--change-percent" && read_number(value, 0, 33, n)) {
      s.percent = static_cast<int>(n);
    } else if (arg == "--jobs" && read_number(value, 1, 64, n)) {
      jobs = n;
    } else {
      std::fprintf(stderr, "generate_site: bad option or value: %s %s\n", arg.c_str(), value);
      return usage();
    }
  }
  if (out.empty()) return usage();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  s.dirs = (s.pages + pages_per_dir - 1) / pages_per_dir;
  draw_changes(s);
  if (!write_site(s, out, static_cast<int>(jobs))) return 1;
  if (!list.empty() && !write_list(s, list)) return 1;
  return 0;
}
