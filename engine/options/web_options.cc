#include "engine/options/web_options.h"

#include "engine/common/text.h"

namespace corvane {

web_word apply_web_word(mirror_options& options, std::string_view word, std::FILE* out) {
  if (word == "--keep-alive") {
    options.keep_alive = true;
  } else if (word == "--compression") {
    options.compression = true;
  } else if (word == "--no-check-certificate") {
    options.check_certificates = false;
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
