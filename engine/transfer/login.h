// What a run sends to sites that want a login: the lines of --header, the
// cookie jar (--cookies, --load-cookies, --save-cookies) and HTTP Basic
// credentials (--user and --password, or the machine's entry of the
// .netrc file).
//
// Credentials go only where they belong: --user and --password to the
// host addresses (scheme, name and port) of the start addresses, a netrc
// entry to the machine it names.  They are sent first after that host
// answered 401 with a Basic challenge, and from then on with each of its
// requests; a redirection elsewhere never carries them.  With none of
// these options nothing is added to any request.
//
// One login_state belongs to a run (web_transfers holds it); it reads its
// files at start and is called from the one thread of the crawl.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record/mirror_options.h"
#include "engine/transfer/cookies.h"

namespace corvane {

class login_state {
 public:
  explicit login_state(const mirror_options& options);

  // Reads --load-cookies (each broken line reported to log with its number,
  // the rest loaded; a file that cannot be read reported once) and the
  // .netrc file, and learns the hosts of the start addresses in url_list
  // (blank-separated), which --user and --password go to.  Blocks for the
  // reading of local files.
  void start(const char* url_list, std::FILE* log, long long now);

  // Writes the jar to --save-cookies (under a temporary name, then
  // renamed); a failure is reported to log.  Nothing without the option.
  void save(std::FILE* log, long long now) const;

  // True when a login option is set (cookies, header lines, --user or
  // --password): requests may carry more than their designed lines.  A
  // .netrc file alone does not count until a host asks for a login.
  [[nodiscard]] bool active() const { return active_; }

  // The lines ("Name: value\n" each) a request for host (a host address,
  // TLS marker and port included) and path adds: the --header lines, the
  // cookies that match, and the credentials once the host has asked for
  // them (credentials_sent tells whether they are in).  Empty when none.
  [[nodiscard]] std::string request_lines(std::string_view host, std::string_view path,
                                          long long now, bool& credentials_sent) const;

  // Reads a response's header text (status line first, line feeds with
  // or without carriage returns): keeps its cookies when the jar is on,
  // and on a 401 with a Basic challenge, to a request that went without
  // credentials, from a host that has some, remembers the challenge.  True
  // when the request should go again with the credentials; a request that
  // carried them is never sent again, so a 401 loop ends there.
  bool take_response(std::string_view header_text, int status_code, std::string_view host,
                     std::string_view path, bool credentials_sent, long long now);

  [[nodiscard]] const cookie_jar& jar() const { return jar_; }

 private:
  struct credentials {
    std::string host;  // host address, lower case
    std::string basic;  // base64 of "user:password"
    bool challenged = false;
  };
  credentials* credentials_for(std::string_view host);
  const credentials* credentials_for(std::string_view host) const;

  bool active_ = false;
  bool keep_cookies_ = false;
  std::string headers_;      // the --header lines
  std::string user_;
  std::string password_;
  std::string load_path_;
  std::string save_path_;
  std::string netrc_path_;
  std::string netrc_text_;   // the .netrc file, read at start
  cookie_jar jar_;
  std::vector<credentials> hosts_;
};

// "user:password" in base64, the value of a Basic "Authorization:" line
// after "Basic ".
[[nodiscard]] std::string basic_credentials(std::string_view user, std::string_view password);

}  // namespace corvane
