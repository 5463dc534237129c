// The cookie jar of a run: cookies a server set with "Set-Cookie:" or a
// cookies.txt file gave, kept and sent back by the rules of RFC 6265.
//
// A cookie belongs to a domain (and its subdomains) or to one host only,
// and to a path and everything below it.  It goes back only to the hosts
// and paths it matches, a Secure one only over https, and only until it
// expires (Max-Age before Expires; a cookie without either lasts as long
// as the run).  There is no public-suffix list: a Domain attribute the
// answering host does not belong to is refused, and so is a Domain of one
// label that is not the host itself ("com").
//
// cookies.txt is the Netscape format that browsers' export tools and GNU
// Wget write: one cookie a line, seven fields split by tabs (domain,
// include-subdomains flag, path, secure flag, expiry in Unix seconds with
// 0 for a session cookie, name, value), "#HttpOnly_" in front of the
// domain of an HttpOnly cookie, and "#" comments.
//
// Times are Unix seconds, handed in by the caller.  Every input is bounded:
// a Set-Cookie value past max_set_cookie_size or a name and value past
// max_cookie_size is ignored, and the jar holds at most max_cookies (the
// oldest goes first).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr std::size_t max_set_cookie_size = 8192;
inline constexpr std::size_t max_cookie_size = 4096;
inline constexpr std::size_t max_cookies = 3000;

struct cookie {
  std::string name;
  std::string value;
  std::string domain;      // lower case, no leading dot, no port
  bool host_only = true;   // only the domain itself, none of its subdomains
  std::string path = "/";
  bool secure = false;     // sent over https only
  bool http_only = false;  // kept for the file; a copier sends it like any other
  long long expires = 0;   // Unix seconds; 0: until the run ends
};

// Reads a cookie date (RFC 6265 section 5.1.1: the tokens of a time, a day
// of the month, a month name and a year, in any order) into Unix seconds.
// False when a token is missing or out of range.
[[nodiscard]] bool parse_cookie_date(std::string_view text, long long& unix_seconds);

// True when host domain-matches domain: the same name, or a name that ends
// with "." + domain and is not an IP address.  Both lower case.
[[nodiscard]] bool domain_matches(std::string_view host, std::string_view domain);

// True when request_path path-matches cookie_path (section 5.1.4).
[[nodiscard]] bool path_matches(std::string_view request_path, std::string_view cookie_path);

class cookie_jar {
 public:
  // Takes the value of one "Set-Cookie:" line answered by host (a name
  // without port, any letter case) to a request for request_path (the
  // query may follow), over https when secure, at now.  Replaces a cookie
  // of the same name, domain and path; one already expired removes it.
  // False when the line is ignored (no name, too big, a foreign Domain).
  bool take_set_cookie(std::string_view value, std::string_view host,
                       std::string_view request_path, bool secure, long long now);

  // The value of the "Cookie:" line for a request ("a=1; b=2", the longer
  // paths first), or empty when no cookie goes with it.
  [[nodiscard]] std::string cookie_line(std::string_view host, std::string_view request_path,
                                        bool secure, long long now) const;

  // Loads cookies.txt text.  The numbers (from 1) of the lines that are
  // neither comments, blank nor cookies go into bad_lines; every good line
  // is loaded.  Cookies already expired at now are left out.
  void load_text(std::string_view text, long long now, std::vector<int>& bad_lines);

  // The jar as cookies.txt text (with its header comment), expired
  // cookies left out.  Run-long cookies are written with expiry 0, so
  // that a later run's --load-cookies carries a login on.
  [[nodiscard]] std::string save_text(long long now) const;

  [[nodiscard]] const std::vector<cookie>& cookies() const { return cookies_; }

 private:
  void store(cookie c, long long now);

  std::vector<cookie> cookies_;  // oldest first
};

}  // namespace corvane
