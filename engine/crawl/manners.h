// The manners of a crawl towards the servers it copies: each host's
// robots.txt (--robots) and a least time between the starts of two
// requests to one server (--wait).
//
// With --robots a host's robots.txt is fetched before its first document,
// on a slot of the crawl's own array, and the host's entries wait until it
// is answered; then a link its rules refuse is never requested.  A missing
// file (a 4xx answer, or redirections that lead nowhere usable) allows
// everything; a 5xx answer, a failed connection or a time-out hold the
// host's links back for the whole run.  Redirections are followed up to
// five times, to any http or https host, whose own wait applies to the
// fetch.  Only the first robots_read_limit bytes of a file are taken:
// a longer transfer is cut there.  The robots.txt never becomes an entry,
// a cache record or a saved file.
//
// With --wait two requests to one server (host name and port, either
// scheme) start at least wait_ms apart; an entry whose server must still
// wait is simply not started yet, so that other servers' transfers go on.
// The robots.txt fetch is one of those requests.  An entry the previous
// run's cache answers in continue mode asks no server and does not wait.
//
// Without either option every decision is go and nothing is fetched.
#pragma once

#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/links/robots_rules.h"
#include "engine/record/mirror_options.h"
#include "engine/transfer/cache.h"
#include "engine/transfer/slots.h"

namespace corvane {

enum class manners_verdict {
  go,         // the request may start now
  wait,       // not yet: robots.txt is not answered, or the server's wait runs
  refused,    // robots.txt refuses the link
  held_back,  // robots.txt could not be had (5xx, no connection)
};

inline constexpr double manners_never = std::numeric_limits<double>::infinity();

struct manners_answer {
  manners_verdict verdict = manners_verdict::go;
  // With wait: the engine-clock time at which the server's wait runs out,
  // or manners_never when only a transfer's progress can change the answer.
  double ready_at = manners_never;
};

// What a decision may use to start a host's robots.txt fetch.  With
// free_sockets null or at zero no fetch is started; each fetch started
// takes one slot and decrements *free_sockets.
struct robots_starter {
  transfer_slot* slots = nullptr;
  int count = 0;
  const mirror_options* options = nullptr;
  const cache_context* cache = nullptr;
  int* free_sockets = nullptr;
};

class crawl_manners {
 public:
  // The crawler's product token is the first word of the user agent given
  // with -F, else robots_default_token.
  explicit crawl_manners(const mirror_options& options);
  crawl_manners(const crawl_manners&) = delete;
  crawl_manners& operator=(const crawl_manners&) = delete;

  // True when --robots or --wait is in force.
  [[nodiscard]] bool active() const { return robots_ || wait_seconds_ > 0; }

  // The decision on a request for address (a host address of the link
  // table) and path at engine-clock time now.  Local files ("$") always
  // go.  May start the host's robots.txt fetch through starter (which is
  // then part of the wait).  A go is followed by started() when the
  // request is made.
  [[nodiscard]] manners_answer decide(const char* address, const char* path, double now,
                                      const robots_starter& starter);

  // The request for address started at now.
  void started(const char* address, double now);

  // Takes every finished robots.txt transfer of slots (and one that has
  // received robots_read_limit bytes, cut there), releasing its slot, and
  // logs what came of it.  Returns the number taken.
  int take_answers(transfer_slot* slots, int count, const mirror_options& options);

  // True when a robots.txt transfer of slots has finished and waits to be
  // taken (so that a caller does not wait for the sockets first).
  [[nodiscard]] bool answers_waiting(const transfer_slot* slots, int count) const;

  // A robots.txt answer for address that was fetched before the walk (for
  // its "Sitemap:" lines), taken as the host's own fetch would take it,
  // unless the host's rules are known or being fetched already.  block
  // must not be a redirection.
  void take_robots_answer(const char* address, const response_block& block,
                          const mirror_options& options);

  // The one-at-a-time form (-c0): fetches address's robots.txt if need
  // be, on a slot of its own, and sleeps until the server's wait runs out;
  // then decides.  reads_cache tells whether the entry's own exchange
  // takes answers from the cache (the plain HTTP/1.0 one does not).
  // Blocks for the whole exchange and the wait.  Never answers wait.
  [[nodiscard]] manners_answer decide_blocking(const char* address, const char* path,
                                               const mirror_options& options,
                                               const cache_context& cache, bool reads_cache);

 private:
  enum class robots_phase { to_fetch, fetching, known, held_back };
  struct robots_host {
    std::string address;  // the host whose rules these are
    robots_phase phase = robots_phase::to_fetch;
    robots_rules rules;
    std::string target_host;  // what is fetched next, or being fetched
    std::string target_path;
    int slot = -1;
    int redirects = 0;
  };

  [[nodiscard]] robots_host& host_record(const char* address);
  [[nodiscard]] double ready_time(const std::string& address) const;
  [[nodiscard]] bool answered_by_cache(const cache_context* cache, const char* address,
                                       const char* path) const;
  // Starts h's fetch when starter allows; the time the fetch must wait
  // for otherwise (manners_never when only progress can help).
  [[nodiscard]] double try_start(robots_host& h, double now, const robots_starter& starter);
  // What a finished (or cut) transfer tells about h's rules.
  void take_answer(robots_host& h, const response_block& block, const char* location,
                   const mirror_options& options);
  void forget_fetch(robots_host& h);

  bool robots_;
  double wait_seconds_;
  std::string token_;
  std::unordered_map<std::string, robots_host> hosts_;       // by host address
  std::unordered_map<std::string, double> last_start_;       // by server
  std::unordered_set<std::string> in_flight_;                // "host path" of running fetches
  std::vector<robots_host*> fetching_;                       // the records with a slot
};

}  // namespace corvane
