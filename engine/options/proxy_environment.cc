#include "engine/options/proxy_environment.h"

#include <string_view>

#include "engine/common/text.h"

namespace corvane {
namespace {

// 1 to 65535 from decimal digits only; 0 otherwise.
int read_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port <= 65535 ? port : 0;
}

bool take_proxy(const char* name, std::string_view value, char (&host)[1024], int& port,
                std::FILE* out) {
  value = trim_blanks(value);
  host[0] = '\0';
  port = 0;
  if (value.empty()) return true;
  const std::size_t mark = value.find("://");
  if (mark != std::string_view::npos) {
    if (equal_nocase(value.substr(0, mark), "http") == 0) {
      std::fprintf(out, "Proxy in %s: only http:// proxies are supported\n", name);
      return false;
    }
    value.remove_prefix(mark + 3);
  }
  value = value.substr(0, value.find_first_of("/?#"));
  if (value.find('@') != std::string_view::npos) {
    // The value is not repeated: it holds a password.
    std::fprintf(out, "Proxy in %s: user names and passwords are not supported\n", name);
    return false;
  }
  std::string_view name_part = value;
  int given_port = 80;
  const std::size_t colon = value.rfind(':');
  if (colon != std::string_view::npos) {
    name_part = value.substr(0, colon);
    given_port = read_port(value.substr(colon + 1));
  }
  if (name_part.empty() || given_port == 0) {
    std::fprintf(out, "Proxy in %s not understood, expected host:port: %.*s\n", name,
                 static_cast<int>(value.size()), value.data());
    return false;
  }
  if (!copy_text(host, name_part)) {
    host[0] = '\0';
    std::fprintf(out, "Proxy in %s: host name too long\n", name);
    return false;
  }
  port = given_port;
  return true;
}

}  // namespace

bool apply_proxy_environment(mirror_options& options, const proxy_environment& environment,
                             std::FILE* out) {
  if (options.proxy_active) return true;
  if (!take_proxy("http_proxy", environment.http_proxy, options.http_proxy_host,
                  options.http_proxy_port, out) ||
      !take_proxy("https_proxy", environment.https_proxy, options.https_proxy_host,
                  options.https_proxy_port, out)) {
    return false;
  }
  // A cut list would send some hosts it names through the proxy.
  if (!copy_text(options.no_proxy, trim_blanks(environment.no_proxy))) {
    options.no_proxy[0] = '\0';
    std::fprintf(out, "The list in no_proxy is too long (1023 characters at most)\n");
    return false;
  }
  return true;
}

proxy_environment read_proxy_environment(const char* (*lookup)(const char* name)) {
  const auto read = [lookup](const char* lower, const char* upper) {
    const char* value = lookup ? lookup(lower) : nullptr;
    if (!value || value[0] == '\0') value = lookup ? lookup(upper) : nullptr;
    return std::string(value ? value : "");
  };
  proxy_environment environment;
  environment.http_proxy = read("http_proxy", "HTTP_PROXY");
  environment.https_proxy = read("https_proxy", "HTTPS_PROXY");
  environment.no_proxy = read("no_proxy", "NO_PROXY");
  return environment;
}

}  // namespace corvane
