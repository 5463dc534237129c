// Deriving and recording n distinct links, as link recording does for
// every accepted link: derive_save_name, find_by_save_name, append_entry.
// The three workloads are the site structure (N0), the "web/" layout with
// distinct file names (N1), and N1 with every page called "index.html",
// where each new page takes the next "-n" suffix.  Time should grow
// linearly with n (the Complexity line reports the fit).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/naming/save_name.h"
#include "engine/options/command_line.h"
#include "engine/table/link_table.h"

namespace corvane {
namespace {

enum class workload { site_structure, flat_distinct, flat_index };

std::vector<std::string> make_paths(workload w, int n) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(n));
  char buf[128];
  for (int i = 0; i < n; ++i) {
    int len = 0;
    switch (w) {
      case workload::site_structure:
        len = std::snprintf(buf, sizeof buf, "/dir%d/sub%d/page%d.html", i / 1000, i % 7, i);
        break;
      case workload::flat_distinct:
        len = std::snprintf(buf, sizeof buf, "/dir%d/page%d.html", i % 100, i);
        break;
      case workload::flat_index:
        len = std::snprintf(buf, sizeof buf, "/section%d/index.html", i);
        break;
    }
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof buf) return {};
    paths.emplace_back(buf);
  }
  return paths;
}

void record_links(benchmark::State& state, workload w, int structure) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::string> paths = make_paths(w, n);
  if (paths.empty()) {
    state.SkipWithError("path formatting failed");
    return;
  }
  mirror_options options;
  options.structure = structure_of_number(structure);
  for (auto _ : state) {
    auto table = create_table(n + 10);
    if (!table) {
      state.SkipWithError("no table");
      return;
    }
    char name[save_name_size];
    for (const std::string& path : paths) {
      (void)derive_save_name("www.example.com", path.c_str(), name, options, table.get(),
                             table->count);
      if (find_by_save_name(*table, name) != nullptr) continue;
      link_entry* e = append_entry(*table, "www.example.com", path.c_str(), name, nullptr);
      if (e == nullptr) {
        state.SkipWithError("append failed");
        return;
      }
      e->depth = 1;
      ++table->count;
    }
    benchmark::DoNotOptimize(table->count);
    if (table->count != n) state.SkipWithError("links were merged");
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

void bm_site_structure(benchmark::State& s) { record_links(s, workload::site_structure, 0); }
void bm_flat_distinct(benchmark::State& s) { record_links(s, workload::flat_distinct, 1); }
void bm_flat_index(benchmark::State& s) { record_links(s, workload::flat_index, 1); }

BENCHMARK(bm_site_structure)
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(bm_flat_distinct)
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(bm_flat_index)
    ->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
