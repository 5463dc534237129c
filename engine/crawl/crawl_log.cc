/*
 * Formats a log line straight into the given stream; the flush at the end is reached even when
 * that stream is null.
 */
#include "engine/crawl/crawl_log.h"

#include <cstdarg>

#include "engine/common/files.h"

namespace corvane {

void crawl_line(const mirror_options& options, std::FILE* stream, bool stamped,
                const char* format, ...) {
  if (stream) {
    if (stamped) log_stamp(stream);
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
  }
  flush_if_asked(options);
}

}  // namespace corvane
