#include "engine/options/web_options.h"

#include <charconv>

#include "engine/common/text.h"

namespace corvane {
namespace {

enum class seconds_read { taken, malformed, out_of_range };

bool all_digits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Seconds with an optional fraction ("2", "0.5", ".25"), at most a day,
// as milliseconds; digits past the thousandths are dropped.
seconds_read read_seconds(std::string_view text, int& ms) {
  constexpr long long day = 86400;
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) {
    return seconds_read::malformed;
  }
  long long seconds = 0;
  if (!whole.empty()) {
    const auto [stop, error] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
    if (error != std::errc() || stop != whole.data() + whole.size()) {
      return seconds_read::out_of_range;
    }
  }
  long long thousandths = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    thousandths = thousandths * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  if (seconds > day || seconds * 1000 + thousandths > day * 1000) return seconds_read::out_of_range;
  ms = static_cast<int>(seconds * 1000 + thousandths);
  return seconds_read::taken;
}

// Takes the path after "=" of word (named option) into field; false, with
// the message printed, when it is missing or too long.
template <std::size_t N>
bool take_path(char (&field)[N], std::string_view word, const char* option, const char* noun,
               const char* value, std::FILE* out) {
  const std::size_t equals = word.find('=');
  const std::string_view path =
      equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
  if (path.empty()) {
    std::fprintf(out, "Option %s needs a %s: %s=%s\n", option, noun, option, value);
    return false;
  }
  // A cut name would name some other file.
  if (!copy_text(field, path)) {
    field[0] = '\0';
    std::fprintf(out, "Path length too long\n");
    return false;
  }
  return true;
}

}  // namespace

bool is_secret_word(std::string_view name) {
  // One list, so that every option that carries a secret is named here.
  static constexpr std::string_view secret_words[] = {"--password", "--header"};
  for (const std::string_view secret : secret_words) {
    if (name == secret) return true;
  }
  return false;
}

std::string public_command_line(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    std::string shown = word;
    if (is_long_word(word)) {
      const std::size_t equals = word.find('=');
      if (equals != std::string::npos && is_secret_word(std::string_view(word).substr(0, equals))) {
        shown = word.substr(0, equals + 1) + "***";
      }
    }
    if (!line.empty()) line += ' ';
    if (shown.find(' ') != std::string::npos) {
      line += '"' + shown + '"';
    } else {
      line += shown;
    }
  }
  return line;
}

web_word apply_web_word(mirror_options& options, std::string_view word, std::FILE* out) {
  if (word == "--keep-alive") {
    options.keep_alive = true;
  } else if (word == "--compression") {
    options.compression = true;
  } else if (word == "--no-check-certificate") {
    options.check_certificates = false;
  } else if (word == "--page-requisites") {
    options.page_requisites = true;
  } else if (word == "--adjust-extension") {
    options.adjust_extension = true;
  } else if (word == "--robots") {
    options.robots = true;
  } else if (word.starts_with("--wait=") || word == "--wait") {
    const std::size_t equals = word.find('=');
    int ms = 0;
    const seconds_read got = equals == std::string_view::npos
                                 ? seconds_read::malformed
                                 : read_seconds(word.substr(equals + 1), ms);
    if (got == seconds_read::malformed) {
      std::fprintf(out, "Option --wait needs a number of seconds: --wait=SECONDS\n");
      return web_word::failed;
    }
    if (got == seconds_read::out_of_range) {
      std::fprintf(out, "Error: number out of range (0 to 86400) in option --wait\n");
      return web_word::failed;
    }
    options.wait_ms = ms;
  } else if (word == "--ca-certificate" || word.starts_with("--ca-certificate=")) {
    if (!take_path(options.ca_certificate, word, "--ca-certificate", "file", "FILE", out)) {
      return web_word::failed;
    }
  } else if (word == "--warc-file" || word.starts_with("--warc-file=")) {
    if (!take_path(options.warc_file, word, "--warc-file", "name", "NAME", out)) {
      return web_word::failed;
    }
  } else if (word == "--warc-cdx") {
    options.warc_cdx = true;
  } else {
    return web_word::not_one;
  }
  return web_word::taken;
}

}  // namespace corvane
