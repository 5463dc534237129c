/*
 * Works out what a request carries beyond its designed lines and learns from the responses what
 * later ones must carry. start fills the cookie jar, keeps the netrc text and makes an entry in
 * hosts_ for the hosts of the start addresses; request_lines only reads that state, and
 * take_response changes it. Credentials wait in hosts_ until a 401 marks their entry as
 * challenged. The caller hands the credentials_sent it got from request_lines back to
 * take_response with the answer to that same request, which is what stops a repeated login.
 */
#include "engine/transfer/login.h"

#include <cstring>
#include <memory>
#include <utility>

#include "engine/common/files.h"
#include "engine/common/paths.h"
#include "engine/common/text.h"
#include "engine/naming/url.h"
#include "engine/transfer/cache.h"
#include "engine/transfer/netrc.h"

namespace corvane {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower_ascii(c);
  return out;
}

// The host name of a host address: no TLS marker, no port.
std::string_view name_of(std::string_view host) {
  // Cookies and netrc entries are looked up by this bare name, while credentials_for compares the
  // whole host address, so another port on the same machine is another entry there. Without a
  // colon find gives npos and the whole text is kept.
  const std::string_view site = site_of(host);
  return site.substr(0, site.find(':'));
}

// Each header line of text after the status line, without its line end.
template <typename Visit>
void each_header_line(std::string_view text, Visit visit) {
  bool first = true;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    // A line cut off at the end of the text is not a whole header.
    if (feed == std::string_view::npos) return;
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // first stays true over empty lines, so they do not end the headers before the status line has
    // been seen. After it, an empty line ends the walk and body text is never visited.
    if (first) {
      // The status line, or the empty line tolerated before it.
      first = !line.empty() ? false : first;
      continue;
    }
    if (line.empty()) return;
    visit(line);
  }
}

