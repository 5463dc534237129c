#include "engine/options/command_line.h"

#include <cstring>

#include "engine/common/files.h"
#include "engine/common/line_reader.h"
#include "engine/common/paths.h"
#include "engine/common/text.h"
#include "engine/options/option_numbers.h"
#include "engine/options/usage.h"
#include "engine/options/web_options.h"

namespace corvane {
namespace {

struct shortcut {
  const char* name;
  const char* letters;
};

// "--name" becomes "-letters".
constexpr shortcut shortcuts[] = {
    {"spider", "p0C0I0"},          {"skeleton", "p1"},
    {"wide-spider", "p0C0I0c32"},  {"wide-skeleton", "p1c32"},
    {"tiny-spider", "p0C0I0c1"},   {"tiny-skeleton", "p1c1"},
    {"mirror", ""},                {"get", "g"},
    {"wide-mirror", "c32"},        {"update", "q"},
    {"tiny-mirror", "c1"},         {"continue", "q"},
    {"testscan", "p0C0I0Q"},       {"restart", "q"},
    {"wide-testscan", "p0C0I0c32Q"}, {"sucker", "r99"},
    {"tiny-testscan", "p0C0I0c1Q"},  {"path", "O"},
};

const char* find_shortcut(std::string_view name) {
  for (const shortcut& s : shortcuts) {
    if (equal_nocase(name, s.name)) return s.letters;
  }
  return nullptr;
}

// Removes the double quotes around an argument.  A lone quote counts as
// an opening quote without its closing one.
bool strip_quotes(std::string& arg, std::FILE* out) {
  if (arg.empty() || arg.front() != '"') return true;
  if (arg.size() < 2 || arg.back() != '"') {
    std::fprintf(out, "Missing quote in %s\n", arg.c_str());
    return false;
  }
  arg = arg.substr(1, arg.size() - 2);
  return true;
}

bool take_paths(command_line& cl, std::size_t param, std::FILE* out) {
  if (param >= cl.args.size() || (!cl.args[param].empty() && cl.args[param][0] == '-')) {
    std::fprintf(out,
                 "Option O needs to be followed by a blank space, and a path (or path,path)\n");
    std::fprintf(out, "Example: -O /binary/\n");
    std::fprintf(out, "Example: -O /binary/,/log/\n");
    return false;
  }
  const std::string_view text = cl.args[param];
  const std::size_t comma = text.find(',');
  const std::string_view mirror = comma == std::string_view::npos ? text : text.substr(0, comma);
  const std::string_view logs = comma == std::string_view::npos ? text : text.substr(comma + 1);
  mirror_options& o = cl.options;
  o.mirror_path[0] = '\0';
  o.log_path[0] = '\0';
  // A cut directory would put the mirror somewhere else, and a directory
  // with no room left for the lock file, the cache or the index page would
  // have their names cut into those of other files: refuse both.
  constexpr std::size_t limit = sizeof o.log_path - 1;
  if (!copy_text(o.mirror_path, mirror) || !copy_text(o.log_path, logs) ||
      !normalize_dir(o.mirror_path) || !normalize_dir(o.log_path) ||
      std::strlen(o.log_path) + longest_log_file_name > limit ||
      std::strlen(o.mirror_path) + longest_mirror_file_name > limit) {
    o.mirror_path[0] = '\0';
    o.log_path[0] = '\0';
    std::fprintf(out, "Path length too long\n");
    return false;
  }
  return true;
}

// Gives every O letter of the option word at index i the argument it takes.
bool take_all_paths(command_line& cl, std::size_t i, std::FILE* out) {
  std::size_t param = i;
  for (char letter : parameter_letters(cl.args[i])) {
    ++param;
    if (letter == 'O' && !take_paths(cl, param, out)) return false;
  }
  return true;
}

void read_config_words(command_line& cl, const char* config_path, std::FILE* out) {
  if (!config_path || !*config_path) return;
  unique_file f(std::fopen(config_path, "rb"));
  if (!f) return;
  std::vector<char> line(config_line_size);
  (void)read_stream_line(f.get(), line.data(), line.size());
  f.reset();
  std::vector<std::string> words = split_command_words(line.data());
  const std::size_t room =
      cl.args.size() >= max_merged_arguments ? 0 : max_merged_arguments - cl.args.size();
  if (words.size() > room) {
    std::fprintf(out, "Too many words in %s, %d left out\n", config_path,
                 static_cast<int>(words.size() - room));
    words.resize(room);
  }
  cl.args.insert(cl.args.begin() + 1, words.begin(), words.end());
}

// The letter h, not the internal option #h (the version line).
bool has_help_letter(std::string_view word) {
  for (std::size_t k = 1; k < word.size(); ++k) {
    if (word[k] == '#') {
      ++k;
    } else if (word[k] == 'h') {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_option_word(std::string_view text) {
  return !text.empty() && text[0] == '-' && text.find_first_of("./*") == std::string_view::npos;
}

std::string parameter_letters(std::string_view word) {
  std::string letters;
  for (std::size_t k = 1; k < word.size(); ++k) {
    const char c = word[k];
    if (c == '#') {
      ++k;
    } else if (c == 'P' || c == 'F' || c == 'O') {
      letters += c;
    }
  }
  return letters;
}

std::vector<std::string> split_command_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end;
    if (line[at] == '"') {
      // A quoted word ends at the first quote that is followed by a space
      // or the end of the line; a quote inside it, as in "say "x"y", is
      // one of its characters.  Without such a quote the word runs to the
      // end of the line, and the quote check reports it.
      end = at + 1;
      while (end < line.size() &&
             !(line[end] == '"' && (end + 1 == line.size() || line[end + 1] == ' '))) {
        ++end;
      }
      end = end < line.size() ? end + 1 : line.size();
    } else {
      // A quote that does not open a word is an ordinary character, so a
      // stray quote inside one argument cannot swallow the ones after it.
      end = line.find(' ', at);
      if (end == std::string_view::npos) end = line.size();
    }
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

int prepare_command_line(command_line& cl, const char* config_path, std::FILE* out) {
  if (cl.args.empty()) cl.args.emplace_back("corvane");
  read_config_words(cl, config_path, out);

  for (std::size_t i = 1; i < cl.args.size(); ++i) {
    // A header line keeps its line ends, so that --header refuses them
    // rather than sending a changed line.
    if (cl.args[i].starts_with("--header")) continue;
    for (char& c : cl.args[i]) {
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
  }

  // All quotes go first, so that an O path given in quotes is read
  // without them.
  for (std::size_t i = 1; i < cl.args.size(); ++i) {
    if (!strip_quotes(cl.args[i], out)) return -1;
  }
  // "--" words are shortcuts, not letters: "--continue" holds an O that
  // must not take the next argument as a path.
  for (std::size_t i = 1; i < cl.args.size(); ++i) {
    const std::string& arg = cl.args[i];
    if (is_option_word(arg) && arg.compare(0, 2, "--") != 0 && !take_all_paths(cl, i, out)) {
      return -1;
    }
  }

  for (std::size_t i = 1; i < cl.args.size(); ++i) {
    std::string& arg = cl.args[i];
    if (arg.compare(0, 2, "--") != 0) continue;
    if (arg == "--help" || arg == "--version") {
      cl.info = arg == "--help" ? info_request::help : info_request::version;
      return 0;
    }
    const web_word web = apply_web_word(cl.options, arg, out);
    if (web == web_word::failed) return -1;
    if (web == web_word::taken) continue;
    const char* letters = find_shortcut(std::string_view(arg).substr(2));
    if (!letters) {
      std::fprintf(out, "%s not recognized\n", arg.c_str());
      return -1;
    }
    arg = std::string("-") + letters;
    if (!take_all_paths(cl, i, out)) return -1;
  }
  // Numbers are refused here, before the start-up checks may rename a
  // cache or ask a question, rather than in the main pass after them.
  return option_numbers_in_range(cl, out) ? 0 : -1;
}

int answer_info_request(const command_line& cl, std::FILE* out) {
  switch (cl.info) {
    case info_request::help:
      // Unpaged: nothing is read, so there is no input stream to give.
      (void)show_usage(cl.args.empty() ? "corvane" : cl.args[0].c_str(), false, out, nullptr);
      break;
    case info_request::version:
      std::fprintf(out, "%s", version_line);
      break;
    case info_request::none:
      break;
  }
  std::fflush(out);
  return 0;
}

void count_start_addresses(command_line& cl) {
  cl.address_count = 0;
  cl.quiet = false;
  cl.usage_asked = false;
  for (std::size_t i = 1; i < cl.args.size(); ++i) {
    const std::string& arg = cl.args[i];
    if (is_long_word(arg)) continue;
    if (!is_option_word(arg)) {
      ++cl.address_count;
      continue;
    }
    if (arg.find('q') != std::string::npos) cl.quiet = true;
    if (has_help_letter(arg)) cl.usage_asked = true;
    // The parameters of P, F and O are no start addresses.
    i += parameter_letters(arg).size();
  }
}

namespace {

// The long words and O paths of cl.args[from, to), in order; paths is set
// when an O letter was among them.
bool take_memory_words(command_line& cl, std::size_t from, std::size_t to, bool& paths,
                       std::FILE* out) {
  for (std::size_t i = from; i < to; ++i) {
    const std::string& arg = cl.args[i];
    if (is_long_word(arg)) {
      // The remembered words come first, so the received ones win.
      if (apply_web_word(cl.options, arg, out) == web_word::failed) return false;
      continue;
    }
    if (!is_option_word(arg)) continue;
    if (parameter_letters(arg).find('O') != std::string::npos) paths = true;
    if (!take_all_paths(cl, i, out)) return false;
  }
  return true;
}

// The remembered O paths were relative to where the earlier run started;
// the mirror is found from where its memory was found (found_in).
bool relocate_mirror(mirror_options& o, const char* found_in, std::FILE* out) {
  const std::string mirror = relocated_dir(o.mirror_path, o.log_path, found_in);
  if (mirror.size() + longest_mirror_file_name > sizeof o.mirror_path - 1 ||
      !copy_text(o.mirror_path, mirror)) {
    std::fprintf(out, "Path length too long\n");
    return false;
  }
  return true;
}

}  // namespace

int merge_command_memory(command_line& cl, std::vector<std::string> words, std::FILE* out) {
  if (cl.args.empty()) cl.args.emplace_back("corvane");
  for (std::string& word : words) {
    if (!strip_quotes(word, out)) return -1;
  }
  cl.args.insert(cl.args.begin() + 1, words.begin(), words.end());
  // The remembered O letters name the mirror directory of the earlier run;
  // the received ones come after them and win.  The log directory stays
  // the one in which the memory and its cache were found: the remembered
  // one was relative to wherever that run was started.
  char log_path[sizeof cl.options.log_path];
  (void)copy_text(log_path, cl.options.log_path);
  const std::size_t received = 1 + words.size();
  bool remembered_paths = false;
  if (!take_memory_words(cl, 1, received, remembered_paths, out)) return -1;
  if (remembered_paths && !relocate_mirror(cl.options, log_path, out)) return -1;
  bool received_paths = false;
  if (!take_memory_words(cl, received, cl.args.size(), received_paths, out)) return -1;
  (void)copy_text(cl.options.log_path, log_path);
  if (!option_numbers_in_range(cl, out)) return -1;
  count_start_addresses(cl);
  return 0;
}

parse_result parse_command_line(command_line& cl, const char* config_path, std::FILE* out,
                                std::FILE* in) {
  if (prepare_command_line(cl, config_path, out) != 0) return {parse_outcome::failed, -1};
  if (cl.info != info_request::none) {
    return {parse_outcome::info_shown, answer_info_request(cl, out)};
  }
  count_start_addresses(cl);
  return apply_command_line(cl, out, in);
}

}  // namespace corvane
