// Throughput of the slot array against a real web server on 127.0.0.1,
// beside a plain client that makes one blocking connection per request
// from as many threads as the slot array has slots.
//
// Needs CORVANE_BENCH_HOST ("127.0.0.1:port") and CORVANE_BENCH_FILES (the
// number of files /f0.html .. /f<n-1>.html the server holds); without them
// every case is skipped.  bench/run_slots_bench.sh sets up nginx and runs
// this.  Bodies are held in memory on both sides, so the comparison is of
// the network handling alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/transfer/cache.h"
#include "engine/transfer/connection.h"
#include "engine/transfer/slots.h"
#include "engine/transfer/sockets.h"

namespace corvane {
namespace {

struct bench_target {
  std::string host;
  int files = 0;
  bool valid() const { return !host.empty() && files > 0; }
};

bench_target target_from_environment() {
  bench_target t;
  if (const char* host = std::getenv("CORVANE_BENCH_HOST")) t.host = host;
  if (const char* files = std::getenv("CORVANE_BENCH_FILES")) t.files = std::atoi(files);
  return t;
}

std::string file_path(int i) { return "/f" + std::to_string(i) + ".html"; }

// Fetches every file through the slot array; returns the number of
// transfers that ended with 200.
int fetch_all_with_slots(const bench_target& t, int sockets) {
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  session_memory memory;
  cache_context cache;
  cache.memory = &memory;
  auto slots = make_slot_array(sockets);
  int next = 0;
  int done = 0;
  int good = 0;
  while (done < t.files) {
    while (next < t.files && count_busy_slots(slots.get(), sockets) < sockets &&
           start_transfer(slots.get(), sockets, options, cache, t.host.c_str(),
                          file_path(next).c_str(), "") == 0) {
      ++next;
    }
    poll_transfers(slots.get(), sockets, cache);
    for (int i = 0; i < sockets; ++i) {
      if (slots[i].state != slot_state::finished) continue;
      good += slots[i].block.status_code == 200 ? 1 : 0;
      ++done;
      slot_release(slots.get(), i);
    }
  }
  return good;
}

// One GET on a fresh blocking connection, read until the server closes.
bool plain_get(const unsigned char* address, int port, const std::string& host,
               const std::string& path) {
  socket_handle s(socket_open_stream());
  if (!s || socket_connect_ipv4(s.get(), address, port) != 0) return false;
  const std::string request = "GET " + path + " HTTP/1.0\nHost: " + host + "\nAccept: */*\n\n";
  if (socket_send(s.get(), request.data(), request.size()) != static_cast<int>(request.size())) {
    return false;
  }
  std::string response;
  char buffer[65536];
  for (int n; (n = socket_recv(s.get(), buffer, sizeof buffer)) > 0;) response.append(buffer, n);
  return response.compare(0, 12, "HTTP/1.1 200") == 0 || response.compare(0, 12, "HTTP/1.0 200") == 0;
}

int fetch_all_plain(const bench_target& t, int threads) {
  char name[1024];
  int port = 80;
  split_host_port(t.host.c_str(), name, sizeof name, port);
  host_answer answer{};
  host_lookups lookups;
  if (!resolve_host_cached(lookups, name, answer)) return 0;
  std::atomic<int> next{0};
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < threads; ++w) {
    workers.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < t.files;) {
        if (plain_get(answer.address, port, t.host, file_path(i))) good.fetch_add(1);
      }
    });
  }
  for (auto& w : workers) w.join();
  return good.load();
}

void BM_slot_array(benchmark::State& state) {
  const bench_target t = target_from_environment();
  if (!t.valid()) {
    state.SkipWithError("CORVANE_BENCH_HOST / CORVANE_BENCH_FILES not set");
    return;
  }
  const int sockets = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const int good = fetch_all_with_slots(t, sockets);
    if (good != t.files) state.SkipWithError("some transfers failed");
  }
  state.SetItemsProcessed(state.iterations() * t.files);
}

void BM_plain_client(benchmark::State& state) {
  const bench_target t = target_from_environment();
  if (!t.valid()) {
    state.SkipWithError("CORVANE_BENCH_HOST / CORVANE_BENCH_FILES not set");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const int good = fetch_all_plain(t, threads);
    if (good != t.files) state.SkipWithError("some requests failed");
  }
  state.SetItemsProcessed(state.iterations() * t.files);
}

BENCHMARK(BM_slot_array)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_client)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
