// The Corvane engine as its hosts see it.
//
// A host (the console program, the window shell) fills a shell_hooks table
// with its call-backs and a user pointer, makes a session with it and runs
// the session on an argument vector, as a command-line user would type it.
// Everything else the engine needs comes from that vector and the optional
// "config" file in the current directory.  During a run the engine reports
// through the call-backs only, on the caller's thread: the progress of the
// transfers arrives as a progress_snapshot, never as the engine's own
// records.  This is the one header a host includes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// ---- The option record ------------------------------------------------
//
// mirror_options carries every setting of one run.  A run fills it from
// its argument vector (read_arguments shows a host what a vector gives)
// with the defaults below, lets the start-up checks and the option
// letters change it, and hands copies of it to the crawl: a change made
// during the crawl never reaches the caller's record.  url_list and
// max_depth travel beside it.  The record does not own its two log
// streams: the run opens and closes them.
//
// Modes are enums, switches bools and bit sets small records of bools.
// Where an option letter reads a number, the enumerators keep the numbers
// the letters use, and the option parsing maps every number, odd ones
// included, to the typed value once.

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

// ---- Progress and call-backs ------------------------------------------

// What one transfer is doing.  The values are those of the tracking
// report and the control mode's status block.
enum class transfer_phase : int {
  free = -1,             // nothing in it
  finished = 0,          // the result waits to be taken
  receiving = 1,         // receiving the body
  reading_headers = 99,  // request sent, reading the response headers
  connecting = 100,      // connection under way
};

// One transfer of the crawl's slot array, as it stands during a refresh.
struct transfer_progress {
  transfer_phase phase = transfer_phase::free;
  const char* save_name = "";  // file the body goes to; valid during the call
  int status_code = -1;        // HTTP code; -1 before a status line or on failure
  int size = 0;                // bytes received so far (or of the finished body)
  int content_length = -1;     // announced length; -1 unknown
};

// The progress handed to refresh.  transfers lists every slot of the
// crawl in slot order (free ones included), or none while the crawl waits
// for its start time of day.
struct progress_snapshot {
  const transfer_progress* transfers = nullptr;
  int transfer_count = 0;
  int link_count = 0;          // entries of the link table
  long long byte_total = 0;    // written to saved files plus received so far
  int elapsed_seconds = 0;     // since the crawl started; while waiting, seconds still to wait
  int active = 0;              // transfers still running; -1 while waiting for the start time
};

// The host's call-backs.  Each one receives the table's user pointer
// first.  All of them run on the caller's thread inside session::run and
// block the engine while they run; none may start a second run.  Texts
// returned by ask_yes_no and ask_link belong to the host and stay valid
// until the same call-back is called again.  A call-back left null behaves
// like the non-interactive host: refresh and check_page answer 1,
// ask_yes_no answers nothing (yes) and ask_link the empty text (ignore the
// link).
struct shell_hooks {
  void* user = nullptr;
  // Once, just before the crawl starts.
  void (*mirror_start_hook)(void* user) = nullptr;
  // At every poll step while the crawl waits for a transfer, and while it
  // waits for its start time.  0 asks the crawl to stop.
  int (*refresh)(void* user, const progress_snapshot& progress) = nullptr;
  // Before each HTML page is scanned; 0 skips the page.
  int (*check_page)(void* user, const char* body, int size, const char* address,
                    const char* path) = nullptr;
  // A start-up question; a null or empty answer is yes, "N"/"NO"/"NON"
  // (any letter case) are no.
  const char* (*ask_yes_no)(void* user, const char* question) = nullptr;
  // The semi-automatic wizard's question about one link: the whole
  // question text and the link itself ("host/path").
  const char* (*ask_link)(void* user, const char* question, const char* link) = nullptr;
  // Once, after the end message.
  void (*mirror_end_hook)(void* user) = nullptr;
};

// What an argument vector gives when a run reads its option letters: the
// record, the start addresses and filters, and the depth limit.  Nothing
// is read besides args (no configuration file, no command memory) and
// nothing is written to disk; the messages a run would print (an error,
// or the usage text of -h) are collected in messages.  Returns false when
// the vector holds an error or asks for the usage text.  args[0] is the
// program name.
struct run_settings {
  mirror_options options;
  std::string url_list;
  int max_depth = default_max_depth;
};
[[nodiscard]] bool read_arguments(const std::vector<std::string>& args, run_settings& settings,
                                  std::string& messages);

// One engine for one host: the bound call-backs and the text in which
// questions are put together.  Runs follow one another; a session is used
// from one thread, and separate sessions share nothing.
class session {
 public:
  explicit session(const shell_hooks& hooks = {});
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Runs the engine on argv[0..argc-1] (argv[0] is the program name, shown
  // in the usage text).  Returns -1 after an error message, 0 after a run
  // (or a declined start-up question, or "q" at the usage text's paging
  // prompt), and a positive value after the usage text.  Throws nothing:
  // memory that runs out outside the crawl prints "Error, not enough
  // memory" and gives -1.
  [[nodiscard]] int run(int argc, char** argv);

  // The last question put together (valid until the next run or
  // question); after a run in control mode it holds "TRANSFER DONE\r\n".
  [[nodiscard]] const char* prompt_text() const;

  struct state;

 private:
  std::unique_ptr<state> state_;
};

}  // namespace corvane
