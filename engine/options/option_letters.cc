// The main pass over the arguments: option letters and url_list.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/common/text.h"
#include "engine/options/command_line.h"
#include "engine/options/option_numbers.h"
#include "engine/options/usage.h"
#include "engine/options/web_options.h"

namespace corvane {
namespace {

// Reads the numbers of one option word.  A refused number was reported
// where it was read (option_numbers.h); the pass then ends as failed.
class number_reader {
 public:
  number_reader(std::string_view word, std::FILE* out) : word_(word), out_(out) {}

  // The number after position k, read for letter (internal: the letter
  // after "#"), or false when none follows or it was refused.
  bool read_for(char letter, bool internal, std::size_t& k, int& value) {
    const number_read got = read_letter_number(word_, k, letter, internal, value, out_);
    if (got == number_read::refused) refused_ = true;
    return got == number_read::taken;
  }
  // The number after the letter at k.
  bool read(std::size_t& k, int& value) { return read_for(word_[k], false, k, value); }
  // The field keeps its value when no number follows the letter.
  void or_keep(std::size_t& k, int& field) {
    int n = 0;
    if (read(k, n)) field = n;
  }
  void or_default(std::size_t& k, int& field, int fallback) {
    int n = 0;
    field = read(k, n) ? n : fallback;
  }
  // The typed value of the number after the letter; the field keeps its
  // value when no number follows.
  template <typename T>
  void typed_or_keep(std::size_t& k, T& field, T (*of_number)(int)) {
    int n = 0;
    if (read(k, n)) field = of_number(n);
  }
  // Letters such as I and j: the bare letter switches on, a following 0 off.
  bool flag_with_zero_off(std::size_t& k) {
    int n = 1;
    (void)read(k, n);
    return n != 0;
  }
  [[nodiscard]] bool refused() const { return refused_; }

 private:
  std::string_view word_;
  std::FILE* out_;
  bool refused_ = false;
};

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
    if (!read_proxy_port(text.substr(colon + 1), o.proxy_port, out)) return false;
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
void apply_internal(command_line& cl, number_reader& numbers, std::string_view word,
                    std::size_t& k, std::FILE* out) {
  mirror_options& o = cl.options;
  if (k + 1 >= word.size()) return;  // a lone "#" names nothing
  const char c = word[++k];
  switch (c) {
    case 'f': o.flush_logs = true; break;
    case 'p': o.screen_display = true; break;
    case 'S': o.control_mode = true; break;
    case 'Z': o.stats_report = true; break;
    case 'T': o.track_report = true; break;
    case 'L':
    case 'F': {
      int n = 0;
      if (numbers.read_for(c, true, k, n)) (c == 'L' ? o.max_links : o.max_filters) = n;
      break;
    }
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
  set_default_netrc(o, std::getenv("HOME"));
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
    number_reader numbers(word, out);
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
        case 'r': numbers.or_default(k, cl.max_depth, 3); break;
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
        case 'N': numbers.typed_or_keep(k, o.structure, structure_of_number); break;
        case 'L': {
          int n = 0;
          if (numbers.read(k, n)) o.short_names = n == 0;
          break;
        }
        case 'K': {
          int n = 1;
          (void)numbers.read(k, n);
          o.link_mode = n == 0 ? link_form::relative : link_form::as_written;
          break;
        }
        case 'p': numbers.typed_or_keep(k, o.priority, priority_of_number); break;
        case 'c': numbers.or_default(k, o.sockets, 8); break;
        case 'm':
          numbers.or_keep(k, o.max_file_bytes);
          if (k + 1 < word.size() && word[k + 1] == ',') {
            ++k;
            int n = 0;
            if (numbers.read_for('m', false, k, n)) o.max_html_bytes = n;
          } else {
            o.max_html_bytes = -1;
          }
          break;
        case 'M': numbers.or_keep(k, o.max_total_bytes); break;
        case 'E': numbers.or_keep(k, o.max_time); break;
        case 'T': numbers.or_keep(k, o.timeout); break;
        case 'J': numbers.or_keep(k, o.min_rate); break;
        case 'R': numbers.or_keep(k, o.retries); break;
        case 'H': numbers.typed_or_keep(k, o.host_abandon, abandon_rule_of_number); break;
        case 'u': numbers.or_keep(k, o.start_at); break;
        case 'I': o.make_index = numbers.flag_with_zero_off(k); break;
        case 'j': o.parse_java = numbers.flag_with_zero_off(k); break;
        case 'C': {
          int n = 0;
          numbers.or_default(k, n, 1);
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
        case '#': apply_internal(cl, numbers, word, k, out); break;
        default:
          std::fprintf(out, "invalid option %c\n", c);
          return failed;
      }
      if (numbers.refused()) return failed;
    }
    i = next_param > i + 1 ? next_param : i + 1;
  }
  return {};
}

}  // namespace corvane
