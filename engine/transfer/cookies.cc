/*
 * Keeps the cookies that servers set and picks the ones to send back with a request. Cookies enter
 * the jar through take_set_cookie, which reads a Set-Cookie value, or load_text, which reads
 * cookies.txt lines; both end in store, which replaces, expires and evicts. cookie_line and
 * save_text only read the jar and skip expired cookies. Times are Unix seconds passed in by the
 * caller, and an expiry of 0 marks a session cookie throughout, so a time that is already past is
 * stored as 1 or more. Host names are lowered on the way in, so domains can be compared exactly.
 */
#include "engine/transfer/cookies.h"

#include <algorithm>

#include "engine/common/text.h"

namespace corvane {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower_ascii(c);
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Section 5.1.1: a delimiter is anything but letters, digits and ":".
bool is_date_delimiter(char c) {
  // The colon, 0x3a, falls between two of the ranges, which keeps "10:18:14" together as one
  // token. Bytes from 0x7f up are not delimiters either.
  const unsigned char u = static_cast<unsigned char>(c);
  return u == 0x09 || (u >= 0x20 && u <= 0x2f) || (u >= 0x3b && u <= 0x40) ||
         (u >= 0x5b && u <= 0x60) || (u >= 0x7b && u <= 0x7e);
}

// The leading digits of token (at least min_digits, at most max_digits)
// as value, followed by anything but a digit.
bool leading_number(std::string_view token, std::size_t min_digits, std::size_t max_digits,
                    std::size_t& used, int& value) {
  std::size_t n = 0;
  value = 0;
  while (n < token.size() && is_digit(token[n])) {
    // One digit more than max_digits fails the whole number instead of cutting it, so "2021" is
    // not taken as day 20.
    if (n == max_digits) return false;
    value = value * 10 + (token[n] - '0');
    ++n;
  }
  used = n;
  return n >= min_digits;
}

// Reads h:m:s with one or two digits in each part; anything but a digit may follow the seconds. A
// failed call may already have written some of the parts, so the caller uses them only after a
// success. The ranges are checked by parse_cookie_date.
bool parse_time(std::string_view token, int& h, int& m, int& s) {
  int* parts[] = {&h, &m, &s};
  for (int i = 0; i < 3; ++i) {
    std::size_t used = 0;
    if (!leading_number(token, 1, 2, used, *parts[i])) return false;
    token.remove_prefix(used);
    if (i < 2) {
      if (token.empty() || token.front() != ':') return false;
      token.remove_prefix(1);
    }
  }
  return true;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long days_from_civil(int y, int m, int d) {
  // Years are counted from March, so that a leap day falls at the end of its year and does not
  // shift the months; January and February belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days, after which the calendar repeats. Negative years are
  // shifted first because division rounds towards zero.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153u * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 +
                       static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01. That date counts as year 1969: era 4, year 369 of the
  // era, day 306, so 584388 + 135080 - 719468 = 0.
  return static_cast<long long>(era) * 146097 + static_cast<long long>(doe) - 719468;
}

// A loose test: a host made only of digits and dots counts as IPv4 without a check of its parts.
// It is used to keep suffix matching away from addresses.
bool is_ip_address(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6
  return !host.empty() &&
         std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; });
}

