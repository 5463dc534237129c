/*
 * Sets mirror_options fields from one "--" word at a time, and writes such words back with their
 * secrets masked. apply_web_word tries its own words first and passes the rest to
 * apply_login_word, whose not_one goes back to the caller as the sign that neither knows the word.
 * A refused word has its message printed to out before failed is returned. The two halves meet in
 * secret_placeholder: a word masked by hide_secret_word is accepted by apply_web_word without
 * touching a field.
 */
#include "engine/options/web_options.h"

#include <charconv>
#include <string>

#include "engine/common/text.h"

namespace corvane {
namespace {

enum class seconds_read { taken, malformed, out_of_range };

// True for empty text as well, so read_seconds has to refuse a missing number itself.
bool all_digits(std::string_view text) {
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Seconds with an optional fraction ("2", "0.5", ".25"), at most a day,
// as milliseconds; digits past the thousandths are dropped.
seconds_read read_seconds(std::string_view text, int& ms) {
  constexpr long long day = 86400;
  // Without a dot, find returns npos and substr takes the whole text. A second dot lands in
  // fraction, where all_digits refuses it.
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // One side may be empty, so "2." and ".25" pass while "" and "." do not. A sign is no digit,
  // which makes "-1" malformed rather than out of range.
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) {
    return seconds_read::malformed;
  }
  long long seconds = 0;
  if (!whole.empty()) {
    const auto [stop, error] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
    // Only digits get this far, so a failure here means that the number overflows long long.
    if (error != std::errc() || stop != whole.data() + whole.size()) {
      return seconds_read::out_of_range;
    }
  }
  long long thousandths = 0;
  // Missing places count as zeros: "0.5" goes 5, 50, 500, and "1.2345" stops at 234.
  for (std::size_t i = 0; i < 3; ++i) {
    thousandths = thousandths * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  // Testing seconds alone first keeps the multiplication from overflowing. "86400" gives 86400000
  // and passes, "86400.001" gives 86400001 and fails; the largest accepted value fits an int.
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
  // A bare option and one with nothing after "=" both end here, for example with "Option
  // --warc-file needs a name: --warc-file=NAME".
  if (path.empty()) {
    std::fprintf(out, "Option %s needs a %s: %s=%s\n", option, noun, option, value);
    return false;
  }
  // A cut name would name some other file.
  if (!copy_text(field, path)) {
    // Leaves no part of the refused path behind; a path set by an earlier word is dropped too.
    field[0] = '\0';
    std::fprintf(out, "Path length too long\n");
    return false;
  }
  return true;
}

// The value after "=" of a "--name=VALUE" word, or empty.
std::string_view word_value(std::string_view word) {
  // Only the first "=" splits, so a value may contain more: "--header=X: a=b" yields "X: a=b".
  const std::size_t equals = word.find('=');
  return equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
}

bool names_word(std::string_view word, std::string_view name) {
  // The character after the name must be "=", so "--passwords=x" does not count as "--password".
  // The size test comes first to keep the index inside the word.
  return word == name || (word.starts_with(name) && word.size() > name.size() &&
                          word[name.size()] == '=');
}

// A "Name: value" line: a name of visible characters without ":", then
// ":"; never a line end, which would let the value start a header of its
// own.
bool is_header_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the control
    // character test.
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\r' || c == '\n' || c == 0x7f || (c < 0x20 && c != '\t')) return false;
    // The name is held to stricter rules than the value, which may contain spaces, tabs and bytes
    // from 0x80 up.
    if (i < colon && (c <= 0x20 || c >= 0x7f)) return false;
  }
  return true;
}

// The login words; not_one for any other word.
web_word apply_login_word(mirror_options& options, std::string_view word, std::FILE* out) {
  if (word == "--cookies") {
    options.cookies = true;
    return web_word::taken;
  }
  struct path_word {
    std::string_view name;
    // A reference to the array in options, so the copy below writes straight into the record.
    char (&field)[1024];
  };
  const path_word paths[] = {{"--load-cookies", options.load_cookies},
                             {"--save-cookies", options.save_cookies}};
  for (const path_word& p : paths) {
    if (!names_word(word, p.name)) continue;
    const std::string_view file = word_value(word);
    if (file.empty()) {
      std::fprintf(out, "Option %.*s needs a file: %.*s=FILE\n", static_cast<int>(p.name.size()),
                   p.name.data(), static_cast<int>(p.name.size()), p.name.data());
      return web_word::failed;
    }
    if (!copy_text(p.field, file)) {
      p.field[0] = '\0';
      std::fprintf(out, "Path length too long\n");
      return web_word::failed;
    }
    return web_word::taken;
  }
  if (names_word(word, "--header")) {
    const std::string_view line = word_value(word);
    if (!is_header_line(line)) {
      std::fprintf(out, "Option --header needs one header line: --header=\"Name: value\"\n");
      return web_word::failed;
    }
    // Repeated words add up in the order given. The "\n" separates them reliably because
    // is_header_line has refused line ends.
    if (!append_text(options.request_headers, line) ||
        !append_text(options.request_headers, "\n")) {
      std::fprintf(out, "Option --header: the header lines are too long\n");
      return web_word::failed;
    }
    return web_word::taken;
  }
  struct text_word {
    std::string_view name;
    char (&field)[256];
    const char* what;
  };
  const text_word texts[] = {{"--user", options.http_user, "USER"},
                             {"--password", options.http_password, "PASSWORD"}};
  for (const text_word& t : texts) {
    if (!names_word(word, t.name)) continue;
    const std::string_view value = word_value(word);
    if (value.empty() || !copy_text(t.field, value)) {
      t.field[0] = '\0';
      // The first letter of what picks the noun: "USER" gives "Option --user needs a name of 1 to
      // 255 characters: --user=USER".
      std::fprintf(out, "Option %.*s needs a %s of 1 to 255 characters: %.*s=%s\n",
                   static_cast<int>(t.name.size()), t.name.data(),
                   t.what[0] == 'U' ? "name" : "password", static_cast<int>(t.name.size()),
                   t.name.data(), t.what);
      return web_word::failed;
    }
    return web_word::taken;
  }
  return web_word::not_one;
}

}  // namespace

