// The sitemaps of the start hosts (--sitemaps).
//
// Before the walk starts, each start host's robots.txt is read for its
// "Sitemap:" lines and, with them, the host's /sitemap.xml; a sitemap
// index leads to the sitemaps it lists, gzip files (".xml.gz") included.
// The page addresses found become links of the host's first start
// address: when that entry has been handled, they go through the link
// pipeline as if its page had held them, so the filters, the scope and
// the directory rules judge them like any other link, and what they
// refuse is never fetched.
//
// The fetches block, one after the other, before the first document is
// asked for; they use the crawl's proxies, time-out and certificates.
// Nothing of them is saved, cached or counted as a document.  Every file
// is bounded: sitemap_byte_limit bytes as received and again once decoded,
// sitemap_address_limit addresses, sitemap_file_limit files per start
// host, and no more addresses than the link table holds; what passes a
// bound is left out with an error-log line.  Redirections are followed up
// to five times.  With --robots the robots.txt answer is handed to the
// crawl's manners, so that it is not asked for twice; without, its rules
// are not applied.
#pragma once

#include <string>
#include <vector>

#include "engine/crawl/manners.h"
#include "engine/links/pipeline.h"
#include "engine/record/mirror_options.h"
#include "engine/transfer/cache.h"

namespace corvane {

// The protocol's limit on one sitemap file: 50 MiB uncompressed.
inline constexpr int sitemap_byte_limit = 50 * 1024 * 1024;
// Sitemap files read for one start host (an index may list many).
inline constexpr int sitemap_file_limit = 100;

struct crawl_state;

class crawl_sitemaps {
 public:
  // Blocks for every fetch: reads the sitemaps of every start host of
  // url_list (filters, local files and addresses the crawl can not fetch
  // are passed over) and keeps their page addresses.
  void gather(const char* url_list, const mirror_options& options, const cache_context& cache,
              crawl_manners& manners);

  // The page addresses kept for host address, as a page of links
  // ('<a href="...">' lines), handed out once; empty when there are none
  // or they were handed out already.
  [[nodiscard]] std::string take_links_page(const char* address);

 private:
  struct host_pages {
    std::string address;
    std::vector<std::string> pages;  // absolute web addresses, each once
    bool given = false;
  };
  std::vector<host_pages> hosts_;
};

// After the crawl's current entry was handled: when it is a start address
// (found on the start page) whose host has sitemap pages still kept, sends
// them through the link pipeline as links of that entry.  false when the
// scan ended the crawl (the link table is full, memory ran out: reported).
[[nodiscard]] bool scan_sitemap_links(crawl_state& s);

}  // namespace corvane
