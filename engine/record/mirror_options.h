// The option record of a mirror run.
//
// mirror_options carries every setting of one run.  engine_main fills it
// with the defaults below, lets the start-up checks and the option letters
// change it, and hands copies of it to the crawl, which passes copies on to
// the transfer code: a change made during the crawl never reaches the
// caller's record.  url_list and max_depth travel beside it.  The record
// does not own its two log streams: engine_main opens and closes them.
//
// Modes are enums, switches bools and bit sets small records of bools.
// Where an option letter reads a number, the enumerators keep the numbers
// the letters use, and the option parsing maps every number, odd ones
// included, to the typed value once.
#pragma once

#include <cstdio>

namespace corvane {

// Capacity of url_list: 16383 characters plus the terminator.
inline constexpr int url_list_size = 16384;
// Default link depth limit ("no limit" in practice).
inline constexpr int default_max_depth = 9999;

// Who decides about links that leave the start address.
enum class wizard_level : int {
  none = 0,            // the scope rules alone (no option letter sets it)
  semi_automatic = 1,  // the user is asked about such links
  automatic = 2,       // the acceptance rules decide every link alone
};

// How far links may lead away from the start address.
enum class scope_rule : int {
  same_address = 0,
  same_domain = 1,    // the same principal domain
  same_location = 2,  // the same top-level domain, such as .com
  everywhere = 7,
};

struct scope_setting {
  scope_rule rule = scope_rule::same_address;
  bool test_all = false;  // a refused link is still tested on its server
};

// Directory moves from the scope root; neither means the same directory.
struct directory_moves {
  bool down = true;  // into subdirectories
  bool up = false;   // into upper directories
};

// How accepted links are written in saved pages.
enum class link_form : int {
  as_written = 0,  // as the page has them
  relative = 2,    // relative links to the local copies
};

enum class detail_level : int { normal = 0, extra = 1, debug = 2 };

// What is saved, and in which order.  Nothing saved: a scan only.
struct save_priority {
  bool html = true;         // save HTML pages
  bool other = true;        // save the other files
  bool html_first = false;  // pages first, the other files in a second pass
};

enum class cache_use : int {
  none = 0,             // no cache
  continue_mirror = 1,  // write a cache, take files from the previous one
  update = 2,           // write a cache, ask the servers about the previous one's files
  // Write a cache; the previous one is neither continued nor updated
  // (what -C gives any number above 2).
  write_only = 3,
};

// Where a save name puts a file, below the top directory.
enum class name_layout : int {
  site_tree = 0,           // the path as it is, directories and all
  pages_and_images = 1,    // pages in the top directory, other files in "images/"
  html_and_images = 2,     // pages in "html/", other files in "images/"
  file_name_only = 3,      // every file in the top directory, under its file name
  by_extension = 4,        // pages in the top directory, other files in "<ext>/"
  html_and_extension = 5,  // pages in "html/", other files in "<ext>/"
  random_name = 99,        // 8 random characters and the file's extension
};

// The first component of a save name, behind the mirror path.
enum class name_top : int {
  web,   // "web/" (the site tree has no such form and takes it as none)
  site,  // the site directory of the address
  none,  // nothing: the layout starts right at the mirror path
};

// The local name structure: the name-conversion type of option N.
struct name_structure {
  name_layout layout = name_layout::site_tree;
  name_top top = name_top::site;
};

// Which failures give up a whole host.
struct abandon_rule {
  bool on_timeout = true;  // a time-out
  bool when_slow = true;   // a transfer too slow
};

struct mirror_options {
  wizard_level wizard_mode = wizard_level::automatic;
  bool flush_logs = false;    // flush both logs after every line
  scope_setting scope_mode;
  directory_moves dir_moves;
  link_form link_mode = link_form::relative;
  detail_level log_detail = detail_level::normal;
  save_priority priority;
  std::FILE* log = stdout;    // main log; null when logging is off
  std::FILE* error_log = stderr;  // error log; null when logging is off
  int max_total_bytes = -1;   // stop after this many bytes; -1 no limit
  int max_file_bytes = -1;    // largest non-HTML file; -1 no limit
  int max_html_bytes = -1;    // largest HTML page; -1 no limit
  int sockets = 8;            // transfers run at once
  bool get_near = false;      // also get files near an accepted page
  bool make_index = true;     // write the local index page
  int timeout = 120;          // idle seconds before a transfer is shut down
  int min_rate = 0;           // lowest bytes per second; 0 no check
  int max_time = -1;          // longest crawl time in seconds; -1 no limit
  int start_at = -1;          // start time of day in seconds, when >= 1
  cache_use cache_mode = cache_use::continue_mirror;
  bool screen_display = false;  // full-screen status display
  bool control_mode = false;  // line commands on standard input
  bool proxy_active = false;
  char proxy_host[1024] = {};
  int proxy_port = 0;
  bool short_names = false;   // 8.3 names
  name_structure structure;   // local name structure
  bool user_agent_given = false;
  char user_agent[64] = {};   // at most 63 characters
  char log_path[1024] = {};   // empty or ends with "/"
  char mirror_path[1024] = {};  // empty or ends with "/"
  int retries = 0;
  bool stats_report = false;
  bool track_report = false;
  bool parse_java = true;
  abandon_rule host_abandon;
  int max_links = 100000;     // link table capacity (at least 32)
  int max_filters = 500;      // capacity of each filter list (at least 32)
  bool refuse_by_default = false;  // refuse links no accept filter matches
};

}  // namespace corvane
