// The rules of a robots.txt file (RFC 9309) for one crawler.
//
// A site's robots.txt lists groups of rules, each headed by one or more
// "User-agent:" lines, with "Allow:" and "Disallow:" path patterns.  The
// crawler follows the groups that name its own product token (compared
// without regard to ASCII case; all such groups together) and, when none
// does, the groups of "*"; with neither, everything is allowed.  A path is
// judged by the matching rule with the longest pattern, an Allow winning a
// tie; no matching rule allows it, and "/robots.txt" itself is always
// allowed.  In patterns "*" takes any run of bytes and a final "$" ties
// the pattern to the end of the path; percent-encoding is compared in one
// normal form on both sides (unreserved characters decoded, the other
// escapes in upper case, bytes outside printable ASCII escaped).
//
// Pure text handling, no I/O.  Input is untrusted: only the first
// robots_read_limit bytes are read (a line cut there is dropped), lines end
// at CR, LF or CR LF, comments ("#" to the line's end) and unknown lines
// are ignored, and any bytes are taken.  Parsing is linear in the bytes
// read; judging a path costs at most the rules' total pattern length plus
// the path's length for each rule, whatever the jokers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Bytes of a robots.txt that are read; the rest is ignored (RFC 9309 asks
// crawlers to read at least 500 KiB).
inline constexpr std::size_t robots_read_limit = 500 * 1024;

// The product token the crawler names itself by when no user agent is
// given.
inline constexpr std::string_view robots_default_token = "Corvane";

// The product token of a user-agent text: its leading letters, "-" and
// "_" ("Mozilla" of "Mozilla/5.0 (X11)"); empty when it starts otherwise.
[[nodiscard]] std::string_view product_token(std::string_view user_agent);

// The rules one crawler follows.  A default-made value allows everything.
class robots_rules {
 public:
  // The rules of text for product_token (ASCII case ignored).  An empty
  // token matches only the "*" groups.  Throws std::bad_alloc only.
  [[nodiscard]] static robots_rules parse(std::string_view text, std::string_view product_token);

  // True when the crawler may fetch path (everything from the first "/",
  // query included, as the link table holds it).
  [[nodiscard]] bool allows(std::string_view path) const;

  // Number of Allow and Disallow rules kept.
  [[nodiscard]] std::size_t rule_count() const { return rules_.size(); }

 private:
  struct rule {
    std::string pattern;   // normal form, without a final "$"
    bool anchored = false;  // a final "$" ties it to the path's end
    bool allow = false;
    std::size_t weight = 0;  // octets of the written pattern in normal form, "$" included
    // For every byte of pattern, the failure link of the literal run it
    // belongs to (the runs between jokers), so that each run is looked for
    // in linear time.
    std::vector<std::uint32_t> links;
  };
  [[nodiscard]] static rule make_rule(std::string_view value, bool allow);
  [[nodiscard]] static bool matches(const rule& r, std::string_view path);

  std::vector<rule> rules_;  // longest first; of one length, Allow first
};

// Writes text in the normal form of comparisons into out (cleared first):
// "%XX" of an unreserved character decoded, every other "%XX" with upper
// case digits, bytes up to the space, DEL and bytes from 0x80 escaped;
// every other byte as it is.  Throws std::bad_alloc only.
void robots_normal_form(std::string_view text, std::string& out);

}  // namespace corvane
