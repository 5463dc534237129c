/*
 * Reads the text of a robots.txt into the rules for one product token and answers whether a path
 * may be fetched. parse gathers the rules of the matching groups, falling back to the "*" groups,
 * and make_rule prepares each pattern once for searching. The rules are then sorted so that allows
 * can stop at the first match. Patterns and paths go through the same normal form, without which
 * differently escaped spellings would not compare equal.
 */
#include "engine/links/robots_rules.h"

#include <algorithm>

#include "engine/common/text.h"

namespace corvane {
namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the literal run of pattern at [start, start + length) first
// occurs in text at or after from (the Knuth-Morris-Pratt search over the
// run's failure links), or npos.  length is at least 1.
std::size_t find_run(std::string_view text, std::size_t from, std::string_view pattern,
                     const std::vector<std::uint32_t>& links, std::size_t start,
                     std::size_t length) {
  // k counts the characters of the run matched so far, ending at text[i]. On a mismatch it falls
  // back through links and i never moves back. For the run "aab" (links 0, 1, 0) in "aaab", the
  // third "a" takes k from 2 to 1 and up to 2 again, and the "b" completes a match at 1.
  std::size_t k = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    while (k > 0 && text[i] != pattern[start + k]) k = links[start + k - 1];
    if (text[i] == pattern[start + k]) ++k;
    if (k == length) return i + 1 - length;
  }
  return std::string_view::npos;
}

// The text up to the end of what is read: a line cut by the read limit is
// no line of the file.
std::string_view readable_part(std::string_view text) {
  if (text.size() <= robots_read_limit) return text;
  std::string_view part = text.substr(0, robots_read_limit);
  // When the limit falls exactly on a line end, the last line is whole and stays. Otherwise the
  // cut line is dropped, which leaves nothing if no line end comes before it.
  if (is_line_end(text[robots_read_limit])) return part;
  std::size_t end = part.size();
  while (end > 0 && !is_line_end(part[end - 1])) --end;
  return part.substr(0, end);
}

}  // namespace

// Digits, "/" and blanks end the token, so "Bot2/1.0" gives "Bot".
std::string_view product_token(std::string_view user_agent) {
  std::size_t n = 0;
  while (n < user_agent.size() && is_token_char(user_agent[n])) ++n;
  return user_agent.substr(0, n);
}

// Escapes of unreserved characters are decoded and the others keep their escape in capitals:
// "/a%7eb%2fc d" becomes "/a~b%2Fc%20d". A "%" without two hex digits after it stays as it is. An
// escaped "%2a" remains an escape, so it never acts as a joker. out is cleared first, so text must
// not view it.
void robots_normal_form(std::string_view text, std::string& out) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte above 0x7f would be negative and index digits out of range.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      const auto decoded = static_cast<unsigned char>(high * 16 + low);
      if (is_unreserved(decoded)) {
        out += static_cast<char>(decoded);
      } else {
        out += '%';
        out += digits[high];
        out += digits[low];
      }
      i += 2;
    } else if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

robots_rules::rule robots_rules::make_rule(std::string_view value, bool allow) {
  rule r;
  r.allow = allow;
  robots_normal_form(value, r.pattern);
  // The weight is taken before the "$" is removed, so "/a$" weighs 3 and goes ahead of "/a" with
  // 2.
  r.weight = r.pattern.size();
  if (!r.pattern.empty() && r.pattern.back() == '$') {
    r.anchored = true;
    r.pattern.pop_back();
  }
  const std::string& p = r.pattern;
  r.links.assign(p.size(), 0);
  // Each run between jokers gets failure links of its own, counted from the start of that run:
  // "/aa*aab" gives 0 0 0, 0 for the joker, then 0 1 0. find_run relies on this when it adds start
  // to k.
  for (std::size_t start = 0; start <= p.size();) {
    std::size_t end = p.find('*', start);
    if (end == std::string::npos) end = p.size();
    std::uint32_t k = 0;
    for (std::size_t j = start + 1; j < end; ++j) {
      while (k > 0 && p[j] != p[start + k]) k = r.links[start + k - 1];
      if (p[j] == p[start + k]) ++k;
      r.links[j] = k;
    }
    start = end + 1;
  }
  return r;
}

