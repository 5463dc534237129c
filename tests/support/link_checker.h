// A link checker of the tests' own, independent of the engine's code.
//
// It judges a mirror against the document root it was made from, in two
// directions:
//   (a) completeness: walking the served tree's HTML from the start page,
//       following the links a reader's browser would fetch through the
//       usual tags (href and src, lowsrc, background, dynsrc, a refresh
//       URL), every page and file in the crawl's scope that the server has
//       must have a saved copy under its expected local name;
//   (b) integrity: every local link of every saved page must lead to a
//       saved file.
// Links the checker leaves out on purpose: the src of script tags (the
// crawl does not follow them), links inside comments, scripts and style
// blocks, links with a scheme other than http or to another host, and
// links to files the server itself lacks (a missing file, a directory
// without an index page, a broken symbolic link).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// What was mirrored: the host address as the crawl writes it
// ("127.0.0.1:8080"), the start page's path ("/en/index.html") and extra
// accepted path patterns beside the start page's directory ("/common/*";
// "*" matches any text).
// `moved` maps the paths the server redirects to their new paths: the
// walk follows a link to the old path to the new one, and the old name
// must have been saved too (it holds the generated moved-page page).
struct site_scope {
  std::string host;
  std::string start_path;
  std::vector<std::string> accept;
  std::map<std::string, std::string> moved;
};

struct link_report {
  std::size_t reachable_files = 0;  // in-scope server files reached from the start page
  std::size_t saved_pages = 0;      // saved HTML files examined
  std::size_t local_links = 0;      // local links of saved pages examined
  std::size_t excepted_links = 0;   // local links to files the server lacks
  std::vector<std::string> missing; // "(a)" failures: server path and the page linking it
  std::vector<std::string> broken;  // "(b)" failures: saved page and its link
  bool complete() const { return missing.empty() && broken.empty(); }
  // The first few failures of each kind, one per line, for test messages.
  std::string summary(std::size_t max_lines = 20) const;
};

// Runs both checks.  `mirror_dir` is the directory given to -O (holding
// the site directory named after the host), `doc_root` the directory the
// server serves.  Each walk is bounded to 500000 files.
link_report check_mirror(const std::string& mirror_dir, const std::string& doc_root,
                         const site_scope& scope);

// One link value found in a page: the text as written and whether it is
// the page's base address.
struct found_link {
  std::string value;
  bool is_base = false;
};

// The link values of one HTML page, in page order, of the kinds listed
// above, as written (surrounding blanks removed).
std::vector<found_link> html_links(std::string_view page);

// The local name under which the crawl saves the server file `path` of
// `host` ("/a/b.html" -> "127.0.0.1_8080/a/b.html"), without the mirror
// directory; the path is %-decoded and any query dropped first.
std::string expected_save_name(const std::string& host, const std::string& path);

}  // namespace corvane::testing
