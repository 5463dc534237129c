// The option record of a mirror run.
//
// mirror_options carries every setting of one run.  engine_main fills it
// with the defaults below, lets the start-up checks and the option letters
// change it, and hands copies of it to the crawl, which passes copies on to
// the transfer code: a change made during the crawl never reaches the
// caller's record.  url_list and max_depth travel beside it.  The record
// does not own its two log streams: engine_main opens and closes them.
#pragma once

#include <cstdio>

namespace corvane {

// Capacity of url_list: 16383 characters plus the terminator.
inline constexpr int url_list_size = 16384;
// Default link depth limit ("no limit" in practice).
inline constexpr int default_max_depth = 9999;

struct mirror_options {
  int wizard_mode = 2;        // 2 automatic, 1 semi-automatic, 0 none
  int flush_logs = 0;         // flush both logs after every line
  int scope_mode = 0;         // low byte 0/1/2/7; bit 0x100 tests every link
  int dir_moves = 1;          // bit 0 down, bit 1 up
  int link_mode = 2;          // 0 links kept as written, 2 relative links
  int log_detail = 0;         // 0 normal, 1 extra, 2 debug
  int priority = 3;           // bit 0 html, bit 1 other files, bit 2 html first
  std::FILE* log = stdout;    // main log; null when logging is off
  std::FILE* error_log = stderr;  // error log; null when logging is off
  int max_total_bytes = -1;   // stop after this many bytes; -1 no limit
  int max_file_bytes = -1;    // largest non-HTML file; -1 no limit
  int max_html_bytes = -1;    // largest HTML page; -1 no limit
  int sockets = 8;            // transfers run at once
  int get_near = 0;           // also get files near an accepted page
  int make_index = 1;         // write the local index page
  int timeout = 120;          // idle seconds before a transfer is shut down
  int min_rate = 0;           // lowest bytes per second; 0 no check
  int max_time = -1;          // longest crawl time in seconds; -1 no limit
  int start_at = -1;          // start time of day in seconds, when >= 1
  int cache_mode = 1;         // 0 none, 1 continue, 2 update
  int screen_display = 0;     // full-screen status display
  int control_mode = 0;       // line commands on standard input
  int proxy_active = 0;
  char proxy_host[1024] = {};
  int proxy_port = 0;
  int short_names = 0;        // 8.3 names
  int structure = 0;          // local name structure type
  int user_agent_given = 0;
  char user_agent[64] = {};   // at most 63 characters
  char log_path[1024] = {};   // empty or ends with "/"
  char mirror_path[1024] = {};  // empty or ends with "/"
  int retries = 0;
  int stats_report = 0;
  int track_report = 0;
  int parse_java = 1;
  int host_abandon = 3;       // 0 never, 1 time-out, 2 slow, 3 either
  int max_links = 100000;     // link table capacity (at least 32)
  int max_filters = 500;      // capacity of each filter list (at least 32)
  int refuse_by_default = 0;  // refuse links no accept filter matches
};

}  // namespace corvane
