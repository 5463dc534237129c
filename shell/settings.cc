/*
 * Turns the texts and switches gathered in wizard_settings into the engine's option words, and the
 * joined words into an argument vector. Each derive function gives one part of command_fragments;
 * build_command_text joins the parts, and cut_arguments splits that text at unquoted spaces.
 * Values that may hold spaces are therefore quoted before they are joined. No state is kept
 * between calls, but derive_start_fragment also writes its clamped numbers back into the settings.
 */
#include "shell/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quenwick {
namespace {

// Reads the leading decimal digits of text, saturating at cap so that a
// long run of digits cannot overflow; no digits read as 0.
long long read_decimal(std::string_view text, long long cap) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Cutting after each digit keeps value at or below cap * 10 + 9. With cap 100, "2500" goes 2,
    // 25, 250 cut to 100, then 1000 cut to 100.
    if (value > cap) value = cap;
  }
  return negative ? -value : value;
}

long long clamp(long long v, long long lo, long long hi) { return v < lo ? lo : (v > hi ? hi : v); }

std::string decimal(long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", v);
  return buf;
}

// Every line feed and space of text becomes " " followed by sign.
std::string spread_patterns(std::string_view text, char sign) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    // With '-' as sign, "a b\nc" becomes "a -b -c". The first pattern gets no sign here, since
    // build_command_text puts it in front. A carriage return is no separator and stays with its
    // pattern.
    if (c == '\n' || c == ' ') {
      out += ' ';
      out += sign;
    } else {
      out += c;
    }
  }
  return out;
}

std::string prefixed(const char* letter, const std::string& value) {
  return value.empty() ? std::string() : letter + value;
}

// The command text is cut at spaces outside quotes: a text with a space
// goes between quotes, which the engine removes.  A text that holds a
// quote already is left as it is.
std::string quoted_if_spaced(std::string text) {
  if (text.find(' ') != std::string::npos && text.find('"') == std::string::npos) {
    return "\"" + text + "\"";
  }
  return text;
}

