#include "engine/transfer/cache.h"

#include <climits>
#include <cstring>
#include <new>

#include "engine/common/files.h"

namespace corvane {
namespace {

// Reads a decimal number of at most INT_MAX from the front of text, which
// must be followed by a line feed.  Returns the number of characters
// consumed including the line feed, 0 when text does not start that way.
std::size_t read_count_line(std::string_view text, long long* value) {
  std::size_t i = 0;
  long long n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    n = n * 10 + (text[i] - '0');
    if (n > INT_MAX) return 0;
    ++i;
  }
  if (i == 0 || i >= text.size() || text[i] != '\n') return 0;
  *value = n;
  return i + 1;
}

}  // namespace

std::unique_ptr<char[]> read_whole_file(const char* path, std::size_t* size) {
  if (size) *size = 0;
  unique_file in(std::fopen(to_native_path(path), "rb"));
  if (!in) return nullptr;
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return nullptr;
  const long length = std::ftell(in.get());
  if (length <= 0 || std::fseek(in.get(), 0, SEEK_SET) != 0) return nullptr;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(length) + 1]);
  if (!buffer) return nullptr;
  // A file that shrank since its length was taken gives what is there.
  const std::size_t got = std::fread(buffer.get(), 1, static_cast<std::size_t>(length), in.get());
  if (got == 0) return nullptr;
  buffer[got] = '\0';
  if (size) *size = got;
  return buffer;
}

int write_counted_text(std::FILE* stream, std::string_view text) {
  if (!stream || text.size() > INT_MAX) return -1;
  if (std::fprintf(stream, "%d\n", static_cast<int>(text.size())) < 0) return -1;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return -1;
  return 0;
}

int read_counted_text(std::string_view text, char* out, std::size_t capacity) {
  out[0] = '\0';
  long long length = 0;
  const std::size_t line = read_count_line(text, &length);
  if (line == 0) return -1;
  const auto n = static_cast<std::size_t>(length);
  if (n > text.size() - line || n >= capacity) return -1;
  std::memcpy(out, text.data() + line, n);
  out[n] = '\0';
  return static_cast<int>(length);
}

}  // namespace corvane