// Section 5.1.4: the directory of the request path.
std::string default_path(std::string_view request_path) {
  // The query is cut off first, since a slash inside it would otherwise be taken for the last one.
  // "/shop/cart?x=/y" gives "/shop", and "/cart" gives "/".
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  if (request_path.empty() || request_path.front() != '/') return "/";
  const std::size_t last = request_path.rfind('/');
  if (last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

// The host name of a request without a port.
std::string host_name(std::string_view host) {
  // A bracketed IPv6 host has colons of its own, so it is cut after the bracket: "[::1]:8080"
  // gives "[::1]". Without a closing bracket, find returns npos, npos + 1 is 0, and the name is
  // empty.
  if (!host.empty() && host.front() == '[') {
    return lower(host.substr(0, host.find(']') + 1));
  }
  return lower(host.substr(0, host.find(':')));
}

// A tab passes here, so callers that cannot take one look for it themselves. The cast keeps bytes
// above 0x7f from comparing as negative.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

// One cookies.txt line; false when it is not one.
bool read_cookie_line(std::string_view line, cookie& c) {
  // This prefix looks like a comment but marks a real cookie, so it is removed before the fields
  // are split.
  if (starts_with_nocase(line, "#HttpOnly_")) {
    c.http_only = true;
    line.remove_prefix(10);
  }
  std::string_view fields[7];
  // Six tabs are required, even when the value after the last one is empty.
  for (int i = 0; i < 6; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[6] = line;  // a value may hold tabs of its own
  std::string_view domain = fields[0];
  const bool leading_dot = !domain.empty() && domain.front() == '.';
  if (leading_dot) domain.remove_prefix(1);
  if (domain.empty() || has_control(domain) || domain.find_first_of(" \t") != std::string_view::npos)
    return false;
  const auto flag = [](std::string_view f, bool& out) {
    if (equal_nocase(f, "TRUE")) {
      out = true;
    } else if (equal_nocase(f, "FALSE")) {
      out = false;
    } else {
      return false;
    }
    return true;
  };
  bool subdomains = false;
  if (!flag(fields[1], subdomains) || !flag(fields[3], c.secure)) return false;
  if (fields[2].empty() || fields[2].front() != '/') return false;
  std::string_view expiry = fields[4];
  // Eighteen digits always fit in a long long, so the sum below cannot overflow. A minus sign is
  // rejected as not a digit.
  if (expiry.empty() || expiry.size() > 18) return false;
  long long when = 0;
  for (const char ch : expiry) {
    if (!is_digit(ch)) return false;
    when = when * 10 + (ch - '0');
  }
  if (fields[5].empty() || has_control(fields[5]) || has_control(fields[6])) return false;
  if (fields[5].size() + fields[6].size() > max_cookie_size) return false;
  c.domain = lower(domain);
  // Either sign of a domain cookie is enough: the TRUE flag or a leading dot.
  c.host_only = !subdomains && !leading_dot;
  c.path.assign(fields[2]);
  c.expires = when;
  c.name.assign(fields[5]);
  c.value.assign(fields[6]);
  return true;
}

}  // namespace

// Takes the tokens in any order and gives each to the first part still missing that it fits: time,
// day, month, year. In "Wed, 09 Jun 2021 10:18:14 GMT", "09" becomes the day, "2021" is too long
// for a day and becomes the year, and "Wed" and "GMT" fit nothing and are skipped. unix_seconds is
// written only on success.
bool parse_cookie_date(std::string_view text, long long& unix_seconds) {
  bool have_time = false, have_day = false, have_month = false, have_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  while (!text.empty()) {
    while (!text.empty() && is_date_delimiter(text.front())) text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size() && !is_date_delimiter(text[end])) ++end;
    const std::string_view token = text.substr(0, end);
    text.remove_prefix(end);
    // Delimiters at the end of the text leave an empty token; the loop then ends because the text
    // is empty too.
    if (token.empty()) continue;
    std::size_t used = 0;
    int value = 0;
    // The time is tried first because "10:18:14" also begins with a number that would pass as a
    // day.
    if (!have_time && parse_time(token, hour, minute, second)) {
      have_time = true;
    } else if (!have_day && leading_number(token, 1, 2, used, value)) {
      have_day = true;
      day = value;
    } else if (!have_month && token.size() >= 3 &&
               std::find_if(std::begin(months), std::end(months), [&](std::string_view m) {
                 return starts_with_nocase(token, m) != 0;
               }) != std::end(months)) {
      for (int i = 0; i < 12; ++i) {
        if (starts_with_nocase(token, months[i])) month = i + 1;
      }
      have_month = true;
    } else if (!have_year && leading_number(token, 2, 4, used, value)) {
      have_year = true;
      year = value;
    }
  }
  // Two-digit years: 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (!have_time || !have_day || !have_month || !have_year) return false;
  if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return false;
  unix_seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

bool domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return !domain.empty() && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !is_ip_address(host);
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  if (request_path.empty()) request_path = "/";
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // The index is in range: the request path starts with the cookie path and is not equal to it, so
  // it is longer. The test keeps "/ab" from matching "/a", while "/a/b" matches.
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// Returns false when the cookie is refused, and the jar is then unchanged. True means that it was
// handed to store, which may still only delete an older cookie when the new one has expired.
bool cookie_jar::take_set_cookie(std::string_view value, std::string_view host,
                                 std::string_view request_path, bool secure, long long now) {
  if (value.size() > max_set_cookie_size || has_control(value)) return false;
  const std::size_t semicolon = value.find(';');
  const std::string_view pair = value.substr(0, semicolon);
  std::string_view attributes =
      semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
  // Only the first "=" splits, so "a=b=c" is the cookie a with the value "b=c".
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return false;
  cookie c;
  const std::string_view name = trim(pair.substr(0, equals));
  const std::string_view cookie_value = trim(pair.substr(equals + 1));
  if (name.empty() || name.size() + cookie_value.size() > max_cookie_size) return false;
  // A tab would split the name's field in cookies.txt.
  if (name.find('\t') != std::string_view::npos) return false;
  c.name.assign(name);
  c.value.assign(cookie_value);

  bool have_max_age = false;
  long long max_age_expiry = 0;
  long long expires_attribute = 0;
  std::string domain_attribute;
  std::string path_attribute;
  // A later attribute overrides an earlier one of the same name, but an unreadable date or Max-Age
  // leaves the earlier value alone. Unknown attributes are ignored.
  while (!attributes.empty()) {
    const std::size_t next = attributes.find(';');
    std::string_view av = attributes.substr(0, next);
    attributes.remove_prefix(next == std::string_view::npos ? attributes.size() : next + 1);
    const std::size_t eq = av.find('=');
    const std::string_view key = trim(av.substr(0, eq));
    const std::string_view val =
        eq == std::string_view::npos ? std::string_view() : trim(av.substr(eq + 1));
    if (equal_nocase(key, "Expires")) {
      long long when = 0;
      // A date at or before 1970 becomes 1, because 0 would turn the cookie into a session cookie.
      if (parse_cookie_date(val, when)) expires_attribute = when > 0 ? when : 1;
    } else if (equal_nocase(key, "Max-Age")) {
      std::string_view digits = val;
      const bool negative = !digits.empty() && digits.front() == '-';
      if (negative) digits.remove_prefix(1);
      // Twelve digits keep now + seconds far from overflow.
      if (digits.empty() || digits.size() > 12 ||
          !std::all_of(digits.begin(), digits.end(), is_digit)) {
        continue;
      }
      long long seconds = 0;
      for (const char d : digits) seconds = seconds * 10 + (d - '0');
      have_max_age = true;
      // Zero or less: expired at once, the earliest time there is.
      max_age_expiry = negative || seconds == 0 ? 1 : now + seconds;
    } else if (equal_nocase(key, "Domain")) {
      std::string_view d = val;
      if (!d.empty() && d.front() == '.') d.remove_prefix(1);
      if (!d.empty()) domain_attribute = lower(d);
    } else if (equal_nocase(key, "Path")) {
      path_attribute.assign(val);
    } else if (equal_nocase(key, "Secure")) {
      c.secure = true;
    } else if (equal_nocase(key, "HttpOnly")) {
      c.http_only = true;
    }
  }
  // Max-Age wins over Expires whatever their order; with neither, the 0 means a session cookie.
  c.expires = have_max_age ? max_age_expiry : expires_attribute;

  const std::string request_host = host_name(host);
  if (!domain_attribute.empty() && domain_attribute != request_host) {
    // Without a public-suffix list, one label ("com") is never a site.
    if (!domain_matches(request_host, domain_attribute) ||
        domain_attribute.find('.') == std::string::npos) {
      return false;
    }
    c.domain = domain_attribute;
    c.host_only = false;
  } else {
    c.domain = request_host;
    c.host_only = true;
  }
  // A Path that is empty or does not start with a slash is replaced by the directory of the
  // request.
  c.path = !path_attribute.empty() && path_attribute.front() == '/' ? path_attribute
                                                                    : default_path(request_path);
  if (c.path.find('\t') != std::string::npos) return false;
  if (c.secure && !secure) return false;  // a plain answer may not set what only https reads
  store(std::move(c), now);
  return true;
}

// The cookie with the same name, domain, path and host_only is removed before the expiry test:
// that is how a server deletes a cookie, by sending it again already expired. New cookies go to
// the end, so a full jar drops the one stored longest ago.
void cookie_jar::store(cookie c, long long now) {
  std::erase_if(cookies_, [&](const cookie& old) {
    return old.name == c.name && old.domain == c.domain && old.path == c.path &&
           old.host_only == c.host_only;
  });
  if (c.expires != 0 && c.expires <= now) return;
  if (cookies_.size() >= max_cookies) cookies_.erase(cookies_.begin());
  cookies_.push_back(std::move(c));
}

// Builds the value of the Cookie header, or an empty string when nothing matches.
std::string cookie_jar::cookie_line(std::string_view host, std::string_view request_path,
                                    bool secure, long long now) const {
  const std::string name = host_name(host);
  std::vector<const cookie*> chosen;
  for (const cookie& c : cookies_) {
    if (c.expires != 0 && c.expires <= now) continue;
    if (c.secure && !secure) continue;
    if (c.host_only ? name != c.domain : !domain_matches(name, c.domain)) continue;
    if (!path_matches(request_path, c.path)) continue;
    // The pointers stay valid because the jar does not change during this const call.
    chosen.push_back(&c);
  }
  // Longer paths first; among equals the older first (the jar's order).
  std::stable_sort(chosen.begin(), chosen.end(), [](const cookie* a, const cookie* b) {
    return a->path.size() > b->path.size();
  });
  std::string line;
  for (const cookie* c : chosen) {
    if (!line.empty()) line += "; ";
    line += c->name;
    line += '=';
    line += c->value;
  }
  return line;
}

// Adds the file's cookies to those already in the jar. Bad lines are reported by number, counted
// from 1 with blank and comment lines included, and do not stop the reading.
void cookie_jar::load_text(std::string_view text, long long now, std::vector<int>& bad_lines) {
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    // Drops the carriage return of a CRLF file, which would otherwise count as a control character
    // in the value and fail the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim(line).empty()) continue;
    if (line.front() == '#' && !starts_with_nocase(line, "#HttpOnly_")) continue;
    cookie c;
    if (!read_cookie_line(line, c)) {
      bad_lines.push_back(number);
      continue;
    }
    // store drops cookies that expired since the file was written; such lines are not reported as
    // bad.
    store(std::move(c), now);
  }
}

// Writes the form that read_cookie_line takes: a domain cookie gets both the leading dot and TRUE,
// and a session cookie keeps its 0. Lines follow the jar's order, so loading them into an empty
// jar restores which cookie is older.
std::string cookie_jar::save_text(long long now) const {
  std::string text =
      "# Netscape HTTP Cookie File\n"
      "# Written by corvane; lines are domain, subdomains, path, secure, expiry, name, value.\n\n";
  for (const cookie& c : cookies_) {
    if (c.expires != 0 && c.expires <= now) continue;
    if (c.http_only) text += "#HttpOnly_";
    if (!c.host_only) text += '.';
    text += c.domain;
    text += c.host_only ? "\tFALSE\t" : "\tTRUE\t";
    text += c.path;
    text += c.secure ? "\tTRUE\t" : "\tFALSE\t";
    text += std::to_string(c.expires);
    text += '\t';
    text += c.name;
    text += '\t';
    text += c.value;
    text += '\n';
  }
  return text;
}

}  // namespace corvane