bool robots_rules::matches(const rule& r, std::string_view path) {
  const std::string_view p = r.pattern;
  const std::size_t first_joker = p.find('*');
  if (first_joker == std::string_view::npos) {
    return r.anchored ? path == p : path.substr(0, p.size()) == p;
  }
  // A path shorter than this prefix fails here, so at never passes the end of the path and the
  // subtraction for an anchored run cannot wrap.
  if (path.substr(0, first_joker) != p.substr(0, first_joker)) return false;
  // Each run between jokers is taken at its first place: a later place
  // could only leave less of the path to the runs after it.
  std::size_t at = first_joker;
  std::size_t start = first_joker + 1;
  for (;;) {
    const std::size_t joker = p.find('*', start);
    if (joker == std::string_view::npos) {
      const std::size_t length = p.size() - start;
      if (length == 0) return true;
      if (r.anchored) {
        return path.size() - at >= length && path.substr(path.size() - length) == p.substr(start);
      }
      return find_run(path, at, p, r.links, start, length) != std::string_view::npos;
    }
    const std::size_t length = joker - start;
    // Neighbouring jokers leave an empty run between them, which find_run does not accept.
    if (length > 0) {
      const std::size_t found = find_run(path, at, p, r.links, start, length);
      if (found == std::string_view::npos) return false;
      at = found + length;
    }
    start = joker + 1;
  }
}

robots_rules robots_rules::parse(std::string_view text, std::string_view product_token_of_ours) {
  text = readable_part(text);
  std::vector<rule> own;
  std::vector<rule> star;
  bool own_seen = false;
  bool star_seen = false;
  bool any_group = false;
  bool in_agents = false;  // the lines since the last rule were User-agent lines
  bool group_own = false;
  bool group_star = false;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = begin;
    while (end < text.size() && !is_line_end(text[end])) ++end;
    std::string_view line = text.substr(begin, end - begin);
    // For "\r\n" the next round sees an empty line, which has no colon and is skipped.
    begin = end + 1;
    line = line.substr(0, line.find('#'));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (equal_nocase(key, "user-agent")) {
      // User-agent lines in a row share one group. Only an Allow or Disallow line ends the row;
      // blank lines and other keys leave it open.
      if (!in_agents) {
        group_own = false;
        group_star = false;
        in_agents = true;
        any_group = true;
      }
      if (value == "*") {
        group_star = true;
      } else {
        const std::string_view token = product_token(value);
        if (!token.empty() && equal_nocase(token, product_token_of_ours)) group_own = true;
      }
      own_seen = own_seen || group_own;
      star_seen = star_seen || group_star;
      continue;
    }
    const bool allow = equal_nocase(key, "allow") != 0;
    if (!allow && !equal_nocase(key, "disallow")) continue;
    // Rules before the first User-agent line belong to no group.
    if (!any_group) continue;
    // This comes before the test for an empty value, so a bare "Disallow:" also closes the list of
    // agents.
    in_agents = false;
    if (value.empty()) continue;  // "Disallow:" refuses nothing
    if (group_own) own.push_back(make_rule(value, allow));
    // Once a group of our own has been seen, the "*" rules can no longer be chosen, so they are
    // not built.
    if (group_star && !own_seen) star.push_back(make_rule(value, allow));
  }
  robots_rules result;
  // The test is on the group, not on its rules: an own group without rules still shuts out the "*"
  // rules and leaves every path allowed.
  if (own_seen) {
    result.rules_ = std::move(own);
  } else if (star_seen) {
    result.rules_ = std::move(star);
  }
  // Heaviest first, and Allow before Disallow at equal weight. With "Disallow: /d" (2) and "Allow:
  // /d/pub" (6), the path "/d/pub/x" meets the Allow first, while "/d/x" falls through to the
  // Disallow.
  std::stable_sort(result.rules_.begin(), result.rules_.end(), [](const rule& a, const rule& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.allow && !b.allow;
  });
  return result;
}

bool robots_rules::allows(std::string_view path) const {
  if (path == "/robots.txt" || rules_.empty()) return true;
  std::string normal;
  robots_normal_form(path, normal);
  for (const rule& r : rules_) {
    if (matches(r, normal)) return r.allow;
  }
  return true;
}

}  // namespace corvane
