// Feeds arbitrary bytes to the class scanner as a saved class file: it must
// neither crash nor read or write out of bounds, whatever the pool says.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/java/class_scanner.h"

namespace {

// One scratch file per fuzzing process, rewritten for every input; the
// scanner takes a path because the crawl hands it the saved file.
const std::string& scratch_path() {
  static const std::string path = [] {
    char name[] = "/tmp/corvane-class-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch_path();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  auto list = std::make_unique<corvane::java_link_list>();
  const int status = corvane::scan_class_file(path.c_str(), *list);
  if (status != 0 && status != 1) std::abort();
  // The list stays a terminated text that ends after a whole name.
  if (list->length >= corvane::java_link_list_size || list->text[list->length] != '\0') {
    std::abort();
  }
  if (list->length > 0 && list->text[list->length - 1] != '&') std::abort();
  return 0;
}
