// The link pipeline over one large, link-dense page.
//
// The page is the single-page edition of the Node.js manual when the
// Debian package is installed (8 MB, twenty thousand links, most of them
// fragments and repeats, as in any documentation set), otherwise a page
// generated with the same mix.  Each iteration scans the page as entry 1
// of a fresh crawl: fresh link table, filter lists and page copy, options
// as the command line leaves them, logging off.  The bytes per second of
// the report are the page's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/common/text.h"
#include "engine/links/filters.h"
#include "engine/links/page_copy.h"
#include "engine/links/pipeline.h"
#include "engine/record/mirror_options.h"
#include "engine/table/link_table.h"

namespace {

using namespace corvane;

std::string generated_page() {
  std::string page = "<html><head><title>Manual</title>\n"
                     "<link rel=stylesheet href=\"assets/style.css\"></head><body>\n";
  int n = 0;
  while (page.size() < 8u * 1024 * 1024) {
    const std::string id = std::to_string(n % 5000);
    page += "<h3 id=\"s" + id + "\"><a href=\"#s" + id + "\">#</a> Section " + id + "</h3>\n";
    page += "<p>Some text about the <code>function_" + id + "()</code> call, see <a href=\"mod" +
            std::to_string(n % 60) + ".html#s" + id + "\">the module</a> and <a href=\"#s" +
            std::to_string((n * 7) % 5000) + "\">this section</a>.  More words follow here, "
            "as documentation pages have plenty of them between links.</p>\n";
    if (n % 50 == 0) page += "<img src=\"img/fig" + std::to_string(n % 300) + ".png\" alt=x>\n";
    ++n;
  }
  page += "</body></html>\n";
  return page;
}

const std::string& test_page() {
  static const std::string page = [] {
    std::ifstream in("/usr/share/doc/nodejs/api/all.html", std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      if (text.str().size() > 1024 * 1024) return text.str();
    }
    return generated_page();
  }();
  return page;
}

void BM_ScanLinkDensePage(benchmark::State& state) {
  const std::string& page = test_page();
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  options.wizard_mode = wizard_level::none;
  options.scope_mode = {scope_rule::everywhere, false};
  copy_text(options.mirror_path, "m/");
  for (auto _ : state) {
    state.PauseTiming();
    mirror_options crawl_options = options;
    filter_list accept;
    filter_list refuse;
    if (!accept.allocate(crawl_options.max_filters) || !refuse.allocate(crawl_options.max_filters)) {
      state.SkipWithError("no memory");
      break;
    }
    std::unique_ptr<link_table> table = create_table(crawl_options.max_links);
    link_entry* start = append_entry(*table, "primary", "/primary", "primary.html", nullptr);
    if (!start) {
      state.SkipWithError("no memory");
      break;
    }
    start->depth = 10;
    table->count = 1;
    link_entry* entry =
        append_entry(*table, "nodejs.org", "/api/all.html", "m/nodejs.org/api/all.html", nullptr);
    if (!entry) {
      state.SkipWithError("no memory");
      break;
    }
    entry->depth = 9;
    table->count = 2;
    page_copy copy;
    if (!copy.allocate(page.size())) {
      state.SkipWithError("no memory");
      break;
    }
    scan_request request;
    request.page_index = 1;
    request.body = page;
    request.options = &crawl_options;
    request.accept_filters = &accept;
    request.refuse_filters = &refuse;
    request.table = table.get();
    request.copy = &copy;
    state.ResumeTiming();
    const scan_outcome outcome = scan_page(request);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(copy.length());
    state.PauseTiming();
    if (outcome != scan_outcome::completed) state.SkipWithError("scan did not complete");
    state.counters["links"] = table->count;
    table.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ScanLinkDensePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
