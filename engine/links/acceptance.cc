#include "engine/links/acceptance.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/common/text.h"
#include "engine/links/link_log.h"
#include "engine/naming/mime.h"
#include "engine/naming/relative_link.h"
#include "engine/naming/url.h"
#include "engine/record/shell_hooks.h"
#include "engine/transfer/connection.h"
#include "engine/transfer/http.h"
#include "engine/transfer/slots.h"
#include "engine/transfer/web_transfers.h"

namespace corvane {
namespace {

constexpr std::size_t text_size = 1024;

// is_html_name's answer for a path with an extension that is no page.
bool is_other_file(const char* path) { return is_html_name(path) == 0; }

// The domain rule: the text from the dot that ends the kept part to the
// end of the address.  dots 2 keeps the principal domain ('.alpha.xx' of
// 'web.alpha.xx'), dots 1 the location ('.xx').  None when the address
// has too few dots or the dot is its first byte.
bool domain_tail(std::string_view address, int dots, std::string_view& tail) {
  std::size_t at = address.size();
  for (int i = 0; i < dots; ++i) {
    if (at == 0) return false;
    at = address.rfind('.', at - 1);
    if (at == std::string_view::npos) return false;
  }
  if (at == 0) return false;
  tail = address.substr(at);
  return true;
}

// Scope of a link to another host, when the wizard is off.
verdict judge_scope(const mirror_options& options, const judged_page& page,
                    const char* link_address, const char* link_path) {
  const scope_rule scope = options.scope_mode.rule;
  if (scope == scope_rule::same_address) return verdict::refused;
  if (scope == scope_rule::everywhere) return verdict::undecided;
  const int dots = scope == scope_rule::same_domain ? 2 : 1;
  std::string_view ours;
  std::string_view theirs;
  if (!domain_tail(site_of(page.address), dots, ours) ||
      !domain_tail(site_of(link_address), dots, theirs)) {
    return verdict::refused;
  }
  if (equal_nocase(ours, theirs) != 0) return verdict::undecided;
  // A requisite's refusal is lifted at once; its own line says so.
  if (page.requisite) return verdict::refused;
  log_link_line(options, link_detail,
                scope == scope_rule::same_domain ? "foreign domain link canceled: at %s file %s\r\n"
                           : "foreign location link canceled: at %s file %s\r\n",
                link_address, link_path);
  return verdict::refused;
}

// The directory rules, measured from the scope root's path.
verdict judge_directory(const mirror_options& options, const judged_page& page,
                        const char* link_address, const char* link_path) {
  verdict result = verdict::undecided;
  char relative[text_size];
  // Both tests read the same relative link; it is made once.
  if (!options.dir_moves.down || !options.dir_moves.up) {
    (void)make_relative_link(relative, link_path, page.scope_root_path);
  }
  if (!options.dir_moves.down) {
    const char* rest = relative[0] == '/' ? relative + 1 : relative;
    if (std::strchr(rest, '/') != nullptr) {
      result = verdict::refused;
      if (!page.requisite) {
        log_link_line(options, link_detail, "lower link canceled: at %s file %s\r\n",
                      link_address, link_path);
      }
    }
  }
  if (!options.dir_moves.up) {
    if (relative[0] == '.') {
      result = verdict::refused;
      if (!page.requisite) {
        log_link_line(options, link_detail, "upper link canceled: at %s file %s\r\n",
                      link_address, link_path);
      }
    }
  }
  return result;
}

// Patterns of the answers: the whole host, or the link's directory and
// everything below it.  The directory pattern needs a "/" in the path.
// Both name the site without the TLS marker, so they cover its http and
// https links alike.
std::string host_pattern(const char* link_address) {
  return std::string(site_of(link_address)) + "*";
}

bool directory_pattern(const char* link_address, const char* link_path, std::string& pattern) {
  const char* last = std::strrchr(link_path, '/');
  if (!last) return false;
  pattern = site_of(link_address);
  if (link_path[0] != '/') pattern += '/';
  pattern.append(link_path, static_cast<std::size_t>(last - link_path) + 1);
  pattern += '*';
  return true;
}

// Shows the page around the link for the "!" answer.
void show_page_around(const judged_page& page) {
  const std::size_t first = page.cursor > 128 ? page.cursor - 128 : 0;
  std::size_t last = first + 256;
  if (last > page.body.size()) last = page.body.size();
  for (std::size_t i = first; i < last; ++i) {
    if (i == page.cursor) std::printf("\nHERE:\n");
    std::printf("%c", page.body[i]);
  }
  std::printf("\n\n");
}

// The semi-automatic wizard's question.  Returns the verdict of the
// answer; may add a pattern or switch the wizard to automatic.
verdict ask_about_link(wizard_state& wizard, const judged_page& page, const char* link_address,
                       const char* link_path, const char* link_url) {
  // Without a host nothing is asked, and the answer is the empty text.
  const char* answer = "";
  if (wizard.host) {
    const int written = std::snprintf(
        wizard.host->prompt_text(), prompt_text_size,
        "\nAt %s, there is a link (%s/%s) which goes outside the adress.\r\n"
        "What should I do? (press a key + enter)\r\n\r\n"
        "* Ignore all further links\r\n"
        "0 Ignore this link (default if empty entry)\r\n"
        "1 Ignore directory and lower structures\r\n"
        "2 Ignore all domain\r\n"
        "\r\n"
        "4 Get this page/link (and only this one)\r\n"
        "5 Mirror links located in the same directory (and lowers)\r\n"
        "6 Mirror links located in the same domain\r\n"
        "\r\n",
        page.address, link_address, link_path);
    (void)written;  // the room holds two texts of 1023 characters: never cut
    const std::string asked = std::string(link_address) + "/" + link_path;
    answer = wizard.host->ask_link(asked.c_str());
  }
  int number = 0;
  const bool valid = read_link_answer(answer, number);
  if (!valid) {
    if (answer && answer[0] == '!') {
      show_page_around(page);
    } else {
      std::printf("What did you say?\n");
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (!valid) return verdict::undecided;

  std::string pattern;
  switch (number) {
    case -1:
      wizard.options.wizard_mode = wizard_level::automatic;
      return verdict::refused;
    case 0:
      wizard.refuse_filters.add(link_url);
      return verdict::refused;
    case 1:
      if (directory_pattern(link_address, link_path, pattern)) wizard.refuse_filters.add(pattern);
      return verdict::refused;
    case 2:
      wizard.refuse_filters.add(host_pattern(link_address));
      return verdict::refused;
    case 3:
      return verdict::refused;
    case 4:
      wizard.accept_filters.add(link_url);
      return verdict::accepted;
    case 5:
      if (directory_pattern(link_address, link_path, pattern)) wizard.accept_filters.add(pattern);
      return verdict::accepted;
    case 6:
      wizard.accept_filters.add(host_pattern(link_address));
      return verdict::accepted;
    default:
      return verdict::undecided;
  }
}

// The wizard's rules for one link.
verdict run_wizard(wizard_state& wizard, const judged_page& page, const char* link_address,
                   const char* link_path, verdict current) {
  const mirror_options& options = wizard.options;
  char link_url[text_size];
  // A link too long to be matched is judged as if no pattern matched it.
  if (!make_link_url(link_url, sizeof link_url, link_address, link_path)) link_url[0] = '\0';
  verdict result = current;
  bool second_line = true;
  if (result == verdict::undecided) {
    if (wizard.refuse_filters.find_match(link_url) >= 0) {
      result = verdict::refused;
      log_link_line(options, link_detail,
                    "(wizard) explicit forbidden link: at %s in file %s link %s\r\n", page.address,
                    page.path, link_url);
    } else if (wizard.accept_filters.find_match(link_url) >= 0) {
      result = verdict::accepted;
    } else if (options.refuse_by_default && is_html_name(link_path) != 1) {
      result = verdict::refused;
      log_link_line(options, link_detail,
                    "(wizard) range forbidden link: at %s in file %s link %s\r\n", page.address,
                    page.path, link_url);
    }
  }
  if (result == verdict::undecided) {
    std::string pattern;
    if (page.index == 0) {
      // A start address opens its own directory and everything below it.
      if (directory_pattern(link_address, link_path, pattern)) wizard.accept_filters.add(pattern);
      result = verdict::accepted;
      second_line = false;
    } else if (page.requisite) {
      // What the page needs to display is neither refused as ambiguous
      // nor asked about.
      result = verdict::accepted;
      second_line = false;
      log_link_line(options, link_detail,
                    "(wizard) page requisite link taken: at %s in file %s link %s\r\n",
                    page.address, page.path, link_url);
    } else if (options.wizard_mode == wizard_level::automatic) {
      result = verdict::refused;
      log_link_line(options, link_detail,
                    "(wizard) ambiguous forbidden link: at %s in file %s link %s\r\n",
                    page.address, page.path, link_url);
    } else {
      result = ask_about_link(wizard, page, link_address, link_path, link_url);
      second_line = false;
    }
  }
  if (second_line) {
    log_link_line(options, link_detail,
                  result == verdict::refused
                      ? "(wizard) cancelled foreign domain link: at %s in file %s link %s\r\n"
                      : "(wizard) shared foreign domain link: at %s in file %s link %s\r\n",
                  page.address, page.path, link_url);
  }
  return result;
}

// Tests a refused link on its server; a moved link takes its new address.
void test_refused_link(const wizard_state& wizard, const mirror_options& options,
                       const judged_page& page, char* link_address, char* link_path) {
  char location[location_capacity] = {};
  host_lookups fresh;
  // The test of a logged-in run carries the login's lines like its other
  // requests.
  std::string login_lines;
  if (wizard.transfers && wizard.transfers->web) {
    bool credentials_sent = false;
    login_lines = wizard.transfers->web->login().request_lines(
        link_address, link_path, static_cast<long long>(std::time(nullptr)), credentials_sent);
  }
  // Blocks until the server answers or the test times out; an https link
  // goes through TLS like any https transfer.
  const response_block block =
      is_secure_address(link_address) && wizard.transfers
          ? fetch_on_own_slot(options, *wizard.transfers, link_address, link_path, location,
                              true, head_test_seconds)
          : test_url_head(wizard.lookups ? *wizard.lookups : fresh, link_address, link_path,
                          location, login_lines.empty() ? nullptr : login_lines.c_str());
  const int status = block.status_code;
  if (status == 301 || status == 302) {
    log_error_line(options, true, "Link has '%d' (%s) at %s in file %s to link %s\r\n", status,
                   block.message, link_address, link_path, location);
    char host[url_text_size];
    char path[url_text_size];
    if (split_url(location, host, path) == 0) {
      copy_text(link_address, url_text_size, host);
      copy_text(link_path, url_text_size, path);
    } else {
      log_link_line(options, link_detail, "link-check: at %s file %s\r\n", link_address,
                    link_path);
    }
  } else if (status != 200) {
    log_error_line(options, true, "Link Error %d (%s) in link %s%s (from %s%s)\r\n", status,
                   block.message, link_address, link_path, page.address, page.path);
  }
}

}  // namespace

bool make_link_url(char* out, std::size_t n, const char* link_address, const char* link_path) {
  // Joined by hand: every link judged passes here, and a formatted print
  // costs several times the copy.
  const std::size_t address_length = std::strlen(link_address);
  const std::size_t slash = link_path[0] == '/' ? 0 : 1;
  const std::size_t path_length = std::strlen(link_path);
  if (address_length + slash + path_length >= n) {
    if (n > 0) out[0] = '\0';
    return false;
  }
  std::memcpy(out, link_address, address_length);
  if (slash) out[address_length] = '/';
  std::memcpy(out + address_length + slash, link_path, path_length + 1);
  return true;
}

bool read_link_answer(const char* answer, int& number) {
  if (!answer || answer[0] == '\0') {
    number = 0;
    return true;
  }
  if (answer[0] >= '0' && answer[0] <= '9') {
    // Read by hand and held at the largest int: a long run of digits must
    // stay "some other number" rather than wrap round to "*" or to 4.
    constexpr int largest = 2147483647;
    int value = 0;
    for (const char* p = answer; *p >= '0' && *p <= '9'; ++p) {
      const int digit = *p - '0';
      value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }
    number = value;
    return true;
  }
  if (answer[0] == '*') {
    number = -1;
    return true;
  }
  return false;
}

verdict judge_link(wizard_state& wizard, const judged_page& page, char* link_address,
                   char* link_path) {
  const mirror_options& options = wizard.options;
  verdict result = verdict::undecided;
  // http and https of one server are one site.
  const bool same_address = equal_nocase(site_of(link_address), site_of(page.address)) != 0;

  if (!options.priority.other && is_other_file(link_path)) {
    result = verdict::refused;
    log_link_line(options, link_detail, "non-html file ignored at %s : %s\r\n", link_address,
                  link_path);
  } else {
    if (page.index != 0) {
      if (same_address) {
        result = judge_directory(options, page, link_address, link_path);
      } else {
        if (options.wizard_mode == wizard_level::none) {
          result = judge_scope(options, page, link_address, link_path);
        }
        // Images and other files of a page we take are worth having even
        // from another host.
        if (options.get_near && is_other_file(link_path)) result = verdict::accepted;
      }
      if (page.requisite && result == verdict::refused) {
        result = verdict::undecided;
        log_link_line(options, link_detail, "page requisite link kept: at %s file %s\r\n",
                      link_address, link_path);
      }
    }
    if (options.wizard_mode != wizard_level::none) {
      result = run_wizard(wizard, page, link_address, link_path, result);
    }
  }

  if (result == verdict::refused && options.scope_mode.test_all) {
    test_refused_link(wizard, options, page, link_address, link_path);
  }
  return result == verdict::refused ? verdict::refused : verdict::accepted;
}

}  // namespace corvane
