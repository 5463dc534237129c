// The wizard's settings and their translation into engine arguments.
//
// The shell never writes the engine's option record: it turns what the
// dialogs collected into the engine's own option letters, exactly as a
// command-line user would type them.  Each dialog's settings become option
// fragments when that dialog closes by a button other than its cancel or
// exit button; the fragments are kept between visits and joined into one
// command text at launch, which is then cut into an argument vector.  All of
// this is plain logic, free of any window, so tests call it directly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenwick {

// What the dialogs collect.  Numeric boxes are digits-only texts and are
// passed on as typed.
struct wizard_settings {
  char action = 'w';  // 'w' automatic, 'W' semi-automatic, 'g' just get files
  std::string url_text;
  std::string proxy_host;
  std::string proxy_port;
  std::string mirror_path;
  std::string log_path;
  std::string depth;

  std::string start_hour;
  std::string start_minute;
  std::string start_second;

  bool use_cache = true;
  bool make_index = true;
  bool dos_names = false;
  bool test_all = false;
  bool get_near = false;
  bool log_files = false;
  bool abandon_on_timeout = true;
  bool abandon_if_slow = true;
  int structure_choice = -1;  // -1 nothing chosen, else 0..13
  int store_choice = 1;       // index into the sorted scan-mode list, 0..4
  std::string max_site_size;
  std::string html_limit;
  std::string other_limit;
  std::string connections;
  std::string timeout;
  std::string min_rate;
  std::string max_time;
  std::string browser_id;

  std::string exclude_text;
  std::string accept_text;

  // The web options of the options dialog; each becomes a "--" word of its
  // own, and all off with no file leaves the command as it was without
  // them.
  bool keep_alive = false;
  bool compression = false;
  bool skip_certificate_check = false;
  std::string ca_certificate;  // a file of trusted certificates; empty: the system's

  // The off-line copy and its manners, also "--" words of their own.
  bool page_requisites = false;
  bool adjust_extension = false;
  bool robots = false;
  bool sitemaps = false;
  std::string wait_seconds;  // between two requests to one host; empty: no wait

  // The web archive, "--" words too.
  std::string warc_name;  // NAME of NAME.warc.gz; empty: no archive
  bool warc_index = false;  // also NAME.cdxj (only with a name)

  // Logged-in sites, "--" words of their own as well; empty texts give none.
  bool cookies = false;
  std::string load_cookies;  // a cookies.txt file read at the start
  std::string save_cookies;  // a cookies.txt file written at the end
  std::string header_line;   // "Name: value", added to every request
  std::string http_user;
  std::string http_password;
};

// Greatest lengths of the boxes whose dialogs refuse to close when they are
// longer (the title line's 256 belongs to the welcome dialog alone).
inline constexpr int exclude_text_limit = 999;
inline constexpr int connections_limit = 2;
// The engine keeps the certificate file in a 1024-byte buffer and refuses
// a longer name rather than trust a cut one.
inline constexpr int ca_certificate_limit = 1023;
// The same holds for the archive's name.
inline constexpr int warc_name_limit = 1023;
// The engine's limits for the cookie files' names and the credentials.
inline constexpr int cookies_file_limit = 1023;
inline constexpr int credential_limit = 255;

// True for an empty wait (none) or seconds with an optional fraction
// ("2", "0.5", ".25", "5.") of at most a day, which the engine takes as
// typed.
bool is_wait_seconds(std::string_view text);

struct welcome_fragments {
  std::string url_list;  // addresses, line feeds turned into spaces
  std::string depth;     // empty, or the clamped depth
  std::string proxy_host;
  std::string proxy_port;
  std::string paths;     // "mirror[,log]" or empty; quoted when it holds a space
  char action = 'w';
};

struct options_fragments {
  std::string cache, index, names, test, near, structure, store, log;
  std::string site_size, file_size, connections, timeout, abandon;
  std::string time_limit, rate, user_agent;
  // Whole arguments: "--keep-alive", "--compression",
  // "--no-check-certificate", "--ca-certificate=FILE" (quoted when the file
  // name holds a space, so that cutting keeps it one entry).
  std::string keep_alive, compression, certificate_check, ca_certificate;
  // "--page-requisites", "--adjust-extension", "--robots", "--wait=SECONDS",
  // "--sitemaps".
  std::string page_requisites, adjust_extension, robots, wait, sitemaps;
  // "--warc-file=NAME" (quoted like the certificate file) and "--warc-cdx".
  std::string warc_file, warc_cdx;

  // "--cookies", "--load-cookies=FILE", "--save-cookies=FILE",
  // "--header=LINE", "--user=USER", "--password=PASSWORD" (each quoted when
  // it holds a space).
  std::string cookies, load_cookies, save_cookies, header, user, password;
};

struct filter_fragments {
  std::string exclude;
  std::string accept;
};

// Everything derived so far; each part is replaced when its dialog closes
// by a button that keeps its values.  Before a dialog ever did so its part
// is empty, so the engine's own defaults apply.
struct command_fragments {
  welcome_fragments welcome;
  std::string start_time;
  options_fragments options;
  filter_fragments filters;
};

// Fragments of the welcome dialog.
welcome_fragments derive_welcome_fragments(const wizard_settings& s);

// Start-time fragment "u<seconds>", empty without an hour.  Clamps hour,
// minute and second and writes them back into the settings, so the start
// dialog shows what will be used.
std::string derive_start_fragment(wizard_settings& s);

options_fragments derive_options_fragments(const wizard_settings& s);
filter_fragments derive_filter_fragments(const wizard_settings& s);

// The one command text, in the engine's order (option word first, then
// the web words, each an argument of its own).
std::string build_command_text(const command_fragments& f);

// The greatest number of entries of the argument vector.
inline constexpr int max_argument_count = 252;

// Cuts the command text into the argument vector: entry 0 is "quenwick",
// then one entry per run of text between unquoted spaces (quotes kept,
// consecutive spaces giving empty entries).  Returns false, leaving out
// empty, when more than max_argument_count entries would be needed.
[[nodiscard]] bool cut_arguments(std::string_view text, std::vector<std::string>& out);

// The default mirror and log directory: the first candidate that exists as
// a directory, a "/" unless it already ends with one (or a backslash), then
// "mirror"; "/mirror" when none exists.
std::string default_directory(const std::vector<std::string>& candidates);

// The candidates of this platform: $TMPDIR (when set), /var/tmp, /tmp.
std::vector<std::string> default_directory_candidates();

// Copy of text without trailing line feeds, carriage returns and spaces.
std::string trim_trailing_blanks(std::string_view text);

// The "URLs:" tidying: one address per line, "http://" put in front of
// every word without ":/" (so "https://" and "ftp://" addresses stay as
// typed).
std::string tidy_url_list(std::string_view text);

}  // namespace quenwick
