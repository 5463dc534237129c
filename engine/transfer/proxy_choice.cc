/*
 * Picks the proxy for one transfer by a fixed order of tests. Local files leave first, then a
 * proxy set by option takes everything, and only after that do the per-scheme proxies and the
 * no_proxy list count. The list is walked item by item, and each item is compared with the host
 * and port taken from the address. An inactive route means a direct connection.
 */
#include "engine/transfer/proxy_choice.h"

#include <cstring>

#include "engine/common/text.h"
#include "engine/naming/url.h"

namespace corvane {
namespace {

// A name's final dot makes no other host.
std::string_view without_final_dot(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// host is domain, or a host below it (at a label boundary).
bool within_domain(std::string_view host, std::string_view domain) {
  // The size test also keeps the unsigned subtraction below from wrapping around.
  if (domain.empty() || host.size() < domain.size()) return false;
  const std::string_view tail = host.substr(host.size() - domain.size());
  if (equal_nocase(tail, domain) == 0) return false;
  return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

// Tests run from "*" through the port to the name, so the name is compared only after its port
// suffix is cut off.
bool item_names(std::string_view item, std::string_view host, int port) {
  if (item == "*") return true;
  // "name:port" limits the item to one port; a bracketed IPv6 item keeps
  // its colons inside the brackets.
  const std::size_t bracket = item.rfind(']');
  const std::size_t colon = item.rfind(':');
  // In "[::1]:80" the last colon follows the bracket and starts a port; in "[::1]" it lies before
  // the bracket and is part of the address.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const int item_port = port_number(item.substr(colon + 1));
    // A port that reads as 0 makes the item match nothing, rather than match on every port.
    if (item_port == 0 || item_port != port) return false;
    item = item.substr(0, colon);
  }
  if (!item.empty() && item.front() == '.') item.remove_prefix(1);
  // An address has no parent domains, so a tail such as 0.0.1 must not match 127.0.0.1.
  if (is_ipv4_literal(host)) return item == host;
  return within_domain(host, without_final_dot(item));
}

}  // namespace

bool no_proxy_names(std::string_view list, std::string_view host, int port) {
  host = without_final_dot(host);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trim_blanks(list.substr(0, comma));
    // Without a comma the whole rest was the item, and emptying the list ends the loop.
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (!item.empty() && item_names(item, host, port)) return true;
  }
  return false;
}

proxy_route choose_proxy(const mirror_options& options, std::string_view host_address) {
  proxy_route route;
  if (host_address.empty() || host_address.front() == '$') return route;
  if (options.proxy_active) {
    route.active = true;
    // The route borrows this text, so the options must outlive it and stay unchanged while it is
    // used.
    route.host = options.proxy_host;
    route.port = options.proxy_port;
    return route;
  }
  const bool secure = is_secure_address(host_address);
  const char* proxy = secure ? options.https_proxy_host : options.http_proxy_host;
  if (proxy[0] == '\0') return route;
  std::string_view site = site_of(host_address);
  int port = secure ? 443 : 80;
  const std::size_t colon = site.find(':');
  if (colon != std::string_view::npos) {
    const int written = port_number(site.substr(colon + 1));
    // A written port that reads as 0 leaves the scheme's default in place for the no_proxy test.
    if (written != 0) port = written;
    site = site.substr(0, colon);
  }
  // The length is bounded by the array, so a list that fills it without a terminator is not read
  // past its end.
  if (no_proxy_names(std::string_view(options.no_proxy, strnlen(options.no_proxy,
                                                                 sizeof options.no_proxy)),
                     site, port)) {
    return route;
  }
  route.active = true;
  route.host = proxy;
  route.port = secure ? options.https_proxy_port : options.http_proxy_port;
  return route;
}

}  // namespace corvane
