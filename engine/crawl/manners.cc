#include "engine/crawl/manners.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>

#include "engine/common/text.h"
#include "engine/crawl/crawl_log.h"
#include "engine/links/link_log.h"
#include "engine/naming/url.h"
#include "engine/transfer/clock.h"

namespace corvane {
namespace {

constexpr const char* robots_path = "/robots.txt";
// Redirections of one robots.txt followed before it counts as missing.
constexpr int robots_redirect_limit = 5;
// Longest exchange of the one-at-a-time fetch, as for the other exchanges
// of that form; the slot's own time-out ends a silent one before.
constexpr double blocking_limit_seconds = 86400.0;

bool is_busy(const transfer_slot& slot) { return static_cast<int>(slot.state) > 0; }

bool is_redirection(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string flight_key(std::string_view host, std::string_view path) {
  std::string key(host);
  key += ' ';
  key += path;
  return key;
}

// The slot still holds the fetch it was given: an abandoned host's slots
// are released by the handling of failures.
bool holds_fetch(const transfer_slot& slot, const std::string& host, const std::string& path) {
  return slot.state != slot_state::free && equal_nocase(slot.host, host) != 0 &&
         path == slot.path;
}

// robots_read_limit bytes have come: the rest is not read.
bool read_enough(const transfer_slot& slot) {
  return is_busy(slot) && slot.block.body &&
         static_cast<std::size_t>(slot.block.size) >= robots_read_limit;
}

// Sleeps in the one-at-a-time form only, where the crawl blocks anyway.
void sleep_seconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

crawl_manners::crawl_manners(const mirror_options& options)
    : robots_(options.robots), wait_seconds_(options.wait_ms > 0 ? options.wait_ms / 1000.0 : 0) {
  const std::string_view given =
      options.user_agent_given
          ? product_token(std::string_view(options.user_agent,
                                           strnlen(options.user_agent, sizeof options.user_agent)))
          : std::string_view();
  token_ = given.empty() ? std::string(robots_default_token) : std::string(given);
}

crawl_manners::robots_host& crawl_manners::host_record(const char* address) {
  const auto [it, fresh] = hosts_.try_emplace(address);
  if (fresh) {
    it->second.address = address;
    it->second.target_host = address;
    it->second.target_path = robots_path;
  }
  return it->second;
}

double crawl_manners::ready_time(const std::string& address) const {
  if (wait_seconds_ <= 0) return 0;
  const auto it = last_start_.find(std::string(site_of(address)));
  return it == last_start_.end() ? 0 : it->second + wait_seconds_;
}

bool crawl_manners::answered_by_cache(const cache_context* cache, const char* address,
                                      const char* path) const {
  // A copy cut short is asked of the server again, with its manners.
  return cache && cache->cache_mode == cache_use::continue_mirror && cache->old_index_text &&
         cached_response_facts(*cache, address, path).whole;
}

void crawl_manners::started(const char* address, double now) {
  if (wait_seconds_ > 0) last_start_[std::string(site_of(address))] = now;
}

double crawl_manners::try_start(robots_host& h, double now, const robots_starter& starter) {
  if (!starter.free_sockets || *starter.free_sockets <= 0 || !starter.slots) return manners_never;
  const bool cached = answered_by_cache(starter.cache, h.target_host.c_str(), h.target_path.c_str());
  const double ready = ready_time(h.target_host);
  if (!cached && now < ready) return ready;
  const int other = find_slot(starter.slots, starter.count, h.target_host.c_str(),
                              h.target_path.c_str());
  if (other >= 0) {
    // An entry of the link table fetches the same document.  A running one
    // is waited for; a finished one waits for the walk, which waits for
    // these rules: the file is taken as missing rather than waited for.
    if (is_busy(starter.slots[other])) return manners_never;
    h.phase = robots_phase::known;
    h.rules = robots_rules{};
    return manners_never;
  }
  int index = 0;
  while (index < starter.count && starter.slots[index].state != slot_state::free) ++index;
  if (index >= starter.count) return manners_never;
  // The body stays in memory (no save name) and is cut at the read limit
  // by take_answers, so the size limits of documents do not apply.
  if (start_transfer(starter.slots, starter.count, *starter.options, *starter.cache,
                     h.target_host.c_str(), h.target_path.c_str(), "") != 0) {
    return manners_never;
  }
  transfer_slot& slot = starter.slots[index];
  slot.max_size_html = 0;
  slot.max_size_other = 0;
  if (!cached) started(h.target_host.c_str(), engine_clock());
  --*starter.free_sockets;
  h.phase = robots_phase::fetching;
  h.slot = index;
  in_flight_.insert(flight_key(h.target_host, h.target_path));
  fetching_.push_back(&h);
  return manners_never;
}

manners_answer crawl_manners::decide(const char* address, const char* path, double now,
                                     const robots_starter& starter) {
  manners_answer answer;
  if (!active() || address[0] == '$') return answer;
  if (robots_) {
    if (!in_flight_.empty() && in_flight_.count(flight_key(address, path)) != 0) {
      answer.verdict = manners_verdict::wait;
      return answer;
    }
    robots_host& h = host_record(address);
    if (h.phase == robots_phase::to_fetch) {
      answer.ready_at = try_start(h, now, starter);
      if (h.phase != robots_phase::known) {
        answer.verdict = manners_verdict::wait;
        return answer;
      }
      answer.ready_at = manners_never;
    }
    switch (h.phase) {
      case robots_phase::to_fetch:
      case robots_phase::fetching:
        answer.verdict = manners_verdict::wait;
        return answer;
      case robots_phase::held_back:
        answer.verdict = manners_verdict::held_back;
        return answer;
      case robots_phase::known:
        if (!h.rules.allows(path)) {
          answer.verdict = manners_verdict::refused;
          return answer;
        }
        break;
    }
  }
  if (wait_seconds_ > 0 && !answered_by_cache(starter.cache, address, path)) {
    const double ready = ready_time(address);
    if (now < ready) {
      answer.verdict = manners_verdict::wait;
      answer.ready_at = ready;
    }
  }
  return answer;
}

void crawl_manners::forget_fetch(robots_host& h) {
  in_flight_.erase(flight_key(h.target_host, h.target_path));
  std::erase(fetching_, &h);
  h.slot = -1;
}

void crawl_manners::take_answer(robots_host& h, const response_block& block, const char* location,
                                const mirror_options& options) {
  const int code = block.status_code;
  if (code == 200) {
    const std::string_view text =
        block.body ? std::string_view(block.body.get(), static_cast<std::size_t>(block.size))
                   : std::string_view();
    h.rules = robots_rules::parse(text, token_);
    h.phase = robots_phase::known;
    return;
  }
  if (code < 0 || (code >= 500 && code <= 599)) {
    h.phase = robots_phase::held_back;
    crawl_line(options, options.error_log, true,
               "Error %d (%s) in robots.txt of %s: its links are held back\r\n", code,
               block.message, h.address.c_str());
    return;
  }
  if (is_redirection(code) && h.redirects < robots_redirect_limit && location) {
    // The header reading has kept the Location value's first word.
    char host[url_text_size];
    char path[url_text_size];
    if (location[0] != '\0' &&
        resolve_link(location, h.target_host.c_str(), h.target_path.c_str(), host, path) == 0 &&
        host[0] != '$') {
      ++h.redirects;
      h.target_host = host;
      h.target_path = path;
      h.phase = robots_phase::to_fetch;
      log_link_line(options, link_detail, "robots.txt of %s moved to %s%s\r\n", h.address.c_str(),
                    host, path);
      return;
    }
  }
  // A missing file, or one that cannot be reached through its moves,
  // leaves the host without rules.
  h.rules = robots_rules{};
  h.phase = robots_phase::known;
  log_link_line(options, link_detail, "robots.txt of %s answered %d (%s): every link allowed\r\n",
                h.address.c_str(), code, block.message);
}

void crawl_manners::take_robots_answer(const char* address, const response_block& block,
                                       const mirror_options& options) {
  if (!robots_ || address[0] == '$') return;
  robots_host& h = host_record(address);
  if (h.phase != robots_phase::to_fetch || h.redirects != 0) return;
  take_answer(h, block, nullptr, options);
}

int crawl_manners::take_answers(transfer_slot* slots, int count, const mirror_options& options) {
  int taken = 0;
  // A copy: taking an answer changes the list.
  const std::vector<robots_host*> fetching = fetching_;
  for (robots_host* h : fetching) {
    const int index = h->slot;
    if (index < 0 || index >= count || !holds_fetch(slots[index], h->target_host, h->target_path)) {
      // Its host was given up and the slot released with the host's other
      // transfers: no link of the host is fetched any more.
      forget_fetch(*h);
      h->phase = robots_phase::known;
      ++taken;
      continue;
    }
    transfer_slot& slot = slots[index];
    // A transfer cut at the read limit has its status line already.
    if (is_busy(slot) && !read_enough(slot)) continue;
    forget_fetch(*h);
    take_answer(*h, slot.block, slot.location_buffer, options);
    (void)slot_release(slots, index);
    ++taken;
  }
  return taken;
}

bool crawl_manners::answers_waiting(const transfer_slot* slots, int count) const {
  for (const robots_host* h : fetching_) {
    if (h->slot < 0 || h->slot >= count) return true;
    const transfer_slot& slot = slots[h->slot];
    if (!holds_fetch(slot, h->target_host, h->target_path) || !is_busy(slot) ||
        read_enough(slot)) {
      return true;
    }
  }
  return false;
}

manners_answer crawl_manners::decide_blocking(const char* address, const char* path,
                                              const mirror_options& options,
                                              const cache_context& cache,
                                              bool reads_cache) {
  if (robots_ && address[0] != '$') {
    robots_host& h = host_record(address);
    // Each round is one fetch; redirections end after robots_redirect_limit.
    for (int round = 0; round <= robots_redirect_limit && h.phase == robots_phase::to_fetch;
         ++round) {
      const bool cached = answered_by_cache(&cache, h.target_host.c_str(), h.target_path.c_str());
      if (!cached) sleep_seconds(ready_time(h.target_host) - engine_clock());
      std::unique_ptr<transfer_slot[]> own = make_slot_array(1);
      if (!own) {
        h.phase = robots_phase::known;
        break;
      }
      mirror_options one = options;
      one.sockets = 1;
      (void)start_transfer(own.get(), 1, one, cache, h.target_host.c_str(),
                           h.target_path.c_str(), "");
      own[0].max_size_html = 0;
      own[0].max_size_other = 0;
      if (!cached) started(h.target_host.c_str(), engine_clock());
      const double start = engine_clock();
      while (is_busy(own[0]) && !read_enough(own[0]) &&
             engine_clock() - start < blocking_limit_seconds) {
        poll_transfers(own.get(), 1, cache);
      }
      take_answer(h, own[0].block, own[0].location_buffer, options);
      (void)slot_release(own.get(), 0);
    }
    if (h.phase == robots_phase::to_fetch) h.phase = robots_phase::known;
  }
  // No fetch is started here (no sockets are offered); the cache tells
  // which entries ask no server, when the exchange reads it.
  robots_starter no_fetch;
  no_fetch.cache = reads_cache ? &cache : nullptr;
  for (int round = 0; round < 2; ++round) {
    const manners_answer answer = decide(address, path, engine_clock(), no_fetch);
    if (answer.verdict != manners_verdict::wait) return answer;
    if (answer.ready_at == manners_never) break;
    sleep_seconds(answer.ready_at - engine_clock());
  }
  return manners_answer{};
}

}  // namespace corvane
