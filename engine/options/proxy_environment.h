// The proxies of the host's environment, put into the option record.
//
// The host reads http_proxy, https_proxy and no_proxy (read_proxy_environment
// of the public header) and hands them to the run; here, once per run and
// after the option letters, they become the record's per-scheme proxies.
// A -P proxy carries every transfer, so it leaves them unused.
#pragma once

#include <cstdio>

#include "engine/record/mirror_options.h"

namespace corvane {

// Sets options' http_proxy_* and https_proxy_* from environment's values
// ("http://host[:port][/...]" or "host[:port]", port 80 when none is
// written) and copies no_proxy, unless options.proxy_active is set.  A
// value that names another scheme, user names or passwords, an empty
// host, a bad port or a text that does not fit prints one line to out
// (never the value's secret part) and returns false.
[[nodiscard]] bool apply_proxy_environment(mirror_options& options,
                                           const proxy_environment& environment, std::FILE* out);

}  // namespace corvane
