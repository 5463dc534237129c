// The link pipeline over a whole documentation site, as a crawl meets it.
//
// The pages of the cppreference documentation (Debian package
// cppreference-doc-en-html) are read into memory first; each iteration
// then runs a crawl without a network: the start page names
// 127.0.0.1:8080/en/index.html, its directory and the site's /common/
// directory are accepted, and every recorded page that the site holds is
// scanned in table order with a page copy, one link table for the whole
// site.  Most links of such a site are met again and again (navigation
// bars, the same headers on every page), so this measures the cost of a
// repeated link as much as that of a new one.  The bytes per second are
// the scanned pages' bytes.  Skipped where the package is not installed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "bench/site_pages.h"
#include "engine/common/text.h"
#include "engine/crawl/start_page.h"
#include "engine/links/filters.h"
#include "engine/links/page_copy.h"
#include "engine/links/pipeline.h"
#include "engine/record/mirror_options.h"
#include "engine/table/link_table.h"

namespace {

using namespace corvane;

constexpr const char* site_root = "/usr/share/cppreference/doc/html";
constexpr const char* site_host = "127.0.0.1:8080";

// Every page of the site by its path ("/en/index.html").
const std::unordered_map<std::string, std::string>& site_pages() {
  static const std::unordered_map<std::string, std::string> pages = [] {
    std::unordered_map<std::string, std::string> read;
    for (auto& page : bench::read_site_pages(site_root)) read.insert(std::move(page));
    return read;
  }();
  return pages;
}

void BM_ScanWholeSite(benchmark::State& state) {
  const auto& pages = site_pages();
  if (pages.empty()) {
    state.SkipWithError("cppreference-doc-en-html is not installed");
    return;
  }
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  copy_text(options.mirror_path, "m/");
  const std::string url_list =
      std::string(site_host) + "/en/index.html +" + site_host + "/common/*";
  char start_page[start_page_size];
  const std::size_t start_length =
      build_start_page(url_list.c_str(), start_page, sizeof start_page, options);
  long long scanned_bytes = 0;
  int recorded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mirror_options crawl_options = options;
    filter_list accept;
    filter_list refuse;
    if (!accept.allocate(crawl_options.max_filters) || !refuse.allocate(crawl_options.max_filters)) {
      state.SkipWithError("no memory");
      break;
    }
    add_url_list_filters(url_list.c_str(), accept, refuse, crawl_options.refuse_by_default);
    std::unique_ptr<link_table> table = create_table(crawl_options.max_links);
    link_entry* root = append_entry(*table, "primary", "/primary", "primary.html", nullptr);
    if (!root) {
      state.SkipWithError("no memory");
      break;
    }
    root->depth = default_max_depth + 1;
    table->count = 1;
    value_memory memory;
    state.ResumeTiming();

    scan_request start;
    start.page_index = 0;
    start.body = std::string_view(start_page, start_length);
    start.options = &crawl_options;
    start.accept_filters = &accept;
    start.refuse_filters = &refuse;
    start.table = table.get();
    start.memory = &memory;
    bool failed = scan_page(start) != scan_outcome::completed;
    long long bytes = 0;
    for (int i = 1; !failed && i < table->count; ++i) {
      const link_entry& entry = *table->entries[static_cast<std::size_t>(i)];
      if (entry.save_name_length < 0) continue;
      const auto page = pages.find(entry.path);
      if (page == pages.end()) continue;
      page_copy copy;
      if (!copy.allocate(page->second.size())) {
        failed = true;
        break;
      }
      scan_request request = start;
      request.page_index = i;
      request.body = page->second;
      request.copy = &copy;
      failed = scan_page(request) != scan_outcome::completed;
      benchmark::DoNotOptimize(copy.length());
      bytes += static_cast<long long>(page->second.size());
    }
    state.PauseTiming();
    if (failed) state.SkipWithError("a scan did not complete");
    scanned_bytes += bytes;
    recorded = table->count;
    table.reset();
    state.ResumeTiming();
  }
  state.counters["links"] = recorded;
  state.SetBytesProcessed(scanned_bytes);
}
BENCHMARK(BM_ScanWholeSite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
