/*
 * Turns the blank-separated address list into a page with one PRIMARY line per start address,
 * written to the caller's buffer. build_start_page takes tokens from next_url_token, skips
 * filters, reports addresses with a foreign scheme or a bad port, and adds a scheme where none was
 * typed. The sitemap gathering uses next_url_token and is_fetchable_start as well, so a change to
 * either affects which hosts are searched for sitemaps.
 */
#include "engine/crawl/start_page.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/common/text.h"
#include "engine/crawl/crawl_log.h"
#include "engine/links/filters.h"
#include "engine/naming/url.h"

namespace corvane {

bool is_fetchable_start(std::string_view token) {
  const std::size_t mark = token.find("://");
  if (mark == std::string_view::npos) return true;
  const std::string_view scheme = token.substr(0, mark);
  // Only a scheme name before "://" names a scheme: 'host/a?u=ftp://x' is
  // an address typed without one.
  if (scheme.empty() || scheme.find_first_of("/?#") != std::string_view::npos) return true;
  // A non-zero result means equal, so "HTTP" passes and "ftp" is refused.
  return equal_nocase(scheme, "http") != 0 || equal_nocase(scheme, "https") != 0 ||
         equal_nocase(scheme, "file") != 0;
}

// Moves rest past the token it returns. An empty token means the list is used up, which is what
// ends the callers' loops; runs of blanks never produce one.
std::string_view next_url_token(std::string_view& rest) {
  const std::size_t begin = rest.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(begin);
  const std::size_t end = rest.find(' ');
  const std::string_view token = rest.substr(0, end);
  // The blank after the token stays in rest and is skipped by the next call.
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return token;
}

std::size_t build_start_page(const char* url_list, char* page, std::size_t n,
                             const mirror_options& options) {
  if (n == 0) return 0;
  page[0] = '\0';
  std::size_t length = 0;
  std::string_view rest(url_list ? url_list : "");
  std::string line;
  for (std::string_view token = next_url_token(rest); !token.empty();
       token = next_url_token(rest)) {
    if (is_filter_token(token)) continue;
    if (!is_fetchable_start(token)) {
      // Said on the screen and in the error log, since nothing else of the
      // run would show why the address was not copied.
      const std::string_view scheme = token.substr(0, token.find("://") + 3);
      std::printf("Error: %.*s addresses can not be fetched: %.*s\n",
                  static_cast<int>(scheme.size()), scheme.data(), static_cast<int>(token.size()),
                  token.data());
      crawl_line(options, options.error_log, true,
                 "Error: %.*s addresses can not be fetched: %.*s\r\n",
                 static_cast<int>(scheme.size()), scheme.data(), static_cast<int>(token.size()),
                 token.data());
      continue;
    }
    if (!address_port_in_range(token)) {
      std::printf("Error: port out of range (1 to 65535) in address %.*s\n",
                  static_cast<int>(token.size()), token.data());
      crawl_line(options, options.error_log, true,
                 "Error: port out of range (1 to 65535) in address %.*s\r\n",
                 static_cast<int>(token.size()), token.data());
      continue;
    }

    line = "<PRIMARY=\"";
    if (token.find(":/") == std::string_view::npos) line += "http://";
    line += token;
    line += "\">\n";
    // Whole lines only: the terminator must still fit after the line.
    if (length + line.size() + 1 > n) {
      crawl_line(options, options.error_log, true,
                 "Start address left out, too many start addresses: %.*s\r\n",
                 static_cast<int>(token.size()), token.data());
      continue;
    }
    append_text(page, n, line);
    // Matches what append_text wrote, because the test above ensured that the line fits uncut.
    length += line.size();
  }
  return length;
}

}  // namespace corvane
