// Which proxy, if any, one transfer goes through.
//
// A proxy given with -P carries every web transfer: plain http in the
// absolute form of the request line, https through a CONNECT tunnel.
// Without it, the proxies the host found in its environment (http_proxy
// for http addresses, https_proxy for https ones) carry the transfers of
// hosts that no_proxy does not name.  Local files never use a proxy.
//
// no_proxy is a comma-separated list, blanks around its items ignored,
// names compared without regard to ASCII case: "*" names every host; a
// host name or domain ("example.com" or ".example.com") names that host
// and every host below it; an IP address names that address alone; any item
// followed by ":port" names it on that port only.
#pragma once

#include <string_view>

#include "engine/record/mirror_options.h"

namespace corvane {

struct proxy_route {
  bool active = false;       // the transfer goes through host:port
  const char* host = "";     // points into the options it was chosen from
  int port = 0;
};

// The route of a transfer to host_address (a link-table host address,
// "name[:port]" or "https://name[:port]"; "$" a local file) under options.
[[nodiscard]] proxy_route choose_proxy(const mirror_options& options,
                                       std::string_view host_address);

// True when the no_proxy list names host (a name or IPv4 address without
// port) on port.
[[nodiscard]] bool no_proxy_names(std::string_view list, std::string_view host, int port);

}  // namespace corvane
