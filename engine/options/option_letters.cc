// The main pass over the arguments: option letters and url_list.
#include <climits>
#include <cstring>

#include "engine/common/text.h"
#include "engine/options/command_line.h"
#include "engine/options/usage.h"
#include "engine/options/web_options.h"

namespace corvane {
namespace {

// Reads the decimal digits right after position k of word.  On success
// stores the value (held at INT_MAX when it would not fit an int), moves k
// to the last digit and returns true; returns false when no digit follows.
bool read_number(std::string_view word, std::size_t& k, int& value) {
  std::size_t at = k + 1;
  if (at >= word.size() || word[at] < '0' || word[at] > '9') return false;
  long long n = 0;
  for (; at < word.size() && word[at] >= '0' && word[at] <= '9'; ++at) {
    if (n < INT_MAX) n = n * 10 + (word[at] - '0');
  }
  value = n > INT_MAX ? INT_MAX : static_cast<int>(n);
  k = at - 1;
  return true;
}

// The field keeps its value when no number follows the letter.
void number_or_keep(std::string_view word, std::size_t& k, int& field) {
  int n = 0;
  if (read_number(word, k, n)) field = n;
}

void number_or_default(std::string_view word, std::size_t& k, int& field, int fallback) {
  int n = 0;
  field = read_number(word, k, n) ? n : fallback;
}

// The typed value of the number after the letter; the field keeps its
// value when no number follows.
template <typename T>
void typed_number_or_keep(std::string_view word, std::size_t& k, T& field, T (*of_number)(int)) {
  int n = 0;
  if (read_number(word, k, n)) field = of_number(n);
}

// Letters such as I and j: the bare letter switches on, a following 0 off.
bool flag_with_zero_off(std::string_view word, std::size_t& k) {
  int n = 1;
  (void)read_number(word, k, n);
  return n != 0;
}

void set_scope(command_line& cl, scope_rule rule) {
  cl.options.scope_mode.rule = rule;  // a test_all set before stays
  if (cl.max_depth == default_max_depth) cl.max_depth = 3;
}

void set_wizard(mirror_options& o, wizard_level level) {
  o.wizard_mode = level;
  o.scope_mode = {scope_rule::same_address, false};
  o.dir_moves = {.down = true, .up = false};
}

bool set_proxy(command_line& cl, const std::string* param, std::FILE* out) {
  if (!param || (!param->empty() && (*param)[0] == '-')) {
    std::fprintf(out, "Option P needs to be followed by a blank space, and a proxy name:port\n");
    std::fprintf(out, "Example: -P proxy.example.net:8080\n");
    return false;
  }
  mirror_options& o = cl.options;
  const std::string_view text = *param;
  const std::size_t colon = text.find(':');
  const std::string_view host = colon == std::string_view::npos ? text : text.substr(0, colon);
  // A cut host name would send every request to some other machine.
  if (!copy_text(o.proxy_host, host)) {
    o.proxy_host[0] = '\0';
    std::fprintf(out, "Proxy name length too long\n");
    return false;
  }
  o.proxy_active = true;
  o.proxy_port = 8080;
  if (colon != std::string_view::npos) {
    std::size_t k = colon;
    o.proxy_port = 0;
    (void)read_number(text, k, o.proxy_port);
  }
  return true;
}

bool set_user_agent(command_line& cl, const std::string* param, std::FILE* out) {
  if (!param || (!param->empty() && (*param)[0] == '-')) {
    std::fprintf(out, "Option F needs to be followed by a blank space, and a user-agent name\n");
    std::fprintf(out, "Example: -F \"my_user_agent/1.0\"\n");
    return false;
  }
  mirror_options& o = cl.options;
  o.user_agent_given = true;
  if (param->size() >= sizeof o.user_agent) {
    std::fprintf(out, "User-agent length too long\n");
    return false;
  }
  (void)copy_text(o.user_agent, *param);
  return true;
}

// The letter after "#": an unknown one only warns, and the pass goes on.
void apply_internal(command_line& cl, std::string_view word, std::size_t& k, std::FILE* out) {
  mirror_options& o = cl.options;
  if (k + 1 >= word.size()) return;  // a lone "#" names nothing
  const char c = word[++k];
  switch (c) {
    case 'f': o.flush_logs = true; break;
    case 'p': o.screen_display = true; break;
    case 'S': o.control_mode = true; break;
    case 'Z': o.stats_report = true; break;
    case 'T': o.track_report = true; break;
    case 'L': number_or_keep(word, k, o.max_links); break;
    case 'F': number_or_keep(word, k, o.max_filters); break;
    case 'h': std::fprintf(out, "%s", version_line); break;
    default: std::fprintf(out, "Internal option %c not recognized\n", c); break;
  }
}

// Appends the items of a start-address or filter argument.  Items are
// separated by blanks and quote characters.
bool add_items(command_line& cl, std::string_view arg, std::FILE* out) {
  constexpr std::string_view separators = " \"\n\r'`\t";
  std::size_t at = 0;
  while (at < arg.size()) {
    const std::size_t begin = arg.find_first_not_of(separators, at);
    if (begin == std::string_view::npos) break;
    std::size_t end = arg.find_first_of(separators, begin);
    if (end == std::string_view::npos) end = arg.size();
    const std::size_t extra = cl.url_list.empty() ? 0 : 1;
    // Dropping an address silently would mirror less than asked for.
    if (cl.url_list.size() + extra + (end - begin) > url_list_size - 1) {
      std::fprintf(out, "Too many start addresses and filters (at most %d characters)\n",
                   url_list_size - 1);
      return false;
    }
    if (extra) cl.url_list += ' ';
    cl.url_list.append(arg.substr(begin, end - begin));
    at = end;
  }
  return true;
}

}  // namespace

name_structure structure_of_number(int n) {
  // The last two digits choose the layout; the hundreds and thousands the
  // top directory, except that the site tree tells only 100 apart.
  const int code = n % 100;
  if (code == 0) return {name_layout::site_tree, n == 100 ? name_top::none : name_top::site};
  name_structure s;
  switch (code) {
    case 1: s.layout = name_layout::pages_and_images; break;
    case 2: s.layout = name_layout::html_and_images; break;
    case 4: s.layout = name_layout::by_extension; break;
    case 5: s.layout = name_layout::html_and_extension; break;
    case 99: s.layout = name_layout::random_name; break;
    default: s.layout = name_layout::file_name_only; break;  // 3, and 6 to 98
  }
  if ((n / 1000) % 2 != 0) {
    s.top = name_top::none;
  } else {
    s.top = (n / 100) % 2 != 0 ? name_top::site : name_top::web;
  }
  return s;
}

save_priority priority_of_number(int n) {
  return {.html = (n & 1) != 0, .other = (n & 2) != 0, .html_first = (n & 4) != 0};
}

cache_use cache_use_of_number(int n) {
  switch (n) {
    case 0: return cache_use::none;
    case 1: return cache_use::continue_mirror;
    case 2: return cache_use::update;
    default: return cache_use::write_only;
  }
}

abandon_rule abandon_rule_of_number(int n) {
  return {.on_timeout = (n & 1) != 0, .when_slow = (n & 2) != 0};
}

parse_result apply_command_line(command_line& cl, std::FILE* out, std::FILE* in) {
  const parse_result failed{parse_outcome::failed, -1};
  mirror_options& o = cl.options;
  std::size_t i = 1;
  while (i < cl.args.size()) {
    std::string& arg = cl.args[i];
    // Words taken from the command memory have not been through the quote
    // check yet.
    if (!arg.empty() && arg[0] == '"') {
      if (arg.size() < 2 || arg.back() != '"') {
        std::fprintf(out, "Missing quote in %s\n", arg.c_str());
        return failed;
      }
      arg = arg.substr(1, arg.size() - 2);
    }
    // The GNU-style words were read before the letters.
    if (is_long_word(arg)) {
      ++i;
      continue;
    }
    if (!is_option_word(arg)) {
      if (!add_items(cl, arg, out)) return failed;
      ++i;
      continue;
    }
    // Each P, F or O letter takes the next argument not yet taken.
    std::size_t next_param = i + 1;
    auto take_param = [&]() -> const std::string* {
      const std::string* p = next_param < cl.args.size() ? &cl.args[next_param] : nullptr;
      ++next_param;
      return p;
    };
    const std::string& word = arg;
    for (std::size_t k = 1; k < word.size(); ++k) {
      const char c = word[k];
      switch (c) {
        case 'w': set_wizard(o, wizard_level::automatic); break;
        case 'W': set_wizard(o, wizard_level::semi_automatic); break;
        case 'g':
          o.wizard_mode = wizard_level::automatic;
          o.cache_mode = cache_use::none;
          o.make_index = false;
          cl.log_mode = 1;
          o.structure = {name_layout::file_name_only, name_top::none};  // -N1003
          cl.max_depth = 0;
          break;
        case 'r': number_or_default(word, k, cl.max_depth, 3); break;
        case 'a': set_scope(cl, scope_rule::same_address); break;
        case 'd': set_scope(cl, scope_rule::same_domain); break;
        case 'l': set_scope(cl, scope_rule::same_location); break;
        case 'e': set_scope(cl, scope_rule::everywhere); break;
        case 't': o.scope_mode.test_all = true; break;
        case 'n': o.get_near = true; break;
        case 'S': o.dir_moves = {.down = false, .up = false}; break;
        case 'D': o.dir_moves = {.down = true, .up = false}; break;
        case 'U': o.dir_moves = {.down = false, .up = true}; break;
        case 'B': o.dir_moves = {.down = true, .up = true}; break;
        case 'N': typed_number_or_keep(word, k, o.structure, structure_of_number); break;
        case 'L': {
          int n = 0;
          if (read_number(word, k, n)) o.short_names = n == 0;
          break;
        }
        case 'K': {
          int n = 1;
          (void)read_number(word, k, n);
          o.link_mode = n == 0 ? link_form::relative : link_form::as_written;
          break;
        }
        case 'p': typed_number_or_keep(word, k, o.priority, priority_of_number); break;
        case 'c': number_or_default(word, k, o.sockets, 8); break;
        case 'm':
          number_or_keep(word, k, o.max_file_bytes);
          if (k + 1 < word.size() && word[k + 1] == ',') {
            ++k;
            number_or_keep(word, k, o.max_html_bytes);
          } else {
            o.max_html_bytes = -1;
          }
          break;
        case 'M': number_or_keep(word, k, o.max_total_bytes); break;
        case 'E': number_or_keep(word, k, o.max_time); break;
        case 'T': number_or_keep(word, k, o.timeout); break;
        case 'J': number_or_keep(word, k, o.min_rate); break;
        case 'R': number_or_keep(word, k, o.retries); break;
        case 'H': typed_number_or_keep(word, k, o.host_abandon, abandon_rule_of_number); break;
        case 'u': number_or_keep(word, k, o.start_at); break;
        case 'I': o.make_index = flag_with_zero_off(word, k); break;
        case 'j': o.parse_java = flag_with_zero_off(word, k); break;
        case 'C': {
          int n = 0;
          number_or_default(word, k, n, 1);
          o.cache_mode = cache_use_of_number(n);
          break;
        }
        case 'z': o.log_detail = detail_level::extra; break;
        case 'Z': o.log_detail = detail_level::debug; break;
        case 'Q': cl.log_mode = 0; break;
        case 'v': cl.log_mode = 1; break;
        case 'f': cl.log_mode = 2; break;
        case 'O': (void)take_param(); break;  // the paths were read before
        case 'P':
          if (!set_proxy(cl, take_param(), out)) return failed;
          break;
        case 'F':
          if (!set_user_agent(cl, take_param(), out)) return failed;
          break;
        case 'h': return {parse_outcome::usage_shown, show_usage(cl.args[0].c_str(), false, out, in)};
        case 'q': case ' ': case '-': case '\t': break;
        case '#': apply_internal(cl, word, k, out); break;
        default:
          std::fprintf(out, "invalid option %c\n", c);
          return failed;
      }
    }
    i = next_param > i + 1 ? next_param : i + 1;
  }
  return {};
}

}  // namespace corvane
