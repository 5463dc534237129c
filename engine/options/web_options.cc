#include "engine/options/web_options.h"

#include "engine/common/text.h"

namespace corvane {
namespace {

// Seconds with an optional fraction ("2", "0.5", ".25"), at most a day,
// as milliseconds.
bool read_seconds(std::string_view text, int& ms) {
  if (text.empty()) return false;
  long long whole = 0;
  long long thousandths = 0;
  int fraction_digits = -1;
  for (const char c : text) {
    if (c == '.' && fraction_digits < 0) {
      fraction_digits = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    if (fraction_digits < 0) {
      whole = whole * 10 + (c - '0');
      if (whole > 86400) return false;
    } else if (fraction_digits < 3) {
      thousandths = thousandths * 10 + (c - '0');
      ++fraction_digits;
    }
  }
  if (text == ".") return false;
  while (fraction_digits >= 0 && fraction_digits < 3) {
    thousandths *= 10;
    ++fraction_digits;
  }
  const long long total = whole * 1000 + thousandths;
  if (total > 86400LL * 1000) return false;
  ms = static_cast<int>(total);
  return true;
}

}  // namespace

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
    if (equals == std::string_view::npos || !read_seconds(word.substr(equals + 1), ms)) {
      std::fprintf(out, "Option --wait needs a number of seconds: --wait=SECONDS\n");
      return web_word::failed;
    }
    options.wait_ms = ms;
  } else if (word == "--ca-certificate" || word.starts_with("--ca-certificate=")) {
    const std::size_t equals = word.find('=');
    const std::string_view file =
        equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
    if (file.empty()) {
      std::fprintf(out, "Option --ca-certificate needs a file: --ca-certificate=FILE\n");
      return web_word::failed;
    }
    // A cut name would trust some other file.
    if (!copy_text(options.ca_certificate, file)) {
      options.ca_certificate[0] = '\0';
      std::fprintf(out, "Path length too long\n");
      return web_word::failed;
    }
  } else {
    return web_word::not_one;
  }
  return web_word::taken;
}

}  // namespace corvane