void set_default_netrc(mirror_options& options, const char* home) {
  // A file that is already set wins. Refusing an empty home also keeps path.back() below valid.
  if (options.netrc_file[0] != '\0' || !home || home[0] == '\0') return;
  std::string path(home);
  // Both "/home/u" and "/home/u/" lead to "/home/u/.netrc".
  if (path.back() != '/') path += '/';
  path += ".netrc";
  if (!copy_text(options.netrc_file, path)) options.netrc_file[0] = '\0';
}

bool is_secret_word(std::string_view word) {
  return names_word(word, "--password") || names_word(word, "--header");
}

std::string hide_secret_word(std::string_view word) {
  if (!is_secret_word(word)) return std::string(word);
  const std::size_t equals = word.find('=');
  // A bare "--password" carries no value, so there is nothing to mask.
  if (equals == std::string_view::npos) return std::string(word);
  return std::string(word.substr(0, equals + 1)) + std::string(secret_placeholder);
}

std::string public_command_line(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    const std::string shown = is_long_word(word) ? hide_secret_word(word) : word;
    if (!line.empty()) line += ' ';
    // Tested after masking: "--header=X: y" has a space, but its masked form has none and goes
    // unquoted.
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
  } else if (word == "--sitemaps") {
    options.sitemaps = true;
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
    // Stored only once the number has passed, so a refused word leaves the earlier wait in place.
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
  } else if (is_secret_word(word) && word_value(word) == secret_placeholder) {
    // A remembered secret: its value was never written down, so a later
    // run takes it from its own command line (or the .netrc file).
  } else {
    // Must come after the placeholder test: otherwise "--password=********" would store the
    // asterisks as the password, and "--header=********", having no colon, would be refused.
    return apply_login_word(options, word, out);
  }
  // Also the answer for a masked secret, so the caller treats that word as dealt with.
  return web_word::taken;
}

}  // namespace corvane