std::string_view header_value(std::string_view line, std::string_view name) {
  const std::size_t n = starts_with_nocase(line, name);
  // The colon must follow the name directly, so "Set-Cookie2:" is not taken for "Set-Cookie". An
  // empty result means either another header or an empty value; names_header tells the two apart.
  if (n == 0 || n >= line.size() || line[n] != ':') return {};
  std::string_view value = line.substr(n + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return value;
}

bool names_header(std::string_view line, std::string_view name) {
  const std::size_t n = starts_with_nocase(line, name);
  return n != 0 && n < line.size() && line[n] == ':';
}

// A challenge list names the Basic scheme when a challenge begins with
// "Basic" as a whole word.
bool offers_basic(std::string_view challenges) {
  for (std::size_t at = 0; at < challenges.size(); ++at) {
    // A match may begin only at the start or after a blank or comma, and must end the same way. In
    // "Digest realm=x, Basic realm=y" the word after the second blank matches, while "Basically"
    // fails at its sixth character.
    if (at > 0 && challenges[at - 1] != ' ' && challenges[at - 1] != ',') continue;
    if (starts_with_nocase(challenges.substr(at), "basic") &&
        (at + 5 == challenges.size() || challenges[at + 5] == ' ' || challenges[at + 5] == ',')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string basic_credentials(std::string_view user, std::string_view password) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string plain(user);
  plain += ':';
  plain += password;
  std::string out;
  out.reserve((plain.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < plain.size(); i += 3) {
    const std::size_t left = plain.size() - i;
    // The casts keep bytes above 127 from being sign-extended where char is signed, which would
    // overwrite the higher bits of word.
    const unsigned b0 = static_cast<unsigned char>(plain[i]);
    const unsigned b1 = left > 1 ? static_cast<unsigned char>(plain[i + 1]) : 0;
    const unsigned b2 = left > 2 ? static_cast<unsigned char>(plain[i + 2]) : 0;
    const unsigned word = (b0 << 16) | (b1 << 8) | b2;
    out += digits[(word >> 18) & 63];
    out += digits[(word >> 12) & 63];
    // A group short of three bytes is padded with "=" to four digits: "a:b" gives "YTpi", and "a:"
    // gives "YTo=".
    out += left > 1 ? digits[(word >> 6) & 63] : '=';
    out += left > 2 ? digits[word & 63] : '=';
  }
  return out;
}

// Naming a file to load or save turns the jar on even without the cookies option.
login_state::login_state(const mirror_options& options)
    : keep_cookies_(options.cookies || options.load_cookies[0] || options.save_cookies[0]),
      headers_(options.request_headers),
      user_(options.http_user),
      password_(options.http_password),
      load_path_(options.load_cookies),
      save_path_(options.save_cookies),
      netrc_path_(options.netrc_file) {
  // A .netrc alone adds nothing until a host asks for a login.
  active_ = keep_cookies_ || !headers_.empty() || !user_.empty() || !password_.empty();
}

void login_state::start(const char* url_list, std::FILE* log, long long now) {
  // Far past any browser's export: a bigger file is no cookies file.
  constexpr long long biggest_cookies_file = 64LL * 1024 * 1024;
  if (!load_path_.empty() && file_size(load_path_.c_str()) > biggest_cookies_file) {
    if (log) std::fprintf(log, "Cookies file %s too big, left out\r\n", load_path_.c_str());
  } else if (!load_path_.empty()) {
    std::size_t size = 0;
    // Blocks for the reading of a local file.
    const std::unique_ptr<char[]> text = read_whole_file(load_path_.c_str(), &size);
    if (!text) {
      // An empty file (one a first run is yet to fill) holds no cookie.
      if (log && file_size(load_path_.c_str()) != 0) {
        std::fprintf(log, "Can not read the cookies file %s\r\n", load_path_.c_str());
      }
    } else {
      std::vector<int> bad_lines;
      jar_.load_text(std::string_view(text.get(), size), now, bad_lines);
      for (const int line : bad_lines) {
        if (log) {
          std::fprintf(log, "Cookies file %s line %d: not a cookie, left out\r\n",
                       load_path_.c_str(), line);
        }
      }
    }
  }
  // A missing .netrc is the common case and says nothing; one of megabytes
  // is none.
  if (!netrc_path_.empty() && file_size(netrc_path_.c_str()) <= 1024 * 1024) {
    std::size_t size = 0;
    const std::unique_ptr<char[]> text = read_whole_file(netrc_path_.c_str(), &size);
    if (text) netrc_text_.assign(text.get(), size);
  }
  // Netrc entries are not turned into hosts here; take_response looks one up when a host asks. A
  // user or a password alone is enough to go on.
  if (user_.empty() && password_.empty()) return;
  std::string_view rest(url_list ? url_list : "");
  while (!rest.empty()) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const std::size_t end = rest.find(' ');
    const std::string token(rest.substr(0, end));
    // remove_prefix must not go past the end of the view, so the last token, which has no blank
    // after it, removes exactly what is left.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    if (token.front() == '+' || token.front() == '-') continue;  // a filter
    char host[url_text_size];
    char path[url_text_size];
    if (split_url(token.c_str(), host, path) != 0 || host[0] == '\0' || host[0] == '$') continue;
    // Several start addresses on one host share one entry. It starts unchallenged, so adding it
    // sends nothing yet.
    if (credentials_for(host)) continue;
    credentials c;
    c.host = lower(host);
    c.basic = basic_credentials(user_, password_);
    hosts_.push_back(std::move(c));
  }
}

void login_state::save(std::FILE* log, long long now) const {
  if (save_path_.empty()) return;
  const std::string text = jar_.save_text(now);
  // A run stopped halfway must not leave a cut file in place of a good one.
  const std::string temporary = save_path_ + ".part";
  bool written = false;
  if (std::FILE* f = std::fopen(to_native_path(temporary).c_str(), "wb")) {
    written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // too, since buffered bytes may fail to reach the disk only then.
    written = std::fclose(f) == 0 && written;
  }
  if (written && std::rename(to_native_path(temporary).c_str(),
                             to_native_path(save_path_).c_str()) == 0) {
    return;
  }
  (void)std::remove(to_native_path(temporary).c_str());
  if (log) std::fprintf(log, "Can not write the cookies file %s\r\n", save_path_.c_str());
}

// The pointer goes into hosts_, so it holds only until the next push_back.
const login_state::credentials* login_state::credentials_for(std::string_view host) const {
  for (const credentials& c : hosts_) {
    if (equal_nocase(c.host, host) != 0) return &c;
  }
  return nullptr;
}

login_state::credentials* login_state::credentials_for(std::string_view host) {
  // as_const picks the const overload; without it this function would call itself without end.
  // Casting the const away is allowed because this overload runs only on a non-const object.
  return const_cast<credentials*>(std::as_const(*this).credentials_for(host));
}

std::string login_state::request_lines(std::string_view host, std::string_view path,
                                       long long now, bool& credentials_sent) const {
  credentials_sent = false;
  // A host that got its login from the netrc file has an entry although active_ is still false, so
  // both must be checked.
  if (!active_ && hosts_.empty()) return {};
  // These lines are taken as they stand and must each end with a line feed, or the next header
  // would be joined to the last one.
  std::string lines = headers_;
  if (keep_cookies_) {
    const std::string cookies = jar_.cookie_line(name_of(host), path, is_secure_address(host), now);
    if (!cookies.empty()) lines += "Cookie: " + cookies + "\n";
  }
  const credentials* c = credentials_for(host);
  if (c && c->challenged) {
    lines += "Authorization: Basic " + c->basic + "\n";
    credentials_sent = true;
  }
  return lines;
}

bool login_state::take_response(std::string_view header_text, int status_code,
                                std::string_view host, std::string_view path,
                                bool credentials_sent, long long now) {
  if (!active_ && netrc_text_.empty()) return false;
  bool basic = false;
  const bool secure = is_secure_address(host);
  each_header_line(header_text, [&](std::string_view line) {
    if (keep_cookies_ && names_header(line, "Set-Cookie")) {
      (void)jar_.take_set_cookie(header_value(line, "Set-Cookie"), name_of(host), path, secure,
                                 now);
    } else if (status_code == 401 && names_header(line, "WWW-Authenticate")) {
      // A server may send one such line for each scheme, so a later line without Basic must not
      // undo an earlier match.
      basic = basic || offers_basic(header_value(line, "WWW-Authenticate"));
    }
  });
  // This test comes after the walk so that cookies are kept whatever the status. A first 401 goes
  // on from here and returns true; if the repeated request gets 401 again, credentials_sent is
  // true and the answer is false.
  if (status_code != 401 || !basic || credentials_sent) return false;
  credentials* c = credentials_for(host);
  // The netrc file is asked only when the host has no entry, so --user and --password win on the
  // start hosts.
  if (!c && !netrc_text_.empty()) {
    const netrc_login entry = find_netrc_login(netrc_text_, name_of(host));
    if (entry.found) {
      credentials fresh;
      fresh.host = lower(host);
      fresh.basic = basic_credentials(entry.login, entry.password);
      hosts_.push_back(std::move(fresh));
      c = &hosts_.back();
    }
  }
  if (!c) return false;
  // The mark is never taken back, so later requests to this host carry the credentials at once.
  c->challenged = true;
  return true;
}

}  // namespace corvane
