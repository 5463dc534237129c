// A link checker of the tests' own, independent of the engine's code.
//
// It judges a mirror against the document root it was made from, in two
// directions:
//   (a) completeness: walking the served tree from the start page, every
//       page and file in the crawl's scope that the server has must have a
//       saved copy under its expected local name;
//   (b) integrity: every local reference of every saved page must lead to
//       a saved file.
// A scope is judged in one of two ways:
//   - the links the default crawl follows (page_references.h, html_links):
//     the src of script tags, srcset, style sheets' own references and
//     everything in comments, scripts and style blocks are left out;
//   - what a browser loads from disk (html_references and css_references),
//     for copies made with --page-requisites --adjust-extension: every
//     style sheet, what it names, script, image, font and medium, wherever
//     it lives on the host, with character references decoded; saved
//     style sheets are examined too, and a reference to a directory is
//     broken (a browser opens a listing from disk, not the index page).
// Both leave out links with a scheme other than http or to another host,
// and links to files the server itself lacks (a missing file, a directory
// without an index page, a broken symbolic link).
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/page_references.h"

namespace corvane::testing {

// What was mirrored: the host address as the crawl writes it
// ("127.0.0.1:8080"), the start page's path ("/en/index.html") and extra
// accepted path patterns beside the start page's directory ("/common/*";
// "*" matches any text).
// `moved` maps the paths the server redirects to their new paths: the
// walk follows a link to the old path to the new one, and the old name
// must have been saved too (it holds the generated moved-page page).
// `judged` says which references count (above); as a browser, a path
// naming a served directory without its "/" is followed to the directory,
// as nginx redirects it, and an extension-less name may have been saved
// with ".html" or ".css" added in place of ".none".
enum class judged_as { followed_links, browser };

struct site_scope {
  std::string host;
  std::string start_path;
  std::vector<std::string> accept;
  std::map<std::string, std::string> moved;
  judged_as judged = judged_as::followed_links;
};

// Judged as a browser, the failures of pages and of requisites are kept
// apart: `missing` and `broken` hold the pages', the two requisite lists
// the rest.  Judged by the followed links, every failure is in `missing`
// or `broken`.
struct link_report {
  std::size_t reachable_files = 0;     // in-scope server files reached from the start page
  std::size_t saved_pages = 0;         // saved HTML files examined
  std::size_t saved_style_sheets = 0;  // saved .css files examined (as a browser)
  std::size_t local_links = 0;         // local links of saved pages examined
  std::size_t excepted_links = 0;      // local links to files the server lacks
  std::set<std::string> lacking;       // the server paths of those files (as saved names)
  std::vector<std::string> missing;    // "(a)" failures: server path and the page linking it
  std::vector<std::string> broken;     // "(b)" failures: saved page and its link
  std::vector<std::string> missing_requisites;
  std::vector<std::string> broken_requisites;
  bool requisites_complete() const {
    return missing_requisites.empty() && broken_requisites.empty();
  }
  bool complete() const { return missing.empty() && broken.empty() && requisites_complete(); }
  // The first few failures of each kind, one per line, for test messages.
  std::string summary(std::size_t max_lines = 20) const;
};

// Runs both checks.  `mirror_dir` is the directory given to -O (holding
// the site directory named after the host), `doc_root` the directory the
// server serves.  Each walk is bounded to 500000 files.
link_report check_mirror(const std::string& mirror_dir, const std::string& doc_root,
                         const site_scope& scope);

// s with every "%XX" escape decoded; a "%" not followed by two hex digits
// stays as it is.
std::string percent_decode(std::string_view s);

// The local name under which the crawl saves the server file `path` of
// `host` ("/a/b.html" -> "127.0.0.1_8080/a/b.html"), without the mirror
// directory; the path is %-decoded and any query dropped first.
std::string expected_save_name(const std::string& host, const std::string& path);

}  // namespace corvane::testing
