/*
 * Takes one line character by character, consuming its end even when the buffer is full.
 */
#include "engine/common/line_reader.h"

namespace corvane {

int read_stream_line(std::FILE* stream, char* buf, std::size_t n) {
  if (n == 0) return -1;
  buf[0] = '\0';
  if (!stream) return -1;
  std::size_t stored = 0;
  bool read_any = false;
  for (;;) {
    const int c = std::fgetc(stream);
    if (c == EOF) break;
    read_any = true;
    if (c == '\n') break;
    if (c == '\r') {
      const int next = std::fgetc(stream);
      // After a lone "\r", next already belongs to the following line.
      if (next != '\n' && next != EOF) std::ungetc(next, stream);
      break;
    }
    if (c == '\t' || c == '\f') continue;
    // With n = 4, "abcde" stores "abc", leaving buf[3] for the terminator.
    if (stored + 1 < n) buf[stored++] = static_cast<char>(c);
  }
  buf[stored] = '\0';
  return read_any ? static_cast<int>(stored) : -1;
}

}  // namespace corvane
