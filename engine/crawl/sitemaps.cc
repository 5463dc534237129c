/*
 * Collects page addresses from the sitemaps of the start hosts and later passes them on as links.
 * For each new host in the address list, gather reads robots.txt, then works through a queue of
 * sitemap files that grows as indexes name more of them. Each file is fetched through
 * sitemap_fetcher, which follows redirections and keeps the wait between requests, and parsed by
 * read_body. The addresses stay in hosts_ until scan_sitemap_links takes them as a small HTML page
 * and scans it. So gather has to run before the entries are handled, and each host's pages can be
 * taken once.
 */
#include "engine/crawl/sitemaps.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "engine/common/text.h"
#include "engine/crawl/crawl_log.h"
#include "engine/crawl/crawl_state.h"
#include "engine/crawl/start_page.h"
#include "engine/links/filters.h"
#include "engine/links/sitemap_reader.h"
#include "engine/naming/url.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/content_decoder.h"
#include "engine/transfer/outcomes.h"
#include "engine/transfer/slots.h"

namespace corvane {
namespace {

// Counts the hops after the first request, so one fetch makes at most six requests.
constexpr int redirect_limit = 5;

bool is_redirection(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// The comparison helpers return non-zero for a match. A relative value such as "pages.xml" fails
// here, so callers drop it without resolving it.
bool is_web_address(std::string_view text) {
  return starts_with_nocase(text, "http://") != 0 || starts_with_nocase(text, "https://") != 0;
}

std::string full_address(const std::string& host, const std::string& path) {
  // When web_address reports failure, host and path are joined as they are, so callers still get a
  // text to log or to compare.
  char out[url_text_size];
  return web_address(host, path, out, sizeof out) ? std::string(out) : host + path;
}

// The "Sitemap:" values of a robots.txt (field names in any letter case).
std::vector<std::string> sitemap_lines(std::string_view text) {
  std::vector<std::string> found;
  while (!text.empty()) {
    // Either character ends a line. After the "\r" of a "\r\n" pair, the "\n" leaves an empty
    // line, which has no colon and is passed over.
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line = trim_blanks(line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (equal_nocase(trim_blanks(line.substr(0, colon)), "sitemap") == 0) continue;
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (!value.empty()) found.emplace_back(value);
  }
  return found;
}

// One blocking fetch session of the sitemaps: the crawl's options with the
// sitemap bound as size limit, and the wait between two requests.
class sitemap_fetcher {
 public:
  // The options, cache and manners are kept as references and must outlive the fetcher. Only the
  // options with changed limits are a copy, so the crawl's own limits stay as they were.
  sitemap_fetcher(const mirror_options& options, const cache_context& cache,
                  crawl_manners& manners)
      : options_(options), cache_(cache), manners_(manners) {
    bounded_ = options;
    bounded_.max_file_bytes = sitemap_byte_limit;
    bounded_.max_html_bytes = sitemap_byte_limit;
  }

  // The answer for host and path, redirections followed; host and path end
  // up naming the document that answered.  first_final is set when the
  // first answer was no redirection (the one the manners may take).
  response_block fetch(std::string& host, std::string& path, bool* first_final = nullptr) {
    response_block block;
    // When the sixth answer redirects as well, it is returned as it is; gather then turns it away
    // because its status is not 200.
    for (int round = 0; round <= redirect_limit; ++round) {
      wait_turn();
      // Blocks for the whole exchange; the slot's time-out ends a silent one.
      block = fetch_on_own_slot(bounded_, cache_, host.c_str(), path.c_str(), location_);
      // Reported for each hop under the host asked in that hop, since a redirection can lead to
      // another host.
      manners_.started(host.c_str(), engine_clock());
      // Only round 0 can make this true; any later round sets it back to false.
      if (first_final) *first_final = round == 0 && !is_redirection(block.status_code);
      if (!is_redirection(block.status_code) || location_[0] == '\0') break;
      char next_host[url_text_size];
      char next_path[url_text_size];
      // The result goes into separate buffers because host and path are still inputs of the call.
      // If the target can not be used, the loop ends with the redirection as the answer, and host
      // and path still name where it came from.
      if (resolve_link(location_, host.c_str(), path.c_str(), next_host, next_path) != 0 ||
          next_host[0] == '$') {
        break;
      }
      host = next_host;
      path = next_path;
    }
    return block;
  }

  const char* location() const { return location_; }

 private:
  void wait_turn() {
    if (options_.wait_ms <= 0) return;
    const double now = engine_clock();
    // With wait_ms at 1500 and the last request begun at 10.0, the next may begin at 11.5. A last_
    // of 0 means no request yet, so the first goes out without waiting.
    const double ready = last_ + options_.wait_ms / 1000.0;
    // Blocks: the whole gathering blocks anyway.
    if (last_ > 0 && now < ready) {
      std::this_thread::sleep_for(std::chrono::duration<double>(ready - now));
    }
    // The clock is read again because the sleep has moved it. This runs just before the fetch, so
    // the wait is measured between the starts of requests, and redirection hops wait too.
    last_ = engine_clock();
  }

  const mirror_options& options_;
  mirror_options bounded_;
  const cache_context& cache_;
  crawl_manners& manners_;
  char location_[location_capacity] = {};
  double last_ = 0;
};

// Reads one sitemap body (gzip or not) into reader; error-log lines for
// the bounds it meets.
void read_body(const mirror_options& options, const std::string& name, std::string_view body,
               sitemap_reader& reader, std::vector<sitemap_loc>& found) {
  // The first two bytes decide, not the file name or a header, so a ".xml.gz" file that arrives
  // already unpacked is read as plain text. The casts matter where char is signed, since 0x8b
  // would be negative there.
  const bool gzip = body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1f &&
                    static_cast<unsigned char>(body[1]) == 0x8b;
  if (!gzip) {
    reader.feed(body, found);
    return;
  }
  // The limit applies to the decoded bytes: a small gzip body can unpack to far more than was
  // received.
  std::optional<content_decoder> decoder =
      content_decoder::make("gzip", static_cast<std::size_t>(sitemap_byte_limit));
  if (!decoder) return;
  std::string out;
  decode_state state = decode_state::need_more;
  // Ends when the body is used up or the decoder no longer asks for more; substr shortens the last
  // piece by itself.
  for (std::size_t at = 0; at < body.size() && state == decode_state::need_more;
       at += decode_step) {
    state = decoder->feed(body.substr(at, decode_step), out);
    // Fed before the state is looked at, so addresses decoded ahead of an error or of the limit
    // are still kept. Clearing the buffer afterwards keeps the whole decoded file from piling up
    // in memory.
    reader.feed(out, found);
    out.clear();
  }
  // The body ran out while the decoder still wanted input; finish settles whether that is an
  // error.
  if (state == decode_state::need_more) state = decoder->finish();
  if (state == decode_state::failed) {
    if (std::strcmp(decoder->reason(), msg_decoded_too_large) == 0) {
      crawl_line(options, options.error_log, true,
                 "Error: sitemap %s is larger than %d bytes once decoded: the rest is ignored\r\n",
                 name.c_str(), sitemap_byte_limit);
    } else {
      crawl_line(options, options.error_log, true, "Error: sitemap %s: %s\r\n", name.c_str(),
                 decoder->reason());
    }
  }
}

}  // namespace

void crawl_sitemaps::gather(const char* url_list, const mirror_options& options,
                            const cache_context& cache, crawl_manners& manners) {
  sitemap_fetcher fetcher(options, cache, manners);
  std::string_view rest(url_list ? url_list : "");
  for (std::string_view token = next_url_token(rest); !token.empty();
       token = next_url_token(rest)) {
    // The same three tests as in build_start_page, which prints and logs the addresses it refuses,
    // so they are passed over silently here.
    if (is_filter_token(token) || !is_fetchable_start(token) || !address_port_in_range(token)) {
      continue;
    }
    std::string address(token);
    if (address.find(":/") == std::string::npos) address.insert(0, "http://");
    char start_host[url_text_size];
    char start_path[url_text_size];
    if (address.size() >= url_text_size ||
        split_url(address.c_str(), start_host, start_path) != 0 || start_host[0] == '$') {
      continue;
    }
    bool known = false;
    // Several start addresses on one host lead to one gathering; the first of them adds the host.
    for (const host_pages& h : hosts_) known = known || h.address == start_host;
    if (known) continue;
    hosts_.push_back(host_pages{start_host, {}, false});
    // The reference stays valid for the rest of this round, because hosts_ grows only at the line
    // above.
    host_pages& pages = hosts_.back();

    std::deque<std::pair<std::string, std::string>> files;
    std::unordered_set<std::string> seen_files;
    // The set remembers files after they have left the queue, so an index that lists itself, or
    // two that list each other, can not loop.
    const auto add_file = [&](const std::string& host, const std::string& path) {
      if (seen_files.insert(host + " " + path).second) files.emplace_back(host, path);
    };

    // Copies, because fetch overwrites them when it follows a redirection, while start_host is
    // still needed unchanged below.
    std::string robots_host = start_host;
    std::string robots_path = "/robots.txt";
    bool first_final = false;
    const response_block robots = fetcher.fetch(robots_host, robots_path, &first_final);
    // A redirected answer is not handed over, since it may come from another host or path than the
    // one asked.
    if (options.robots && first_final) manners.take_robots_answer(start_host, robots, options);
    if (robots.status_code == 200 && robots.body) {
      const std::string_view text(robots.body.get(), static_cast<std::size_t>(robots.size));
      for (const std::string& line : sitemap_lines(text)) {
        char host[url_text_size];
        char path[url_text_size];
        if (is_web_address(line) && line.size() < url_text_size &&
            resolve_link(line.c_str(), robots_host.c_str(), robots_path.c_str(), host, path) == 0) {
          add_file(host, path);
        }
      }
    }
    // Added after the files named by robots.txt, which are therefore read first; if one of them
    // was this very file, add_file drops the repeat.
    add_file(start_host, "/sitemap.xml");

    std::unordered_set<std::string> seen_pages;
    // A max_links of zero or less gives a bound of 0: no page is kept, though indexes are still
    // followed.
    const std::size_t page_bound = options.max_links > 0 ? static_cast<std::size_t>(options.max_links) : 0;
    int fetched = 0;
    while (!files.empty()) {
      // Tested only while a file is still waiting, so a host with exactly 100 files gets no error
      // line.
      if (fetched >= sitemap_file_limit) {
        crawl_line(options, options.error_log, true,
                   "Error: more than %d sitemap files for %s: the rest is ignored\r\n",
                   sitemap_file_limit, start_host);
        break;
      }
      ++fetched;
      // Taken by value: pop_front destroys the queue's element, and fetch may rewrite both
      // strings.
      auto [host, path] = files.front();
      files.pop_front();
      // Worked out before the fetch, as is the address for the log lines: a redirection would
      // change host and path, and messages should name what was asked for.
      const bool listed = path != "/sitemap.xml" || host != start_host;
      const std::string asked = full_address(host, path);
      const response_block block = fetcher.fetch(host, path);
      if (block.status_code != 200 || !block.body) {
        // A site without /sitemap.xml is the common case: said only in
        // the debug lines, unless robots.txt named the file.
        if (std::strcmp(block.message, msg_too_big) == 0) {
          crawl_line(options, options.error_log, true,
                     "Error: sitemap %s is larger than %d bytes: ignored\r\n", asked.c_str(),
                     sitemap_byte_limit);
        } else if (listed || block.status_code < 0) {
          crawl_line(options, options.error_log, true, "Error %d (%s) for sitemap %s\r\n",
                     block.status_code, block.message, asked.c_str());
        } else {
          log_link_line(options, link_detail, "No sitemap at %s: %d (%s)\r\n", asked.c_str(),
                        block.status_code, block.message);
        }
        continue;
      }
      sitemap_reader reader;
      std::vector<sitemap_loc> found;
      read_body(options, asked,
                std::string_view(block.body.get(), static_cast<std::size_t>(block.size)), reader,
                found);
      if (reader.over_limit()) {
        crawl_line(options, options.error_log, true,
                   "Error: sitemap %s lists more than %zu addresses: the rest is ignored\r\n",
                   asked.c_str(), sitemap_address_limit);
      }
      std::size_t added = 0;
      std::size_t listed_files = 0;
      for (const sitemap_loc& loc : found) {
        char loc_host[url_text_size];
        char loc_path[url_text_size];
        // A relative address is dropped, not resolved against the sitemap. The length is tested
        // before resolve_link fills the fixed buffers.
        if (!is_web_address(loc.address) || loc.address.size() >= url_text_size ||
            resolve_link(loc.address.c_str(), host.c_str(), path.c_str(), loc_host, loc_path) != 0 ||
            loc_host[0] == '$') {
          continue;
        }
        if (loc.kind == sitemap_loc_kind::sitemap) {
          add_file(loc_host, loc_path);
          // Counts every usable file the index names, even one that add_file has already seen.
          ++listed_files;
          continue;
        }
        // Passes on to the next item instead of leaving the loop, since a later one may name
        // another sitemap file.
        if (pages.pages.size() >= page_bound) continue;
        std::string page = full_address(loc_host, loc_path);
        // The set spans all files of the host, so a page listed in two sitemaps is kept and
        // counted once.
        if (seen_pages.insert(page).second) {
          pages.pages.push_back(std::move(page));
          ++added;
        }
      }
      if (listed_files > 0) {
        crawl_line(options, options.log, true, "Sitemap index %s: %zu sitemaps\r\n",
                   asked.c_str(), listed_files);
      } else {
        crawl_line(options, options.log, true, "Sitemap %s: %zu addresses\r\n", asked.c_str(),
                   added);
      }
    }
  }
}

std::string crawl_sitemaps::take_links_page(const char* address) {
  for (host_pages& h : hosts_) {
    if (h.given || equal_nocase(h.address, address) == 0) continue;
    // Set even when the host has no pages, so a later start address of the same host gets an empty
    // page.
    h.given = true;
    std::string page;
    for (const std::string& a : h.pages) {
      page += "<a href=\"";
      // The page is read as HTML: its attribute values are escaped.
      for (const char c : a) {
        if (c == '&') {
          page += "&amp;";
        } else if (c == '"') {
          page += "&quot;";
        } else {
          page += c;
        }
      }
      page += "\">\n";
    }
    // The links are already copied into the page. clear alone would keep the vector's storage, so
    // shrink_to_fit asks for it to be given back.
    h.pages.clear();
    h.pages.shrink_to_fit();
    return page;
  }
  return {};
}

bool scan_sitemap_links(crawl_state& s) {
  // Index 0 is the start page, the one the referrer test below compares with, so it has no sitemap
  // links of its own. An index past the table is passed over in the same way, without ending the
  // crawl.
  if (s.current <= 0 || s.current >= s.table->count) return true;
  const link_entry& entry = *s.table->entries[s.current];
  if (entry.referrer != 0) return true;
  // The first start address handled on a host receives all its pages; for the others the page is
  // empty and the scan is skipped.
  const std::string page = s.sitemaps.take_links_page(entry.address);
  if (page.empty()) return true;
  // No copy and no index: the page of links is never saved.
  return scan_page(current_scan_request(s, page)) == scan_outcome::completed;
}

}  // namespace corvane