bool is_directory(const std::string& path) {
  // stat follows symbolic links, so a link to a directory counts; a failing stat reads as no
  // directory.
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

welcome_fragments derive_welcome_fragments(const wizard_settings& s) {
  welcome_fragments f;
  f.url_list = s.url_text;
  for (char& c : f.url_list) {
    // Carriage returns stay: the engine's argument reader separates at
    // them as it does at spaces.
    if (c == '\n') c = ' ';
  }
  if (!s.depth.empty()) {
    // The cap lies above 999 so that a larger number is still seen as too large: "1500" reads as
    // 1000 and becomes 999, while "0" and "-3" become 0.
    long long d = read_decimal(s.depth, 1000);
    f.depth = decimal(d < 1 ? 0 : (d >= 999 ? 999 : d));
  }
  f.proxy_host = s.proxy_host;
  f.proxy_port = s.proxy_port;
  if (!s.mirror_path.empty()) {
    f.paths = s.mirror_path;
    // The log path is looked at only beside a mirror path; alone it gives no paths at all.
    if (!s.log_path.empty()) f.paths += "," + s.log_path;
    // A directory with a space would otherwise lose its tail to a start
    // address.
    f.paths = quoted_if_spaced(std::move(f.paths));
  }
  f.action = s.action;
  return f;
}

std::string derive_start_fragment(wizard_settings& s) {
  // Without an hour the minute and second are neither used nor written back.
  if (s.start_hour.empty()) return {};
  const long long hour = clamp(read_decimal(s.start_hour, 100), 0, 23);
  const long long minute = clamp(read_decimal(s.start_minute, 100), 0, 59);
  const long long second = clamp(read_decimal(s.start_second, 100), 0, 59);
  s.start_hour = decimal(hour);
  s.start_minute = decimal(minute);
  s.start_second = decimal(second);
  // Seconds since midnight: 25, 70 and 5 are clamped to 23, 59 and 5, which gives 5 + 3540 + 82800
  // = "u86345".
  return 'u' + decimal(second + 60 * minute + 3600 * hour);
}

options_fragments derive_options_fragments(const wizard_settings& s) {
  static const char* const structures[] = {"N0",   "N1",   "N2",   "N3",   "N4",
                                           "N5",   "N100", "N101", "N102", "N103",
                                           "N104", "N105", "N99",  "N199"};
  // The scan-mode list shows its items sorted; these follow that order.
  static const char* const stores[] = {"p0", "p3", "p1", "p7", "p2"};
  options_fragments f;
  if (!s.use_cache) f.cache = "C0";
  if (!s.make_index) f.index = "I0";
  if (s.dos_names) f.names = "L0";
  if (s.test_all) f.test = 't';
  if (s.get_near) f.near = 'n';
  // The bounds here and below must equal the lengths of the two tables. An index outside them,
  // such as -1 for nothing chosen, adds no letters.
  if (s.structure_choice >= 0 && s.structure_choice < 14) f.structure = structures[s.structure_choice];
  if (s.store_choice >= 0 && s.store_choice < 5) f.store = stores[s.store_choice];
  // Unlike the switches above, this one gives a letter in both positions.
  f.log = s.log_files ? 'f' : 'Q';
  f.site_size = prefixed("M", s.max_site_size);
  if (!s.html_limit.empty() || !s.other_limit.empty()) {
    // The limit for other files comes first and a missing one is written as 0: an HTML limit of
    // 50000 alone gives "m0,50000".
    f.file_size = "m" + (s.other_limit.empty() ? std::string("0") : s.other_limit) + "," +
                  (s.html_limit.empty() ? std::string("0") : s.html_limit);
  }
  f.connections = prefixed("c", s.connections);
  f.timeout = prefixed("T", s.timeout);
  // The two switches add up as 1 and 2, so both together give "H3".
  const int h = (s.abandon_on_timeout ? 1 : 0) + (s.abandon_if_slow ? 2 : 0);
  // No letter at all lets the engine's own default apply.
  if (h != 0) f.abandon = 'H' + decimal(h);
  f.time_limit = prefixed("E", s.max_time);
  f.rate = prefixed("J", s.min_rate);
  if (!s.browser_id.empty()) f.user_agent = "\"" + s.browser_id + "\"";
  if (s.keep_alive) f.keep_alive = "--keep-alive";
  if (s.compression) f.compression = "--compression";
  if (s.skip_certificate_check) f.certificate_check = "--no-check-certificate";
  if (!s.ca_certificate.empty()) {
    f.ca_certificate = quoted_if_spaced("--ca-certificate=" + s.ca_certificate);
  }
  if (s.page_requisites) f.page_requisites = "--page-requisites";
  if (s.adjust_extension) f.adjust_extension = "--adjust-extension";
  if (s.robots) f.robots = "--robots";
  if (!s.wait_seconds.empty()) f.wait = "--wait=" + s.wait_seconds;
  if (!s.warc_name.empty()) {
    f.warc_file = quoted_if_spaced("--warc-file=" + s.warc_name);
    // The index is the archive's: without an archive there is none.
    if (s.warc_index) f.warc_cdx = "--warc-cdx";
  }
  if (s.cookies) f.cookies = "--cookies";
  // Name and value are quoted together, so that cut_arguments keeps them in one entry: a user "me"
  // stays bare, a password with a space brings quotes around the whole word.
  const auto word = [](const char* name, const std::string& value) {
    return value.empty() ? std::string() : quoted_if_spaced(name + value);
  };
  f.load_cookies = word("--load-cookies=", s.load_cookies);
  f.save_cookies = word("--save-cookies=", s.save_cookies);
  f.header = word("--header=", s.header_line);
  f.user = word("--user=", s.http_user);
  f.password = word("--password=", s.http_password);
  if (s.sitemaps) f.sitemaps = "--sitemaps";
  return f;
}

bool is_wait_seconds(std::string_view text) {
  if (text.empty()) return true;
  const std::size_t dot = text.find('.');
  // Without a dot, npos makes this the whole text.
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // A lone "." would pass the digit test below, because all_of holds for an empty part; that same
  // rule lets ".25" and "5." through.
  if (whole.empty() && fraction.empty()) return false;
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A second dot ends up in fraction and fails here, as do signs and spaces, so read_decimal sees
  // digits only.
  if (!digits(whole) || !digits(fraction)) return false;
  // Held at one past a day, so that any number of digits stays in range.
  const long long seconds = read_decimal(whole, 86401);
  if (seconds < 86400) return true;
  // "86400" and "86400.00" are a whole day and pass; "86400.5" is over it.
  return seconds == 86400 && fraction.find_first_not_of('0') == std::string_view::npos;
}

filter_fragments derive_filter_fragments(const wizard_settings& s) {
  return {spread_patterns(s.exclude_text, '-'), spread_patterns(s.accept_text, '+')};
}

std::string build_command_text(const command_fragments& f) {
  const options_fragments& o = f.options;
  std::string text = "-";
  text += f.welcome.action;
  // These letters run on in one word after the dash, as in "-wp3H3Q"; an empty fragment adds
  // nothing. The words of the next loop each bring their own space.
  for (const std::string* part :
       {&o.cache, &o.test, &o.near, &o.structure, &o.names, &o.index, &o.store, &o.site_size,
        &o.file_size, &o.connections, &o.timeout, &o.rate, &o.abandon, &o.log, &f.start_time,
        &o.time_limit}) {
    text += *part;
  }
  for (const std::string* word :
       {&o.keep_alive, &o.compression, &o.certificate_check, &o.ca_certificate,
        &o.page_requisites, &o.adjust_extension, &o.robots, &o.wait, &o.warc_file,
        &o.warc_cdx, &o.cookies, &o.load_cookies, &o.save_cookies, &o.header, &o.user,
        &o.password, &o.sitemaps}) {
    if (!word->empty()) text += " " + *word;
  }
  if (!o.user_agent.empty()) text += " -F " + o.user_agent;
  if (!f.welcome.proxy_host.empty()) {
    text += " -P " + f.welcome.proxy_host + ":" + f.welcome.proxy_port;
  }
  text += " " + f.welcome.url_list;
  if (!f.welcome.paths.empty()) text += " -O " + f.welcome.paths;
  if (!f.welcome.depth.empty()) text += " -r" + f.welcome.depth;
  if (!f.filters.exclude.empty()) text += " -" + f.filters.exclude;
  if (!f.filters.accept.empty()) text += " +" + f.filters.accept;
  return text;
}

bool cut_arguments(std::string_view text, std::vector<std::string>& out) {
  // The entries are gathered aside and moved over only on success, so a failure leaves out empty.
  out.clear();
  std::vector<std::string> args{"quenwick", ""};
  bool quoted = false;
  for (char c : text) {
    // The quote only switches the state here; it is still appended below.
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) {
      // The limit counts "quenwick" too and is tested before an entry is added.
      if (static_cast<int>(args.size()) == max_argument_count) return false;
      args.emplace_back();
    } else {
      args.back() += c;
    }
  }
  out = std::move(args);
  return true;
}

std::string default_directory(const std::vector<std::string>& candidates) {
  for (const std::string& dir : candidates) {
    if (!is_directory(dir)) continue;
    const char last = dir.back();
    return dir + (last == '/' || last == '\\' ? "" : "/") + "mirror";
  }
  return "/mirror";
}

std::vector<std::string> default_directory_candidates() {
  std::vector<std::string> out;
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) out.emplace_back(tmp);
  out.emplace_back("/var/tmp");
  out.emplace_back("/tmp");
  return out;
}

std::string trim_trailing_blanks(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  return std::string(text.substr(0, n));
}

std::string tidy_url_list(std::string_view text) {
  std::string flat(text);
  for (char& c : flat) {
    // A "\r\n" becomes two spaces; the empty word between them is skipped by the test of end
    // against i.
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::string out;
  std::size_t i = 0;
  while (i < flat.size()) {
    // The last word has no space after it, so npos is cut to the length and the loop then ends.
    const std::size_t end = std::min(flat.find(' ', i), flat.size());
    if (end > i) {
      const std::string word = flat.substr(i, end - i);
      if (word.find(":/") == std::string::npos) out += "http://";
      out += word + "\r\n";
    }
    i = end + 1;
  }
  return out;
}

}  // namespace quenwick
