// The page walk alone over real documentation pages.
//
// Every HTML page of the cppreference documentation (Debian package
// cppreference-doc-en-html) and of the Python manual (python3.11-doc) is
// read into memory first; each iteration walks every page with events that
// only count what they are told, so the numbers are the walk's own cost:
// without the local index (as a crawl runs by default), with it (every
// examined position reported), as the start page and with page
// requisites.  The bytes per second are the walked pages' bytes.  Skipped
// where neither site is installed.
//
// The CSS scanner runs over every style sheet installed under
// /usr/share's documentation and web packages (the Bootstrap and Sphinx
// themes among them), alone and as walk_style_sheet.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/site_pages.h"
#include "engine/links/css_scan.h"
#include "engine/links/scanner.h"
#include "engine/record/mirror_options.h"

namespace {

using namespace corvane;

std::vector<std::string> read_site(const char* root_name) {
  std::vector<std::string> read;
  for (auto& page : bench::read_site_pages(root_name)) read.push_back(std::move(page.second));
  return read;
}

// 0: cppreference, 1: Python, 2: every sixteenth cppreference page (a set
// that stays in the caches, for steadier numbers on a busy machine).
const std::vector<std::string>& site(int which) {
  static const std::vector<std::string> cppreference = read_site("/usr/share/cppreference/doc/html");
  static const std::vector<std::string> python = read_site("/usr/share/doc/python3.11/html");
  static const std::vector<std::string> sample = [] {
    std::vector<std::string> some;
    for (std::size_t i = 0; i < cppreference.size(); i += 16) some.push_back(cppreference[i]);
    return some;
  }();
  if (which == 1) return python;
  return which == 2 ? sample : cppreference;
}

class counting_events : public scan_events {
 public:
  explicit counting_events(bool examines) : examines_(examines) {}
  bool at_tag_open(const scan_state& state) override {
    tags_ += state.cursor & 1;
    return true;
  }
  void at_examined(const scan_state& state) override { examined_ += state.cursor & 1; }
  bool examines_positions() const override { return examines_; }
  bool on_value(scan_state&, const found_value& value) override {
    values_ += 1 + (value.link_text[0] & 1);
    return true;
  }
  long long total() const { return tags_ + examined_ + values_; }

 private:
  bool examines_;
  long long tags_ = 0;
  long long examined_ = 0;
  long long values_ = 0;
};

// Arguments: the site (as above), the mode (0 plain, 1 with
// the index, 2 as the start page, 3 plain with page requisites).
void BM_WalkSite(benchmark::State& state) {
  const auto& pages = site(static_cast<int>(state.range(0)));
  if (pages.empty()) {
    state.SkipWithError("the documentation package is not installed");
    return;
  }
  const int mode = static_cast<int>(state.range(1));
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  options.page_requisites = mode == 3;
  long long bytes = 0;
  for (auto _ : state) {
    counting_events events(mode == 1);
    for (const std::string& page : pages) {
      scan_state walk;
      walk.body = page;
      const bool done = walk_page(walk, mode == 2, options, events);
      benchmark::DoNotOptimize(done);
      bytes += static_cast<long long>(page.size());
    }
    benchmark::DoNotOptimize(events.total());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WalkSite)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->ArgNames({"site", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Every .css file under the roots, in directory order.
const std::vector<std::string>& style_sheets() {
  static const std::vector<std::string> sheets = [] {
    std::vector<std::string> read;
    for (const char* root : {"/usr/share/cppreference/doc/html", "/usr/share/doc",
                             "/usr/share/nodejs", "/usr/share/sphinx_rtd_theme"}) {
      std::error_code error;
      for (auto it = std::filesystem::recursive_directory_iterator(root, error);
           !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error) || it->path().extension() != ".css") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        read.push_back(text.str());
      }
    }
    return read;
  }();
  return sheets;
}

class counting_css_values : public css_values {
 public:
  bool on_css_value(const css_value& value) override {
    found_ += 1 + (value.length & 1);
    return true;
  }
  long long found() const { return found_; }

 private:
  long long found_ = 0;
};

// Argument: 0 scan_css alone, 1 walk_style_sheet.
void BM_ScanCss(benchmark::State& state) {
  const auto& sheets = style_sheets();
  if (sheets.empty()) {
    state.SkipWithError("no style sheets installed");
    return;
  }
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  long long bytes = 0;
  for (auto _ : state) {
    counting_css_values values;
    counting_events events(false);
    for (const std::string& sheet : sheets) {
      bool done = false;
      if (state.range(0) == 0) {
        done = scan_css(sheet, values);
      } else {
        scan_state walk;
        walk.body = sheet;
        done = walk_style_sheet(walk, options, events);
      }
      benchmark::DoNotOptimize(done);
      bytes += static_cast<long long>(sheet.size());
    }
    benchmark::DoNotOptimize(values.found() + events.total());
  }
  state.SetBytesProcessed(bytes);
  state.counters["sheets"] = static_cast<double>(sheets.size());
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScanCss)->Arg(0)->Arg(1)->ArgName("walk")->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
